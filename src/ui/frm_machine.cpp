#include "frm_machine.h"

#include "artwork.h"
#include "button_layout.h"

#include <QImage>
#include <QString>

namespace ternox::ui {

using game::TInspection;
using game::TMachineWatch;
using platform::clWhite;
using platform::TBrushStyle;
using platform::TCanvas;

namespace {

constexpr platform::TColor RuleColor = engine::Rgb(180, 180, 180); // the arena grid's grey
constexpr platform::TColor Rewritten = engine::Rgb(255, 214, 120); // a slot a crt wrote

// The arrowhead of the main window's machines, at twice their size, for the direction.
struct TArrowhead {
    int x1, y1, x2, y2;
    int x3, y3, x4, y4;
};
constexpr TArrowhead Arrowheads[5] = {
    {}, { 7, 13, 3, 9, 4, 9, 8, 5 }, // left
    { 13, 7, 9, 3, 9, 4, 5, 8 }, // up
    { 12, 13, 16, 9, 15, 9, 11, 5 }, // right
    { 13, 12, 9, 16, 9, 15, 5, 11 }, // down
};

void Rule(TCanvas& canvas, int y)
{
    canvas.Pen.SetColor(RuleColor);
    canvas.MoveTo(10, y);
    canvas.LineTo(MachineClientWidth - 10, y);
}

// A machine as the arena draws it, in a 20-pixel square with its top-left corner at (x0, y0).
void DrawMachine(TCanvas& canvas, int x0, int y0, platform::TColor color, int dir)
{
    canvas.Brush.SetColor(color);
    canvas.Pen.SetColor(clWhite);
    canvas.Ellipse(x0 + 1, y0 + 1, x0 + 19, y0 + 19);
    if (dir < 1 || dir > 4)
        return;
    const TArrowhead& a = Arrowheads[dir];
    canvas.MoveTo(x0 + a.x1, y0 + a.y1);
    canvas.LineTo(x0 + a.x2, y0 + a.y2);
    canvas.MoveTo(x0 + a.x3, y0 + a.y3);
    canvas.LineTo(x0 + a.x4, y0 + a.y4);
}

} // namespace

TfrmMachine::TfrmMachine(
    const game::TBattle& battle, const TMachineWatch& watch, std::function<void(int)> step)
    : platform::TForm(MachineClientWidth, MachineClientHeight)
    , Battle(battle)
    , Watch(watch)
    , Step(std::move(step))
{
    SetCaption(QStringLiteral("Машина"));
    // Closing the main window ends the game even while the inspector is open.
    setAttribute(Qt::WA_QuitOnClose, false);
    DrawBackground(imgBG);
    DrawStepButton(imgStep);
    DrawIcon(imgIcon);
    SetIcon(imgIcon);
    BackBuffer.SetSize(MachineClientWidth, MachineClientHeight);
}

void TfrmMachine::Refresh()
{
    if (isVisible())
        Invalidate();
}

void TfrmMachine::RenderInspector()
{
    const TInspection view = Content();
    TCanvas& canvas = BackBuffer.Canvas();

    // 1. The main window's background, text and button.
    canvas.Font.SetColor(clWhite);
    canvas.Font.SetSize(8);
    canvas.Brush.SetStyle(TBrushStyle::Clear);
    canvas.StretchDraw({ 0, 0, MachineClientWidth, MachineClientHeight }, imgBG);
    canvas.Draw(StepButtonRect.Left, StepButtonRect.Top, imgStep);
    canvas.TextOut(StepButtonRect.Left + 7, StepButtonRect.Bottom + 2, "Шаг");

    // 2. The program, with its colour as the program list shows it, and what the cell holds.
    if (view.Owner != 0) {
        canvas.Brush.SetColor(view.Color);
        canvas.Pen.SetColor(clWhite);
        canvas.Rectangle(10, 12, 20, 22);
        canvas.Brush.SetStyle(TBrushStyle::Clear);
        canvas.TextOut(26, 10, "Программа " + view.Program);
    } else {
        canvas.TextOut(10, 10, "Программа: нет");
    }
    canvas.TextOut(10, 27, view.Status);
    if (view.State == TMachineWatch::TState::None) {
        Present(BackBuffer);
        return;
    }

    // 3. Where it stands, which way it faces (drawn as the arena draws it) and its turns.
    Rule(canvas, 44);
    canvas.TextOut(10, 50, "Клетка: " + view.Cell);
    const std::string facing = "Направление:";
    canvas.TextOut(130, 50, facing);
    const int icon = 130 + canvas.TextWidth(facing) + 4;
    DrawMachine(canvas, icon, 46, view.Color, view.Dir);
    canvas.Brush.SetStyle(TBrushStyle::Clear);
    canvas.TextOut(icon + 24, 50, view.Direction);
    canvas.TextOut(340, 50, "Поколение: " + view.Generation);
    canvas.TextOut(470, 50, "IP: " + std::to_string(view.IP));

    // 4. The twelve registers, six to a row.
    Rule(canvas, 68);
    canvas.TextOut(10, 74, "Регистры");
    for (int r = 0; r < engine::RegisterCount; ++r) {
        const int x = 10 + 100 * (r % 6);
        const int y = 90 + 15 * (r / 6);
        std::string text = "R";
        text.append(std::to_string(r + 1)).append(" = ").append(view.Registers[size_t(r)]);
        canvas.TextOut(x, y, text);
    }

    // 5. The code: the IP's slot on a bar, then the hundred slots over it.
    for (int slot = 1; slot <= engine::CodeSlots; ++slot) {
        if (!view.Code[size_t(slot - 1)].AtIP)
            continue;
        const platform::TRect box = CodeRowRect(slot);
        canvas.Brush.SetColor(MotifFill);
        canvas.Pen.SetColor(clWhite);
        canvas.Rectangle(box);
        canvas.Brush.SetStyle(TBrushStyle::Clear);
        canvas.TextOut(box.Left + 2, box.Top + 1, "►");
    }
    DrawCode(view);
    canvas.Draw(0, CodeLayerTop, CodeLayer);
    Present(BackBuffer);
}

// The code's part of the window without the IP's bar, on a transparent layer that is drawn
// again only when the slots change: a machine followed from cycle to cycle keeps its code, so
// a cycle redraws a few lines of text, not a hundred.
void TfrmMachine::DrawCode(const TInspection& view)
{
    std::array<TInspection::TSlot, engine::CodeSlots> key = view.Code;
    for (TInspection::TSlot& slot : key)
        slot.AtIP = false;
    if (CodeLayerDrawn && key == CodeLayerKey)
        return;
    CodeLayerKey = key;
    CodeLayerDrawn = true;
    QImage& layer = CodeLayer.Image();
    layer = QImage(MachineClientWidth, MachineClientHeight - CodeLayerTop,
        QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    TCanvas& canvas = CodeLayer.Canvas();
    canvas.Font.SetColor(clWhite);
    canvas.Font.SetSize(8);
    canvas.Brush.SetStyle(TBrushStyle::Clear);
    const int top = CodeLayerTop;
    canvas.Pen.SetColor(RuleColor);
    canvas.MoveTo(10, 122 - top);
    canvas.LineTo(MachineClientWidth - 10, 122 - top);
    canvas.TextOut(10, 126 - top, "Код");
    canvas.TextOut(190, 126 - top, "►  слот IP");
    canvas.Font.SetColor(Rewritten);
    canvas.TextOut(290, 126 - top, "*  записан командой crt");
    // A hundred slots in four columns; the slots a crt wrote in amber with a star.
    for (int slot = 1; slot <= engine::CodeSlots; ++slot) {
        const TInspection::TSlot& row = key[size_t(slot - 1)];
        const platform::TRect box = CodeRowRect(slot);
        const int x = box.Left + 2;
        const int y = box.Top + 1 - top;
        canvas.Font.SetColor(row.Rewritten ? Rewritten : clWhite);
        const std::string number = std::to_string(slot);
        canvas.TextOut(x + 34 - canvas.TextWidth(number), y, number);
        if (row.Rewritten)
            canvas.TextOut(x + 37, y, "*");
        canvas.TextRect(
            { x + 44, box.Top - top, box.Right - 1, box.Bottom - top }, x + 44, y, row.Text);
    }
}

void TfrmMachine::FormMouseDown(platform::TMouseButton, platform::TShiftState shift, int x, int y)
{
    if (PointInButton(StepButtonRect, x, y))
        Step(shift.Shift ? 10 : 1);
}

void TfrmMachine::FormKeyDown(int key, platform::TShiftState shift)
{
    if (key == Qt::Key_Right)
        Step(shift.Shift ? 10 : 1);
}

} // namespace ternox::ui
