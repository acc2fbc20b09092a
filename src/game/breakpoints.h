#pragma once

#include "battle.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <string>

namespace ternox::game {

// Where a battle is to pause: at slots of the programs, and at events of one program. A
// breakpoint on a slot is reached in a cycle in which any machine of its program takes a turn
// at that slot; the battle pauses at the end of that cycle, after the slot has run. Stopping
// before the slot runs instead, the battle pauses at the end of a cycle after which a machine
// of the program stands with its IP at the slot: its next turn runs it. It watches the turns
// of the observed cycle and tells what it met first.
class TBreakpoints final : public engine::TTurnObserver {
public:
    // The events that pause the battle, of the program EventProgram().
    struct TEvents {
        bool Killed = false; // a machine of the program is killed
        bool Made = false; // a machine of the program makes one by crt
        bool LastOne = false; // the program's count of machines falls to one
        friend bool operator==(const TEvents&, const TEvents&) = default;
    };
    // What stopped the battle: the machine, where it stands at the end of its turn.
    struct THit {
        bool Reached = false;
        int Program = 0;
        int Slot = 0; // the slot of a breakpoint, 0 for an event
        std::string Reason; // "1:5", "убита машина", ...
        int X = 0;
        int Y = 0;
        bool BeforeSlot = false; // the slot is yet to run
        int ChildX = 0; // the machine made, for "создана машина"; 0 for other reasons
        int ChildY = 0;
    };

    void Toggle(int program, int slot);
    bool Has(int program, int slot) const;
    void ClearSlots();
    // No breakpoint and no event: the programs they belong to are gone.
    void Clear();
    // Whether the slots' breakpoints pause before their slot runs rather than after.
    bool BeforeSlot() const { return FBeforeSlot; }
    void SetBeforeSlot(bool before) { FBeforeSlot = before; }
    // Whether any breakpoint or event is set: otherwise there is nothing to watch for.
    bool Any() const;

    void SetEvents(int program, TEvents events);
    int EventProgram() const { return FEventProgram; }
    const TEvents& Events() const { return FEvents; }

    // A cycle begins in `battle`; its turns are told to Turn.
    void BeginCycle(const TBattle& battle);
    void Turn(const engine::TTurnSeen& turn) override;
    // The cycle is over: whether something stopped it (Hit says what).
    bool EndCycle(const TBattle& battle);
    const THit& Hit() const { return FHit; }

private:
    void Reach(int program, int slot, std::string reason, int x, int y);
    bool AnySlot() const;

    std::array<std::bitset<engine::CodeSlots + 1>, engine::MaxPrograms + 1> Slots {};
    int FEventProgram = 0;
    TEvents FEvents;
    bool FBeforeSlot = false;
    int32_t CountBefore = 0; // the event program's machines as the cycle began
    const TBattle* Battle = nullptr;
    THit FHit;
};

// Stops a tournament battle at the end of the first cycle that reaches a breakpoint, for the
// runner's --break.
class TBreakObserver final : public TTournamentObserver {
public:
    explicit TBreakObserver(TBreakpoints& breakpoints)
        : Breaks(breakpoints)
    {
    }
    void Started(const TBattle& battle) override { Breaks.BeginCycle(battle); }
    void CycleRan(const TBattle& battle, int32_t) override;
    engine::TTurnObserver* Turns() override { return &Breaks; }
    // A repeating battle may be finished early: a slot reached in a period has been reached in
    // the first period, which ran.
    bool EveryCycle() const override { return false; }
    bool Stopped() const override { return Breaks.Hit().Reached; }

private:
    TBreakpoints& Breaks;
};

} // namespace ternox::game
