/*
 * Records where a battle should pause and detects when it gets there. BeginCycle clears the last
 * hit and notes the event program's machine count, Turn checks each turn as it is told, and
 * EndCycle tests what shows only once the cycle is over. All three report through Reach, which
 * keeps the first hit of the cycle. The tournament observer at the end chains these calls from one
 * cycle to the next.
 */
#include "breakpoints.h"

#include <algorithm>

namespace ternox::game {

void TBreakpoints::Toggle(int program, int slot)
{
    // Slots and programs count from 1, so index 0 stays unused; numbers out of range are ignored.
    if (program >= 1 && program <= engine::MaxPrograms && slot >= 1 && slot <= engine::CodeSlots)
        Slots[size_t(program)].flip(size_t(slot));
}

bool TBreakpoints::Has(int program, int slot) const
{
    return program >= 1 && program <= engine::MaxPrograms && slot >= 1 && slot <= engine::CodeSlots
        && Slots[size_t(program)].test(size_t(slot));
}

void TBreakpoints::ClearSlots()
{
    Slots = {};
}

// The choice of pausing before or after the slot survives this.
void TBreakpoints::Clear()
{
    Slots = {};
    FEventProgram = 0;
    FEvents = {};
    FHit = {};
}

bool TBreakpoints::AnySlot() const
{
    return std::any_of(Slots.begin(), Slots.end(), [](const auto& slots) { return slots.any(); });
}

bool TBreakpoints::Any() const
{
    // A program chosen with no event flag on counts as nothing to watch.
    return AnySlot() || (FEventProgram != 0 && !(FEvents == TEvents {}));
}

void TBreakpoints::SetEvents(int program, TEvents events)
{
    FEventProgram = program;
    FEvents = events;
}

void TBreakpoints::BeginCycle(const TBattle& battle)
{
    // Turn receives no battle but needs the arena to find a killed machine's owner, so `battle`
    // must outlive the cycle's turns.
    Battle = &battle;
    FHit = {};
    CountBefore = FEventProgram ? battle.Processes[size_t(FEventProgram)] : 0;
}

void TBreakpoints::Reach(int program, int slot, std::string reason, int x, int y)
{
    if (FHit.Reached)
        return; // the first in the cycle is told
    FHit = { true, program, slot, std::move(reason), x, y };
}

void TBreakpoints::Turn(const engine::TTurnSeen& turn)
{
    const int owner = turn.Before.Owner;
    // Checked ahead of the events, so a slot breakpoint wins when one turn meets both.
    if (!FBeforeSlot && Has(owner, turn.Before.IP))
        Reach(owner, turn.Before.IP, std::to_string(owner) + ":" + std::to_string(turn.Before.IP),
            turn.After.x, turn.After.y);
    if (FEventProgram == 0)
        return;
    // The maker is shown, the machine it made is offered.
    if (FEvents.Made && owner == FEventProgram && turn.Effect == engine::TEffect::Create
        && !FHit.Reached) {
        // The guard on Reached above keeps the child's position from being written into an earlier
        // hit.
        Reach(owner, 0, "создана машина", turn.After.x, turn.After.y);
        FHit.ChildX = turn.Target.x;
        FHit.ChildY = turn.Target.y;
    }
    // An emptied cell keeps its record, so its owner is the killed machine's.
    if (FEvents.Killed && turn.Effect == engine::TEffect::Kill && Battle
        && Battle->Arena.Machine(turn.Target.x, turn.Target.y).Owner == FEventProgram)
        Reach(FEventProgram, 0, "убита машина", turn.Target.x, turn.Target.y);
}

bool TBreakpoints::EndCycle(const TBattle& battle)
{
    // A machine whose next turn runs a slot with a breakpoint, the first in scan order.
    if (FBeforeSlot && !FHit.Reached && AnySlot()) {
        for (int y = 1; y <= engine::ArenaSize && !FHit.Reached; ++y)
            for (int x = 1; x <= engine::ArenaSize && !FHit.Reached; ++x) {
                if (battle.Arena.Empty(x, y))
                    continue;
                const engine::TCell cell = battle.Arena(x, y); // the IP of a grouped machine too
                if (Has(cell.Owner, cell.IP)) {
                    Reach(cell.Owner, cell.IP,
                        std::to_string(cell.Owner) + ":" + std::to_string(cell.IP), x, y);
                    FHit.BeforeSlot = true;
                }
            }
    }
    // Only a fall counts: 3 machines down to 1 is a hit, 1 staying at 1 is not.
    if (FEventProgram && FEvents.LastOne && CountBefore > 1
        && battle.Processes[size_t(FEventProgram)] == 1) {
        // The one machine left is the one to show.
        for (int y = 1; y <= engine::ArenaSize && !FHit.Reached; ++y)
            for (int x = 1; x <= engine::ArenaSize && !FHit.Reached; ++x)
                if (!battle.Arena.Empty(x, y) && battle.Arena.Machine(x, y).Owner == FEventProgram)
                    Reach(FEventProgram, 0, "осталась одна машина", x, y);
    }
    return FHit.Reached;
}

void TBreakObserver::CycleRan(const TBattle& battle, int32_t)
{
    // After a hit no new cycle is begun, since BeginCycle would wipe the hit before Stopped reads
    // it.
    if (!Breaks.EndCycle(battle))
        Breaks.BeginCycle(battle);
}

} // namespace ternox::game
