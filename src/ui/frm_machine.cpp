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

void Rule(TCanvas& canvas, int y, int width)
{
    canvas.Pen.SetColor(RuleColor);
    canvas.MoveTo(10, y);
    canvas.LineTo(width - 10, y);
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

std::string KillsText(const game::TBattle& battle, const game::TProfile& profile, int owner)
{
    const game::TProgramProfile& counts = profile.Programs[size_t(owner)];
    const auto byProgram = [&](const std::array<uint64_t, engine::MaxPrograms + 1>& kills,
                               const char* own, const char* none) {
        std::string text;
        for (int k = 1; k <= battle.ProgramCount; ++k) {
            if (kills[size_t(k)] == 0)
                continue;
            text += (text.empty() ? "" : ", ")
                + (k == owner ? std::string(own) + " " : "№" + std::to_string(k) + ": ")
                + std::to_string(kills[size_t(k)]);
        }
        return text.empty() ? std::string(none) : text;
    };
    return "убила: " + byProgram(counts.KillsOf, "своих", "никого")
        + " · убиты: " + byProgram(counts.KilledBy, "своими", "никем");
}

TfrmMachine::TfrmMachine(game::TGame& game, const TMachineWatch& watch)
    : platform::TForm(MachineClientWidth, MachineClientHeight)
    , Game(game)
    , Watch(watch)
    , FLayout(MachineLayout(MachineClientWidth, MachineClientHeight))
{
    SetCaption(QStringLiteral("Машина"));
    SetResizable(MachineMinWidth, MachineMinHeight);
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

game::TInspection TfrmMachine::Content() const
{
    const int owner = Watch.State() == TMachineWatch::TState::None ? 0 : Watch.Last().Owner;
    return game::Inspect(
        Game.Battle(), Watch, Game.Source(owner), &Game.Debugger().Counter().Origins());
}

void TfrmMachine::Refresh()
{
    if (!isVisible())
        return;
    Stale = true;
    Invalidate();
}

void TfrmMachine::ComposeIfStale()
{
    if (Stale && isVisible())
        RenderInspector();
}

void TfrmMachine::FormResize()
{
    FLayout = MachineLayout(ClientWidth(), ClientHeight());
    BackBuffer.SetSize(FLayout.Width, FLayout.Height);
    FCodeScroll = std::clamp(FCodeScroll, 0, FLayout.MaxScroll());
    Invalidate();
}

void TfrmMachine::ScrollCode(int scroll)
{
    scroll = std::clamp(scroll, 0, FLayout.MaxScroll());
    if (scroll == FCodeScroll)
        return;
    FCodeScroll = scroll;
    Invalidate();
}

void TfrmMachine::RenderInspector()
{
    const TInspection view = Content();
    TCanvas& canvas = BackBuffer.Canvas();
    const TMachineLayout& l = FLayout;
    Stale = false;
    FShownCycle = Game.Battle().Cycles;

    // 1. The main window's background and text, the buttons, the battle's facts, the machine.
    canvas.Font.SetColor(clWhite);
    canvas.Font.SetSize(8);
    canvas.Brush.SetStyle(TBrushStyle::Clear);
    canvas.StretchDraw({ 0, 0, l.Width, l.Height }, imgBG);
    DrawHeader(view);
    if (view.State != TMachineWatch::TState::None) {
        // 2. The code: the legend, then the slots in their view, which follows the IP: a
        //    step that takes it out of view scrolls it back in.
        DrawLegend();
        if (view.IP >= 1 && view.IP <= engine::CodeSlots && view.IP != ShownIP)
            FCodeScroll = l.ScrollToShow(view.IP, FCodeScroll);
        ShownIP = view.IP;
        const platform::TRect& box = l.CodeView;
        const int top = box.Top;
        CodeView.SetSize(box.Right - box.Left, box.Bottom - box.Top);
        TCanvas& code = CodeView.Canvas();
        code.StretchDraw({ 0, -top, l.Width, l.Height - top }, imgBG);
        for (int slot = 1; slot <= engine::CodeSlots; ++slot) {
            if (!view.Code[size_t(slot - 1)].AtIP)
                continue;
            const platform::TRect row = CodeRow(slot);
            code.Brush.SetColor(MotifFill);
            code.Pen.SetColor(clWhite);
            code.Rectangle(row.Left, row.Top - top, row.Right, row.Bottom - top);
            code.Brush.SetStyle(TBrushStyle::Clear);
            code.Font.SetColor(clWhite);
            code.Font.SetSize(8);
            code.TextOut(row.Left + 2, row.Top + 1 - top, "►");
        }
        DrawTurns(view);
        DrawCode(view);
        code.Draw(0, -FCodeScroll, CodeLayer);
        canvas.Draw(0, top, CodeView);
        // The scroll bar, where the slots do not all fit.
        if (l.MaxScroll() > 0) {
            canvas.Pen.SetColor(RuleColor);
            canvas.Brush.SetStyle(TBrushStyle::Clear);
            canvas.Rectangle(l.ScrollTrack());
            canvas.Brush.SetColor(MotifFill);
            canvas.Pen.SetColor(clWhite);
            canvas.Rectangle(l.ScrollThumb(FCodeScroll));
            canvas.Brush.SetStyle(TBrushStyle::Clear);
        }
    }
    DrawEventsAndTimeline(view);
    Present(BackBuffer);
}

// The buttons, the program with its colour as the program list shows it, what the cell
// holds, the battle's facts; where it stands, which way it faces (drawn as the arena draws
// it), and the registers.
void TfrmMachine::DrawHeader(const TInspection& view)
{
    TCanvas& canvas = BackBuffer.Canvas();
    const TMachineLayout& l = FLayout;
    const struct {
        const platform::TRect& Rect;
        const platform::TBitmap& Picture;
        const char* Label;
    } buttons[] = {
        { l.Home, imgHome, "Начало" },
        { l.BackTen, imgBackTen, "−10" },
        { l.Back, imgBack, "Назад" },
        { l.Step, imgStep, "Шаг" },
    };
    for (const auto& button : buttons) {
        canvas.Draw(button.Rect.Left, button.Rect.Top, button.Picture);
        const int width = canvas.TextWidth(button.Label);
        canvas.TextOut((button.Rect.Left + button.Rect.Right - width) / 2, button.Rect.Bottom + 2,
            button.Label);
    }
    // The lines beside the buttons end before them.
    const int clip = l.Home.Left - 6;
    if (view.Owner != 0) {
        canvas.Brush.SetColor(view.Color);
        canvas.Pen.SetColor(clWhite);
        canvas.Rectangle(10, 12, 20, 22);
        canvas.Brush.SetStyle(TBrushStyle::Clear);
        canvas.TextRect({ 26, 8, clip, 25 }, 26, 10, "Программа " + view.Program);
    } else {
        canvas.TextOut(10, 10, "Программа: нет");
    }
    canvas.TextRect({ 10, 25, clip, 42 }, 10, 27, view.Status);
    // Beside it, whose machines the program's machines killed and whose killed them.
    // Beside it where there is room, else on the line under it.
    if (view.Owner != 0) {
        const bool beside = l.FactsTop < 60;
        const int left = beside ? 10 + canvas.TextWidth(view.Status) + 14 : 10;
        const int top = beside ? 25 : 42;
        canvas.Font.SetColor(Faint);
        canvas.TextRect({ left, top, beside ? clip : l.Width - 10, top + 17 }, left, top + 2,
            KillsText(Game.Battle(), Game.Debugger().Profile(), view.Owner));
        canvas.Font.SetColor(clWhite);
    }
    canvas.TextRect(
        { 10, l.FactsTop - 2, l.Width - 10, l.FactsTop + 15 }, 10, l.FactsTop, Game.Facts());
    if (view.State == TMachineWatch::TState::None)
        return;
    Rule(canvas, l.CellRule, l.Width);
    canvas.TextOut(l.Cell.X, l.Cell.Y, "Клетка: " + view.Cell);
    const std::string facing = "Направление:";
    canvas.TextOut(l.Facing.X, l.Facing.Y, facing);
    const int icon = l.Facing.X + canvas.TextWidth(facing) + 4;
    DrawMachine(canvas, icon, l.Facing.Y - 4, view.Color, view.Dir);
    canvas.Brush.SetStyle(TBrushStyle::Clear);
    canvas.TextOut(icon + 24, l.Facing.Y, view.Direction);
    canvas.TextOut(l.Generation.X, l.Generation.Y, "Поколение: " + view.Generation);
    canvas.TextOut(l.IP.X, l.IP.Y, "IP: " + std::to_string(view.IP));

    // The twelve registers, in as many columns as the width holds.
    Rule(canvas, l.RegistersRule, l.Width);
    canvas.TextOut(10, l.RegistersRule + 6, "Регистры");
    for (int r = 0; r < engine::RegisterCount; ++r) {
        const int x = 10 + 110 * (r % l.RegisterColumns);
        const int y = l.RegistersRule + 22 + 15 * (r / l.RegisterColumns);
        std::string text = "R";
        text.append(std::to_string(r + 1)).append(" = ").append(view.Registers[size_t(r)]);
        canvas.TextOut(x, y, text);
    }
}

// What the code's marks mean, above the slots: in one line, or two where narrow. Kept as a
// transparent layer drawn again only when the width changes.
void TfrmMachine::DrawLegend()
{
    const TMachineLayout& l = FLayout;
    if (LegendWidth != l.Width || LegendByCode != ByCode) {
        LegendWidth = l.Width;
        LegendByCode = ByCode;
        QImage& layer = LegendLayer.Image();
        layer = QImage(l.Width, l.CodeView.Top - l.CodeRule, QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
        TCanvas& canvas = LegendLayer.Canvas();
        canvas.Font.SetSize(8);
        canvas.Brush.SetStyle(TBrushStyle::Clear);
        const int y = 4;
        Rule(canvas, 0, l.Width);
        canvas.Font.SetColor(clWhite);
        canvas.TextOut(10, y, "Код");
        canvas.TextOut(60, y, "►  слот IP");
        canvas.Font.SetColor(Rewritten);
        canvas.TextOut(150, y, "*  записан командой crt");
        // The breakpoint's and the bar's marks, after those or on a line of their own.
        const int x = l.LegendInTwoLines ? -290 : 0;
        const int y2 = l.LegendInTwoLines ? y + 15 : y;
        canvas.Font.SetColor(Breakpoint);
        canvas.TextOut(300 + x, y2, "●");
        canvas.Font.SetColor(clWhite);
        canvas.TextOut(312 + x, y2, "точка останова (щелчок по слоту)");
        canvas.Brush.SetColor(HeatBar);
        canvas.FillRect({ 530 + x, y2 + 1, 546 + x, y2 + 10 });
        canvas.Brush.SetStyle(TBrushStyle::Clear);
        // The bars' switch: the words of the way they count in white, the other faint.
        canvas.TextOut(550 + x, y2, "ходы:");
        const int bySlot = 550 + x + canvas.TextWidth("ходы:") + 5;
        const int byCode = bySlot + canvas.TextWidth("по слоту") + 8;
        canvas.Font.SetColor(ByCode ? Faint : clWhite);
        canvas.TextOut(bySlot, y2, "по слоту");
        canvas.Font.SetColor(ByCode ? clWhite : Faint);
        canvas.TextOut(byCode, y2, "по коду");
        canvas.Font.SetColor(clWhite);
        const int top = l.CodeRule + y2 - 2;
        FSlotSwitch = { bySlot - 3, top, byCode - 4, top + 15 };
        FCodeSwitch = { byCode - 3, top, byCode + canvas.TextWidth("по коду") + 3, top + 15 };
    }
    BackBuffer.Canvas().Draw(0, l.CodeRule, LegendLayer);
}

void TfrmMachine::SetTurnsByCode(bool byCode)
{
    if (byCode == ByCode)
        return;
    ByCode = byCode;
    Invalidate();
}

// Beside each slot, the turns the machines of the inspected program took there in this
// battle so far, as a number and as a bar under the slot, the busiest slot's the longest: by
// slot, or by the code the turns ran.
void TfrmMachine::DrawTurns(const TInspection& view)
{
    if (view.Owner == 0)
        return;
    const game::TProgramProfile& profile = Game.Debugger().Profile().Programs[size_t(view.Owner)];
    const auto turnsAt = [&](int slot) {
        return ByCode ? profile.CodeTurns[size_t(slot)] : profile.Turns[size_t(slot)];
    };
    uint64_t most = 0;
    for (int slot = 1; slot <= engine::CodeSlots; ++slot)
        most = std::max(most, turnsAt(slot));
    if (most == 0)
        return;
    TCanvas& canvas = CodeView.Canvas();
    const int top = FLayout.CodeView.Top;
    canvas.Font.SetColor(Faint);
    canvas.Font.SetSize(8);
    canvas.Brush.SetColor(HeatBar);
    for (int slot = 1; slot <= engine::CodeSlots; ++slot) {
        const uint64_t turns = turnsAt(slot);
        const platform::TRect box = CodeRow(slot);
        if (turns == 0 || box.Bottom <= top || box.Top >= FLayout.CodeView.Bottom)
            continue;
        // The bar lies behind the slot's text, the count beside it.
        const int left = box.Left + 44;
        const int width = std::max(1, int(uint64_t(box.Right - 42 - left) * turns / most));
        canvas.FillRect({ left, box.Top + 2 - top, left + width, box.Bottom - 1 - top });
        const std::string number = std::to_string(turns);
        canvas.TextOut(box.Right - 2 - canvas.TextWidth(number), box.Top + 1 - top, number);
    }
    canvas.Brush.SetStyle(TBrushStyle::Clear);
    canvas.Font.SetColor(clWhite);
}

// The slots' rows without the IP's bar and the turns, on a transparent layer that is drawn
// again only when the slots, their breakpoints or the width change: a machine followed from
// cycle to cycle keeps its code, so a cycle redraws a few lines of text, not a hundred.
void TfrmMachine::DrawCode(const TInspection& view)
{
    TCodeKey key;
    key.Slots = view.Code;
    for (TInspection::TSlot& slot : key.Slots)
        slot.AtIP = false;
    for (int slot = 1; slot <= engine::CodeSlots; ++slot)
        key.Breaks[size_t(slot - 1)] = Game.Debugger().Breakpoints().Has(view.Owner, slot);
    key.Width = FLayout.Width;
    if (CodeLayerDrawn && key == CodeLayerKey)
        return;
    CodeLayerKey = key;
    CodeLayerDrawn = true;
    QImage& layer = CodeLayer.Image();
    layer = QImage(FLayout.Width, FLayout.CodeHeight() + 1, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    TCanvas& canvas = CodeLayer.Canvas();
    canvas.Font.SetSize(8);
    canvas.Brush.SetStyle(TBrushStyle::Clear);
    // A hundred slots in columns, laid out unscrolled; the slots a crt wrote in amber with a
    // star.
    const int top = FLayout.CodeView.Top;
    for (int slot = 1; slot <= engine::CodeSlots; ++slot) {
        const TInspection::TSlot& row = key.Slots[size_t(slot - 1)];
        const platform::TRect box = FLayout.CodeRow(slot, 0);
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
        // A program from a source shows each slot's line as written, with its label and
        // comment; else the slot's instruction, and the label of a jmp's or crt's target.
        const std::string text = !row.Source.empty() ? row.Source.substr(row.Source.find(": ") + 2)
            : row.Target.empty()                     ? row.Text
                                                     : row.Text + " → " + row.Target;
        canvas.TextRect(
            { x + 44, box.Top - top, box.Right - 44, box.Bottom - top }, x + 44, y, text);
    }
}

// The events of the inspected program that pause the battle, and the timeline: the cycle
// the battle stands at among those it has reached.
void TfrmMachine::DrawEventsAndTimeline(const TInspection& view)
{
    TCanvas& canvas = BackBuffer.Canvas();
    const TMachineLayout& l = FLayout;
    const game::TBreakpoints& breaks = Game.Debugger().Breakpoints();
    const bool mine = view.Owner != 0 && breaks.EventProgram() == view.Owner;
    const game::TBreakpoints::TEvents events
        = mine ? breaks.Events() : game::TBreakpoints::TEvents {};
    Rule(canvas, l.EventsRule, l.Width);
    canvas.TextOut(l.EventsLabel.X, l.EventsLabel.Y, "Пауза, когда:");
    const std::array<std::pair<bool, const char*>, 3> boxes { {
        { events.Killed, "машину убили" },
        { events.Made, "она создала машину" },
        { events.LastOne, "осталась одна машина" },
    } };
    for (size_t k = 0; k < boxes.size(); ++k) {
        const platform::TRect& box = l.EventBoxes[k];
        canvas.Pen.SetColor(view.Owner ? clWhite : RuleColor);
        canvas.Brush.SetStyle(TBrushStyle::Clear);
        canvas.Rectangle(box);
        if (boxes[k].first) {
            canvas.MoveTo(box.Left + 2, box.Top + 5);
            canvas.LineTo(box.Left + 4, box.Bottom - 2);
            canvas.LineTo(box.Right - 2, box.Top + 2);
        }
        canvas.TextOut(box.Right + 5, box.Top, boxes[k].second);
    }
    // When the slots' breakpoints stop: after their slot has run, or, ticked, before.
    const platform::TRect& before = l.BeforeSlotBox;
    canvas.Pen.SetColor(clWhite);
    canvas.Rectangle(before);
    if (breaks.BeforeSlot()) {
        canvas.MoveTo(before.Left + 2, before.Top + 5);
        canvas.LineTo(before.Left + 4, before.Bottom - 2);
        canvas.LineTo(before.Right - 2, before.Top + 2);
    }
    canvas.TextOut(before.Right + 5, before.Top, "точки останова — до хода по слоту");
    // What stopped the battle; a machine made is offered beside the one that made it.
    ChildLink = {};
    const game::TBreakpoints::THit& hit = Game.Debugger().Hit();
    if (hit.Reached && Game.Paused()) {
        std::string reason = "Остановлено: " + hit.Reason;
        if (hit.Slot != 0)
            reason += hit.BeforeSlot ? ", до хода по слоту" : ", после хода по слоту";
        canvas.TextOut(l.Stopped.X, l.Stopped.Y, reason);
        if (hit.ChildX != 0) {
            const std::string offer = "показать её (" + std::to_string(hit.ChildX) + ", "
                + std::to_string(hit.ChildY) + ")";
            const int x = l.Stopped.X + canvas.TextWidth(reason) + 8;
            canvas.Font.SetColor(Rewritten);
            canvas.TextOut(x, l.Stopped.Y, offer);
            canvas.Font.SetColor(clWhite);
            ChildLink
                = { x - 2, l.Stopped.Y - 2, x + canvas.TextWidth(offer) + 2, l.Stopped.Y + 14 };
        }
    }

    // The timeline: the cycles reached, the snapshots kept, and the cycle shown.
    const game::TTimeline& timeline = Game.Debugger().Timeline();
    const int32_t furthest = timeline.Furthest();
    const int32_t cycle = Game.Battle().Cycles;
    const platform::TRect& track = l.Timeline;
    const std::string at = "Время боя: цикл " + std::to_string(cycle) + " из ";
    std::string title = at + std::to_string(furthest) + " пройденных";
    if (timeline.Active()) {
        const std::string kept = "снимки каждые " + std::to_string(timeline.Gap()) + " циклов, "
            + std::to_string((timeline.Bytes() + 1023) / 1024) + " КиБ";
        title += "; " + kept;
        if (canvas.TextWidth(title) > l.Width - 20)
            title = at + std::to_string(furthest) + "; " + kept;
    }
    canvas.TextRect({ 10, track.Top - 18, l.Width - 10, track.Top - 3 }, 10, track.Top - 16, title);
    canvas.Pen.SetColor(RuleColor);
    canvas.Brush.SetColor(MotifFill);
    canvas.Rectangle(track);
    if (timeline.Active() && furthest > 0) {
        const int width = track.Right - track.Left;
        const int x = track.Left + int(int64_t(width) * std::min(cycle, furthest) / furthest);
        canvas.Brush.SetColor(Heat);
        canvas.FillRect({ track.Left + 1, track.Top + 1, x, track.Bottom - 1 });
        canvas.Brush.SetColor(clWhite);
        canvas.Pen.SetColor(clWhite);
        canvas.Rectangle(x - 2, track.Top - 3, x + 3, track.Bottom + 3);
    }
    canvas.Brush.SetStyle(TBrushStyle::Clear);
    canvas.Font.SetColor(Faint);
    canvas.TextOut(10, track.Bottom + 4, "0");
    const std::string end = std::to_string(furthest);
    canvas.TextOut(track.Right - canvas.TextWidth(end), track.Bottom + 4, end);
    // The keys, in as many lines as the layout gives them, the pieces run together where they
    // fit.
    const char* const hints[3] = { "На паузе: → шаг, Shift+→ десять, ← назад,",
        "Shift+← на десять, Home к началу;", "щелчок по шкале — к любому пройденному циклу" };
    std::string lines[3];
    const int split[4][3] = { {}, { 0, 0, 0 }, { 0, 0, 1 }, { 0, 1, 2 } }; // each piece's line
    for (int k = 0; k < 3; ++k) {
        std::string& line = lines[split[l.HintLines][k]];
        if (!line.empty())
            line += ' ';
        line += hints[k];
    }
    for (int k = 0; k < l.HintLines; ++k)
        canvas.TextOut(10, l.HintTop + 15 * k, lines[k]);
    canvas.Font.SetColor(clWhite);
}

void TfrmMachine::FormMouseDown(platform::TMouseButton, platform::TShiftState shift, int x, int y)
{
    const TMachineLayout& l = FLayout;
    DraggingThumb = false;
    // 1. The buttons: as the keys.
    if (PointInButton(l.Step, x, y))
        Game.StepCycles(shift.Shift ? 10 : 1);
    else if (PointInButton(l.Back, x, y))
        Game.StepBack(1);
    else if (PointInButton(l.BackTen, x, y))
        Game.StepBack(10);
    else if (PointInButton(l.Home, x, y))
        Game.GoToCycle(0);
    // 2. The timeline, a little taller than its track.
    else if (x >= l.Timeline.Left && x <= l.Timeline.Right && y >= l.Timeline.Top - 4
        && y <= l.Timeline.Bottom + 4)
        Game.GoToCycle(l.TimelineCycle(x, Game.Debugger().Timeline().Furthest()));
    // 3. The code's scroll bar: its thumb is dragged; a press beside it brings it there.
    else if (l.MaxScroll() > 0 && PointInButton(l.ScrollTrack(), x, y)) {
        const platform::TRect thumb = l.ScrollThumb(FCodeScroll);
        DraggingThumb = true;
        DragGrip
            = y >= thumb.Top && y < thumb.Bottom ? y - thumb.Top : (thumb.Bottom - thumb.Top) / 2;
        FormMouseMove(x, y);
    } else {
        game::TBreakpoints& breaks = Game.Debugger().Breakpoints();
        // The legend's switch between the turns by slot and by code.
        if (PointInButton(FSlotSwitch, x, y) || PointInButton(FCodeSwitch, x, y)) {
            SetTurnsByCode(PointInButton(FCodeSwitch, x, y));
            return;
        }
        if (ChildLink.Right > ChildLink.Left && PointInButton(ChildLink, x, y)) {
            const game::TBreakpoints::THit& hit = Game.Debugger().Hit();
            if (OnShowCell)
                OnShowCell(hit.ChildX, hit.ChildY);
            return;
        }
        const int owner = Content().Owner;
        if (owner == 0)
            return;
        // 4. A slot in view: its breakpoint on or off.
        if (y >= l.CodeView.Top && y < l.CodeView.Bottom) {
            for (int slot = 1; slot <= engine::CodeSlots; ++slot) {
                if (PointInButton(CodeRow(slot), x, y)) {
                    breaks.Toggle(owner, slot);
                    Refresh();
                    return;
                }
            }
        }
        // 5. When the slots' breakpoints stop.
        const platform::TRect& before = l.BeforeSlotBox;
        if (y >= before.Top - 2 && y <= before.Bottom + 2 && x >= before.Left - 2
            && x <= before.Left + 200) {
            breaks.SetBeforeSlot(!breaks.BeforeSlot());
            Refresh();
            return;
        }
        // 6. An event's box, or its words: the events are the inspected program's.
        for (size_t k = 0; k < l.EventBoxes.size(); ++k) {
            const platform::TRect& box = l.EventBoxes[k];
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

// The thumb follows the pointer, held where the press took it.
void TfrmMachine::FormMouseMove(int, int y)
{
    if (!DraggingThumb)
        return;
    const platform::TRect track = FLayout.ScrollTrack();
    const platform::TRect thumb = FLayout.ScrollThumb(0);
    const int room = (track.Bottom - track.Top) - (thumb.Bottom - thumb.Top);
    if (room <= 0)
        return;
    const int at = std::clamp(y - DragGrip - track.Top, 0, room);
    ScrollCode(int((int64_t(at) * FLayout.MaxScroll() + room / 2) / room));
}

// The wheel scrolls the code three rows a notch.
void TfrmMachine::FormMouseWheel(int notches, int, int)
{
    ScrollCode(FCodeScroll - notches * 3 * CodeRowHeight);
}

// The step keys as in the main window; ↑ ↓ scroll the code a row, PageUp PageDown a view;
// Escape closes the window.
void TfrmMachine::FormKeyDown(int key, platform::TShiftState shift)
{
    if (StepKey(Game, key, shift))
        return;
    if (key == Qt::Key_Escape) {
        close(); // without a window manager there is no other way to close it
        return;
    }
    const int page = std::max(CodeRowHeight,
        (FLayout.CodeView.Bottom - FLayout.CodeView.Top) / CodeRowHeight * CodeRowHeight
            - CodeRowHeight);
    switch (key) {
    case Qt::Key_Up:
        ScrollCode(FCodeScroll - CodeRowHeight);
        break;
    case Qt::Key_Down:
        ScrollCode(FCodeScroll + CodeRowHeight);
        break;
    case Qt::Key_PageUp:
        ScrollCode(FCodeScroll - page);
        break;
    case Qt::Key_PageDown:
        ScrollCode(FCodeScroll + page);
        break;
    default:
        break;
    }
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
