#pragma once

#include "game/inspection.h"
#include "platform/canvas.h"
#include "platform/form.h"

#include <array>
#include <functional>

namespace ternox::ui {

inline constexpr int MachineClientWidth = 620;
inline constexpr int MachineClientHeight = 476;

// The inspector's step button, and where the code's rows stand.
inline constexpr platform::TRect StepButtonRect { 578, 8, 610, 40 };
inline constexpr int CodeTop = 142; // the first row of slots
inline constexpr int CodeRowHeight = 13;
inline constexpr int CodeRows = 25; // slots to a column
inline constexpr int CodeColumnWidth = 150;

// The top-left corner of slot 1..100's row.
constexpr platform::TRect CodeRowRect(int slot)
{
    const int column = (slot - 1) / CodeRows;
    const int row = (slot - 1) % CodeRows;
    const int x = 10 + CodeColumnWidth * column;
    const int y = CodeTop + CodeRowHeight * row;
    return { x - 2, y - 1, x + CodeColumnWidth - 4, y + CodeRowHeight - 1 };
}

// The inspector "Машина": a second top-level window, not modal, that shows one machine of the
// battle the main window shows (or an empty cell's record) and follows it from cycle to
// cycle. It only reads the battle and the watch; its step button and the → key ask the game
// for cycles through `step` (the count: 1, or 10 with Shift).
class TfrmMachine final : public platform::TForm {
public:
    TfrmMachine(const game::TBattle& battle, const game::TMachineWatch& watch,
        std::function<void(int)> step);

    // What the window shows now.
    game::TInspection Content() const { return game::Inspect(Battle, Watch); }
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
    static constexpr int CodeLayerTop = 120; // the code's part of the window starts here
    void DrawCode(const game::TInspection& view);

    const game::TBattle& Battle;
    const game::TMachineWatch& Watch;
    std::function<void(int)> Step;
    platform::TBitmap imgBG;
    platform::TBitmap imgStep;
    platform::TBitmap imgIcon;
    platform::TBitmap BackBuffer;
    platform::TBitmap CodeLayer;
    std::array<game::TInspection::TSlot, engine::CodeSlots> CodeLayerKey {};
    bool CodeLayerDrawn = false;
};

} // namespace ternox::ui
