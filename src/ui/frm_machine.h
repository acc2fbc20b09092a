#pragma once

#include "game/commands.h"
#include "game/inspection.h"
#include "machine_layout.h"
#include "platform/canvas.h"
#include "platform/form.h"

#include <array>
#include <cstdint>
#include <functional>

namespace ternox::ui {

// The inspector "Машина": a second top-level window, not modal, that shows one machine of the
// battle the main window shows (or an empty cell's record) and follows it from cycle to
// cycle, with the turns its program took at each slot, the breakpoints, the battle's facts
// and its timeline. It reads the game and asks it for what its buttons, keys and presses
// mean: cycles on and back, breakpoints and events. The player can resize it down to
// MachineMinWidth × MachineMinHeight: it lays itself out anew, and its code scrolls (the
// wheel, the scroll bar, ↑ ↓ PageUp PageDown) where the slots do not all fit.
class TfrmMachine final : public platform::TForm {
public:
    TfrmMachine(game::TGame& game, const game::TMachineWatch& watch);

    // What the window shows now.
    game::TInspection Content() const;
    const platform::TBitmap& Screen() const { return BackBuffer; }
    const TMachineLayout& Layout() const { return FLayout; }
    // Whether the bars beside the slots count the turns by slot (where the machines' IPs
    // stood) or by code (the copies of each of the program's slots, wherever they ran); the
    // legend's two words switch it.
    bool TurnsByCode() const { return ByCode; }
    void SetTurnsByCode(bool byCode);
    // Where the legend's words "по слоту" and "по коду" are, in the window.
    platform::TRect SlotSwitch() const { return FSlotSwitch; }
    platform::TRect CodeSwitch() const { return FCodeSwitch; }
    // How far the code's view is scrolled down, in pixels, and the row of a slot in it.
    int CodeScroll() const { return FCodeScroll; }
    platform::TRect CodeRow(int slot) const { return FLayout.CodeRow(slot, FCodeScroll); }

    // The battle or the watch changed: the window composes itself at its next paint, or when
    // the main window composes its screen, so that many changes cost one composition.
    void Refresh();
    // Composes the window now if something changed since it last did: the main window calls
    // it as it composes its own screen, so that both show the same cycle.
    void ComposeIfStale();
    // The cycle of the battle the window's screen was last composed at.
    int32_t ShownCycle() const { return FShownCycle; }
    // A press asks to show another cell (the machine a crt made), as a press on the arena.
    std::function<void(int x, int y)> OnShowCell;
    // Composes the whole window in its back buffer and shows it.
    void RenderInspector();

    void FormMouseDown(
        platform::TMouseButton button, platform::TShiftState shift, int x, int y) override;
    void FormMouseMove(int x, int y) override;
    void FormMouseWheel(int notches, int x, int y) override;
    void FormKeyDown(int key, platform::TShiftState shift) override;

protected:
    void FormPaint() override { RenderInspector(); }
    void FormResize() override;

private:
    void ScrollCode(int scroll);
    void DrawHeader(const game::TInspection& view);
    void DrawLegend();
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
    TMachineLayout FLayout;
    int FCodeScroll = 0;
    int ShownIP = 0; // the IP the code was last scrolled to show
    bool DraggingThumb = false;
    int DragGrip = 0; // where in the scroll bar's thumb the press took it
    platform::TBitmap LegendLayer; // the code's legend, for a window LegendWidth wide
    int LegendWidth = 0;
    bool LegendByCode = false; // which switch the legend's layer shows on
    bool ByCode = false;
    platform::TRect FSlotSwitch {};
    platform::TRect FCodeSwitch {};
    platform::TBitmap CodeView; // the slots in view, composed apart so that the view clips them
    platform::TBitmap CodeLayer; // all the slots' rows, whose part in view CodeView shows
    // What the code layer shows: the slots and the breakpoints on them, in columns this wide.
    struct TCodeKey {
        std::array<game::TInspection::TSlot, engine::CodeSlots> Slots {};
        std::array<bool, engine::CodeSlots> Breaks {};
        int Width = 0;
        friend bool operator==(const TCodeKey&, const TCodeKey&) = default;
    };
    TCodeKey CodeLayerKey {};
    bool CodeLayerDrawn = false;
    bool Stale = false; // changed since last composed
    int32_t FShownCycle = 0;
    platform::TRect ChildLink {}; // the offer of the machine a crt made, where drawn
};

// The kills of program `owner`'s machines in the inspector's words, by the program whose
// machines died, its own or another's: "убила: своих 12, №2: 3 · убиты: №2: 1".
std::string KillsText(const game::TBattle& battle, const game::TProfile& profile, int owner);

// Keys both windows share while a battle is paused: → and Shift+→ on, ← and Shift+← back, Home
// to the start. Whether the key was one of them.
bool StepKey(game::TGame& game, int key, platform::TShiftState shift);

} // namespace ternox::ui
