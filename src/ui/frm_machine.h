#pragma once

#include "game/commands.h"
#include "game/inspection.h"
#include "platform/canvas.h"
#include "platform/form.h"

#include <array>

namespace ternox::ui {

inline constexpr int MachineClientWidth = 700;
inline constexpr int MachineClientHeight = 600;

// The inspector's buttons, right to left from the step: one cycle on, one back, ten back, the
// start.
inline constexpr platform::TRect StepButtonRect { 654, 8, 686, 40 };
inline constexpr platform::TRect BackButtonRect { 616, 8, 648, 40 };
inline constexpr platform::TRect BackTenButtonRect { 578, 8, 610, 40 };
inline constexpr platform::TRect HomeButtonRect { 540, 8, 572, 40 };
inline constexpr int CodeTop = 159; // the first row of slots
inline constexpr int CodeRowHeight = 13;
inline constexpr int CodeRows = 25; // slots to a column
inline constexpr int CodeColumnWidth = 170;
// The events to pause at, three boxes in a row, and the timeline's track.
inline constexpr int EventsTop = 492;
inline constexpr std::array<platform::TRect, 3> EventBoxRects { {
    { 90, 493, 100, 503 }, // a machine killed
    { 250, 493, 260, 503 }, // a machine made
    { 420, 493, 430, 503 }, // the count falling to one
} };
inline constexpr platform::TRect TimelineRect { 10, 532, 690, 544 };

// The row of slot 1..100.
constexpr platform::TRect CodeRowRect(int slot)
{
    const int column = (slot - 1) / CodeRows;
    const int row = (slot - 1) % CodeRows;
    const int x = 10 + CodeColumnWidth * column;
    const int y = CodeTop + CodeRowHeight * row;
    return { x - 2, y - 1, x + CodeColumnWidth - 4, y + CodeRowHeight - 1 };
}

// The cycle a press at x on the timeline goes to, of the cycles 0..furthest reached.
constexpr int32_t TimelineCycle(int x, int32_t furthest)
{
    const int width = TimelineRect.Right - TimelineRect.Left;
    const int at = x < TimelineRect.Left ? 0
        : x > TimelineRect.Right         ? width
                                         : x - TimelineRect.Left;
    return int32_t((int64_t(at) * furthest + width / 2) / width);
}

// The inspector "Машина": a second top-level window, not modal, that shows one machine of the
// battle the main window shows (or an empty cell's record) and follows it from cycle to
// cycle, with the turns its program took at each slot, the breakpoints, the battle's facts
// and its timeline. It reads the game and asks it for what its buttons, keys and presses
// mean: cycles on and back, breakpoints and events.
class TfrmMachine final : public platform::TForm {
public:
    TfrmMachine(game::TGame& game, const game::TMachineWatch& watch);

    // What the window shows now.
    game::TInspection Content() const { return game::Inspect(Game.Battle(), Watch); }
    const platform::TBitmap& Screen() const { return BackBuffer; }

    // The battle or the watch changed: the window composes itself at its next paint, so
    // that many cycles between two paints cost one composition.
    void Refresh();
    // Composes the whole window in its back buffer and shows it.
    void RenderInspector();

    void FormMouseDown(
        platform::TMouseButton button, platform::TShiftState shift, int x, int y) override;
    void FormKeyDown(int key, platform::TShiftState shift) override;

protected:
    void FormPaint() override { RenderInspector(); }

private:
    static constexpr int CodeLayerTop = 137; // the code's part of the window starts here
    void DrawCode(const game::TInspection& view);
    void DrawTurns(const game::TInspection& view);
    void DrawEventsAndTimeline(const game::TInspection& view);

    game::TGame& Game;
    const game::TMachineWatch& Watch;
    platform::TBitmap imgBG;
    platform::TBitmap imgStep;
    platform::TBitmap imgBack;
    platform::TBitmap imgBackTen;
    platform::TBitmap imgHome;
    platform::TBitmap imgIcon;
    platform::TBitmap BackBuffer;
    platform::TBitmap CodeLayer;
    // What the code layer shows: the slots and the breakpoints on them.
    struct TCodeKey {
        std::array<game::TInspection::TSlot, engine::CodeSlots> Slots {};
        std::array<bool, engine::CodeSlots> Breaks {};
        friend bool operator==(const TCodeKey&, const TCodeKey&) = default;
    };
    TCodeKey CodeLayerKey {};
    bool CodeLayerDrawn = false;
};

// Keys both windows share while a battle is paused: → and Shift+→ on, ← and Shift+← back, Home
// to the start. Whether the key was one of them.
bool StepKey(game::TGame& game, int key, platform::TShiftState shift);

} // namespace ternox::ui
