#pragma once

#include "battle.h"

#include <array>
#include <cstdint>
#include <memory>

namespace ternox::game {

// Where one program's machines spent their turns, and what the turns did.
struct TProgramProfile {
    // Turns taken at each IP, as it stood before the turn: slots 1..100, and the IPs outside
    // them, where a machine stands still and still takes its turn.
    std::array<uint64_t, 256> Turns {};
    // Turns taken by the code they ran: at s (1..100), the turns that any machine of the
    // program took at a copy of the program's slot s, wherever a crt put that copy; at 0, the
    // turns at code that is no copy of the program's slots (a cell's leftover code, a slot
    // copied from outside 1..100, an IP outside them).
    std::array<uint64_t, engine::CodeSlots + 1> CodeTurns {};
    // Machines killed by this program's kll, by the program they belonged to (its own
    // included), and this program's machines killed, by the program that killed them.
    std::array<uint64_t, engine::MaxPrograms + 1> KillsOf {};
    std::array<uint64_t, engine::MaxPrograms + 1> KilledBy {};
    // Turns taken in each cell, in scan order: where the program's machines went.
    std::array<uint64_t, engine::CellCount> Visits {};
    uint64_t Moves = 0; // mov into a free cell
    uint64_t Made = 0; // machines made by crt
    uint64_t NoRoom = 0; // crt that found no room in front

    // Every turn taken: the program's machine instructions run.
    uint64_t TotalTurns() const;
    uint64_t Kills() const; // machines killed by this program's kll, its own included
    uint64_t Killed() const; // this program's machines killed, by anyone
    void Add(const TProgramProfile& other, uint64_t times = 1);
    void Subtract(const TProgramProfile& other);
    friend bool operator==(const TProgramProfile&, const TProgramProfile&) = default;
};

// The profile of a battle, or of many: a program's row per program slot 1..15.
struct TProfile {
    std::array<TProgramProfile, engine::MaxPrograms + 1> Programs {};
    void Add(const TProfile& other);
    friend bool operator==(const TProfile&, const TProfile&) = default;
};

// Which slot of which program each slot of each cell's code is a copy of, as moves carry the
// code and crt copies it, so that a turn is counted by the code it ran as well as by its IP.
class TCodeOrigins {
public:
    // The origin of one slot: its program (0 for none) and slot 1..100.
    struct TOrigin {
        uint8_t Program = 0;
        uint8_t Slot = 0;
        friend bool operator==(const TOrigin&, const TOrigin&) = default;
    };
    using TCellOrigins = std::array<TOrigin, engine::CodeSlots + 1>; // slots 1..100

    // The battle as seeded: each machine's code is its program's own; the code the empty
    // cells keep from before is no copy of any.
    void Seeded(const engine::TState& state);
    // Follows the code of the cell the turn changed: a move takes the machine's, a crt copies
    // the slots it copies.
    void Follow(const engine::TTurnSeen& turn);
    TOrigin Of(int x, int y, int slot) const
    {
        return slot >= 1 && slot <= engine::CodeSlots
            ? Cells[engine::TArena::Index(x, y)][size_t(slot)]
            : TOrigin {};
    }
    const TCellOrigins& Cell(size_t index) const { return Cells[index]; }
    TCellOrigins& Cell(size_t index) { return Cells[index]; }
    friend bool operator==(const TCodeOrigins&, const TCodeOrigins&) = default;

private:
    std::array<TCellOrigins, engine::CellCount> Cells {};
};

// Counts the turns of a battle into a profile: started on the battle as seeded, then told of
// every turn with the battle just after it, in which a killed machine's cell still keeps its
// owner.
class TProfileCounter {
public:
    explicit TProfileCounter(TProfile& profile)
        : Out(profile)
    {
    }
    void Started(const engine::TState& state) { FOrigins.Seeded(state); }
    void Count(const engine::TTurnSeen& turn, const engine::TState& state);
    TProfile& Profile() { return Out; }
    const TProfile& Profile() const { return Out; }
    const TCodeOrigins& Origins() const { return FOrigins; }
    TCodeOrigins& Origins() { return FOrigins; }

private:
    TProfile& Out;
    TCodeOrigins FOrigins;
};

// Keeps the profile of tournament battles as the tournament fights them: it has the loop run
// the observed cycle, and when the battle is found to repeat, counts the periods the loop skips
// as the turns of one period, so the counts stay exact. A repeat is taken only when the code's
// origins are back too, so that the counts by code also come round with the period.
class TProfileObserver : public TTournamentObserver, public engine::TTurnObserver {
public:
    explicit TProfileObserver(TProfile& profile)
        : FCounter(profile)
    {
    }
    TProfileCounter& Counter() { return FCounter; }

    void Started(const TBattle& battle) override
    {
        Battle = &battle;
        FCounter.Started(battle);
    }
    engine::TTurnObserver* Turns() override { return this; }
    void StateSaved() override;
    bool SameAsSaved() const override
    {
        return SavedOrigins && FCounter.Origins() == *SavedOrigins;
    }
    void PeriodsSkipped(uint64_t periods) override;
    bool EveryCycle() const override { return false; }
    void Turn(const engine::TTurnSeen& turn) override { FCounter.Count(turn, *Battle); }

private:
    TProfileCounter FCounter;
    // The counts and the code's origins when the repeat watch last saved the battle.
    std::unique_ptr<TProfile> Saved;
    std::unique_ptr<TCodeOrigins> SavedOrigins;
    const TBattle* Battle = nullptr;
};

} // namespace ternox::game
