#include "frm_machine.h"

#include "artwork.h"
#include "button_layout.h"

#include <QImage>
#include <QString>
#include <algorithm>

namespace ternox::ui {

using game::TInspection;
using game::TMachineWatch;
using platform::clWhite;
using platform::TBrushStyle;
using platform::TCanvas;

namespace {

constexpr platform::TColor RuleColor = engine::Rgb(180, 180, 180); // the arena grid's grey
constexpr platform::TColor Rewritten = engine::Rgb(255, 214, 120); // a slot a crt wrote
constexpr platform::TColor Heat = engine::Rgb(255, 150, 40); // the timeline's cycles reached
constexpr platform::TColor HeatBar = engine::Rgb(168, 92, 52); // the bar of a slot's turns
constexpr platform::TColor Breakpoint = engine::Rgb(230, 40, 40); // a slot's breakpoint mark
constexpr platform::TColor Faint = engine::Rgb(190, 200, 215); // counts and hints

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

TfrmMachine::TfrmMachine(game::TGame& game, const TMachineWatch& watch)
    : platform::TForm(MachineClientWidth, MachineClientHeight)
    , Game(game)
    , Watch(watch)
{
    SetCaption(QStringLiteral("Машина"));
    // Closing the main window ends the game even while the inspector is open.
    setAttribute(Qt::WA_QuitOnClose, false);
    DrawBackground(imgBG);
    DrawStepButton(imgStep);
    DrawBackButton(imgBack);
    DrawBackTenButton(imgBackTen);
    DrawHomeButton(imgHome);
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

    // 1. The main window's background and text, the buttons, and the battle's facts.
    canvas.Font.SetColor(clWhite);
    canvas.Font.SetSize(8);
    canvas.Brush.SetStyle(TBrushStyle::Clear);
    canvas.StretchDraw({ 0, 0, MachineClientWidth, MachineClientHeight }, imgBG);
    const struct {
        const platform::TRect& Rect;
        const platform::TBitmap& Picture;
        const char* Label;
    } buttons[] = {
        { HomeButtonRect, imgHome, "Начало" },
        { BackTenButtonRect, imgBackTen, "−10" },
        { BackButtonRect, imgBack, "Назад" },
        { StepButtonRect, imgStep, "Шаг" },
    };
    for (const auto& button : buttons) {
        canvas.Draw(button.Rect.Left, button.Rect.Top, button.Picture);
        const int width = canvas.TextWidth(button.Label);
        canvas.TextOut((button.Rect.Left + button.Rect.Right - width) / 2, button.Rect.Bottom + 2,
            button.Label);
    }
    canvas.TextOut(10, 44, Game.Facts());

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
    if (view.State != TMachineWatch::TState::None) {
        // 3. Where it stands, which way it faces (drawn as the arena draws it) and its turns.
        Rule(canvas, 61);
        canvas.TextOut(10, 67, "Клетка: " + view.Cell);
        const std::string facing = "Направление:";
        canvas.TextOut(130, 67, facing);
        const int icon = 130 + canvas.TextWidth(facing) + 4;
        DrawMachine(canvas, icon, 63, view.Color, view.Dir);
        canvas.Brush.SetStyle(TBrushStyle::Clear);
        canvas.TextOut(icon + 24, 67, view.Direction);
        canvas.TextOut(340, 67, "Поколение: " + view.Generation);
        canvas.TextOut(470, 67, "IP: " + std::to_string(view.IP));

        // 4. The twelve registers, six to a row.
        Rule(canvas, 85);
        canvas.TextOut(10, 91, "Регистры");
        for (int r = 0; r < engine::RegisterCount; ++r) {
            const int x = 10 + 110 * (r % 6);
            const int y = 107 + 15 * (r / 6);
            std::string text = "R";
            text.append(std::to_string(r + 1)).append(" = ").append(view.Registers[size_t(r)]);
            canvas.TextOut(x, y, text);
        }

        // 5. The code: the IP's slot on a bar, the turns at each slot, then the slots over them.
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
        DrawTurns(view);
        DrawCode(view);
        canvas.Draw(0, CodeLayerTop, CodeLayer);
    }
    DrawEventsAndTimeline(view);
    Present(BackBuffer);
}

// Beside each slot, the turns the machines of the inspected program took there in this
// battle so far, as a number and as a bar under the slot, the busiest slot's the longest.
void TfrmMachine::DrawTurns(const TInspection& view)
{
    if (view.Owner == 0)
        return;
    const game::TProgramProfile& counts = Game.Debugger().Profile().Programs[size_t(view.Owner)];
    uint64_t most = 0;
    for (int slot = 1; slot <= engine::CodeSlots; ++slot)
        most = std::max(most, counts.Turns[size_t(slot)]);
    if (most == 0)
        return;
    TCanvas& canvas = BackBuffer.Canvas();
    canvas.Font.SetColor(Faint);
    canvas.Brush.SetColor(HeatBar);
    for (int slot = 1; slot <= engine::CodeSlots; ++slot) {
        const uint64_t turns = counts.Turns[size_t(slot)];
        if (turns == 0)
            continue;
        // The bar lies behind the slot's text, the count beside it.
        const platform::TRect box = CodeRowRect(slot);
        const int left = box.Left + 44;
        const int width = std::max(1, int(uint64_t(box.Right - 42 - left) * turns / most));
        canvas.FillRect({ left, box.Top + 2, left + width, box.Bottom - 1 });
        const std::string number = std::to_string(turns);
        canvas.TextOut(box.Right - 2 - canvas.TextWidth(number), box.Top + 1, number);
    }
    canvas.Brush.SetStyle(TBrushStyle::Clear);
    canvas.Font.SetColor(clWhite);
}

// The code's part of the window without the IP's bar and the turns, on a transparent layer
// that is drawn again only when the slots or their breakpoints change: a machine followed from
// cycle to cycle keeps its code, so a cycle redraws a few lines of text, not a hundred.
void TfrmMachine::DrawCode(const TInspection& view)
{
    TCodeKey key;
    key.Slots = view.Code;
    for (TInspection::TSlot& slot : key.Slots)
        slot.AtIP = false;
    for (int slot = 1; slot <= engine::CodeSlots; ++slot)
        key.Breaks[size_t(slot - 1)] = Game.Debugger().Breakpoints().Has(view.Owner, slot);
    if (CodeLayerDrawn && key == CodeLayerKey)
        return;
    CodeLayerKey = key;
    CodeLayerDrawn = true;
    QImage& layer = CodeLayer.Image();
    layer = QImage(
        MachineClientWidth, EventsTop - 4 - CodeLayerTop, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    TCanvas& canvas = CodeLayer.Canvas();
    canvas.Font.SetColor(clWhite);
    canvas.Font.SetSize(8);
    canvas.Brush.SetStyle(TBrushStyle::Clear);
    const int top = CodeLayerTop;
    canvas.Pen.SetColor(RuleColor);
    canvas.MoveTo(10, 139 - top);
    canvas.LineTo(MachineClientWidth - 10, 139 - top);
    canvas.TextOut(10, 143 - top, "Код");
    canvas.TextOut(60, 143 - top, "►  слот IP");
    canvas.Font.SetColor(Rewritten);
    canvas.TextOut(150, 143 - top, "*  записан командой crt");
    canvas.Font.SetColor(Breakpoint);
    canvas.TextOut(300, 143 - top, "●");
    canvas.Font.SetColor(clWhite);
    canvas.TextOut(312, 143 - top, "точка останова (щелчок по слоту)");
    canvas.Brush.SetColor(HeatBar);
    canvas.FillRect({ 530, 144 - top, 546, 153 - top });
    canvas.Brush.SetStyle(TBrushStyle::Clear);
    canvas.TextOut(550, 143 - top, "ходы в слоте");
    // A hundred slots in four columns; the slots a crt wrote in amber with a star.
    for (int slot = 1; slot <= engine::CodeSlots; ++slot) {
        const TInspection::TSlot& row = key.Slots[size_t(slot - 1)];
        const platform::TRect box = CodeRowRect(slot);
        const int x = box.Left + 2;
        const int y = box.Top + 1 - top;
        if (key.Breaks[size_t(slot - 1)]) {
            canvas.Brush.SetColor(Breakpoint);
            canvas.Pen.SetColor(clWhite);
            canvas.Ellipse(x + 9, y + 1, x + 18, y + 10);
            canvas.Brush.SetStyle(TBrushStyle::Clear);
        }
        canvas.Font.SetColor(row.Rewritten ? Rewritten : clWhite);
        const std::string number = std::to_string(slot);
        canvas.TextOut(x + 34 - canvas.TextWidth(number), y, number);
        if (row.Rewritten)
            canvas.TextOut(x + 37, y, "*");
        canvas.TextRect(
            { x + 44, box.Top - top, box.Right - 44, box.Bottom - top }, x + 44, y, row.Text);
    }
}

// The events of the inspected program that pause the battle, and the timeline: the cycle
// the battle stands at among those it has reached.
void TfrmMachine::DrawEventsAndTimeline(const TInspection& view)
{
    TCanvas& canvas = BackBuffer.Canvas();
    const game::TBreakpoints& breaks = Game.Debugger().Breakpoints();
    const bool mine = view.Owner != 0 && breaks.EventProgram() == view.Owner;
    const game::TBreakpoints::TEvents events
        = mine ? breaks.Events() : game::TBreakpoints::TEvents {};
    Rule(canvas, EventsTop - 4);
    canvas.TextOut(10, EventsTop + 1, "Пауза, когда:");
    const std::array<std::pair<bool, const char*>, 3> boxes { {
        { events.Killed, "машину убили" },
        { events.Made, "она создала машину" },
        { events.LastOne, "осталась одна машина" },
    } };
    for (size_t k = 0; k < boxes.size(); ++k) {
        const platform::TRect& box = EventBoxRects[k];
        canvas.Pen.SetColor(view.Owner ? clWhite : RuleColor);
        canvas.Brush.SetStyle(TBrushStyle::Clear);
        canvas.Rectangle(box);
        if (boxes[k].first) {
            canvas.MoveTo(box.Left + 2, box.Top + 5);
            canvas.LineTo(box.Left + 4, box.Bottom - 2);
            canvas.LineTo(box.Right - 2, box.Top + 2);
        }
        canvas.TextOut(box.Right + 5, EventsTop + 1, boxes[k].second);
    }
    const game::TBreakpoints::THit& hit = Game.Debugger().Hit();
    if (hit.Reached && Game.Paused())
        canvas.TextOut(560, EventsTop + 1, "Остановлено: " + hit.Reason);

    // The timeline: the cycles reached, the snapshots kept, and the cycle shown.
    const game::TTimeline& timeline = Game.Debugger().Timeline();
    const int32_t furthest = timeline.Furthest();
    const int32_t cycle = Game.Battle().Cycles;
    std::string title = "Время боя: цикл " + std::to_string(cycle) + " из "
        + std::to_string(furthest) + " пройденных";
    if (timeline.Active())
        title += "; снимки каждые " + std::to_string(timeline.Gap()) + " циклов, "
            + std::to_string((timeline.Bytes() + 1023) / 1024) + " КиБ";
    canvas.TextOut(10, TimelineRect.Top - 16, title);
    canvas.Pen.SetColor(RuleColor);
    canvas.Brush.SetColor(MotifFill);
    canvas.Rectangle(TimelineRect);
    if (timeline.Active() && furthest > 0) {
        const int width = TimelineRect.Right - TimelineRect.Left;
        const int at
            = TimelineRect.Left + int(int64_t(width) * std::min(cycle, furthest) / furthest);
        canvas.Brush.SetColor(Heat);
        canvas.FillRect(
            { TimelineRect.Left + 1, TimelineRect.Top + 1, at, TimelineRect.Bottom - 1 });
        canvas.Brush.SetColor(clWhite);
        canvas.Pen.SetColor(clWhite);
        canvas.Rectangle(at - 2, TimelineRect.Top - 3, at + 3, TimelineRect.Bottom + 3);
    }
    canvas.Brush.SetStyle(TBrushStyle::Clear);
    canvas.Font.SetColor(Faint);
    canvas.TextOut(10, TimelineRect.Bottom + 4, "0");
    const std::string end = std::to_string(furthest);
    canvas.TextOut(TimelineRect.Right - canvas.TextWidth(end), TimelineRect.Bottom + 4, end);
    canvas.TextOut(10, MachineClientHeight - 20,
        "На паузе: → шаг, Shift+→ десять, ← назад, Shift+← на десять, Home к началу; "
        "щелчок по шкале — к любому пройденному циклу");
    canvas.Font.SetColor(clWhite);
}

void TfrmMachine::FormMouseDown(platform::TMouseButton, platform::TShiftState shift, int x, int y)
{
    // 1. The buttons: as the keys.
    if (PointInButton(StepButtonRect, x, y))
        Game.StepCycles(shift.Shift ? 10 : 1);
    else if (PointInButton(BackButtonRect, x, y))
        Game.StepBack(1);
    else if (PointInButton(BackTenButtonRect, x, y))
        Game.StepBack(10);
    else if (PointInButton(HomeButtonRect, x, y))
        Game.GoToCycle(0);
    // 2. The timeline, a little taller than its track.
    else if (x >= TimelineRect.Left && x <= TimelineRect.Right && y >= TimelineRect.Top - 4
        && y <= TimelineRect.Bottom + 4)
        Game.GoToCycle(TimelineCycle(x, Game.Debugger().Timeline().Furthest()));
    else {
        const int owner = Content().Owner;
        if (owner == 0)
            return;
        game::TBreakpoints& breaks = Game.Debugger().Breakpoints();
        // 3. A slot: its breakpoint on or off.
        for (int slot = 1; slot <= engine::CodeSlots; ++slot) {
            if (PointInButton(CodeRowRect(slot), x, y)) {
                breaks.Toggle(owner, slot);
                Refresh();
                return;
            }
        }
        // 4. An event's box, or its words: the events are the inspected program's.
        for (size_t k = 0; k < EventBoxRects.size(); ++k) {
            const platform::TRect& box = EventBoxRects[k];
            if (y < box.Top - 2 || y > box.Bottom + 2 || x < box.Left - 2 || x > box.Left + 150)
                continue;
            game::TBreakpoints::TEvents events
                = breaks.EventProgram() == owner ? breaks.Events() : game::TBreakpoints::TEvents {};
            bool* flags[] = { &events.Killed, &events.Made, &events.LastOne };
            *flags[k] = !*flags[k];
            breaks.SetEvents(owner, events);
            Refresh();
            return;
        }
    }
}

void TfrmMachine::FormKeyDown(int key, platform::TShiftState shift)
{
    StepKey(Game, key, shift);
}

bool StepKey(game::TGame& game, int key, platform::TShiftState shift)
{
    switch (key) {
    case Qt::Key_Right:
        game.StepCycles(shift.Shift ? 10 : 1);
        return true;
    case Qt::Key_Left:
        game.StepBack(shift.Shift ? 10 : 1);
        return true;
    case Qt::Key_Home:
        game.GoToCycle(0);
        return true;
    default:
        return false;
    }
}

} // namespace ternox::ui
