#pragma once

#include "battle.h"

#include <array>
#include <cstdint>

namespace ternox::game {

// Where one program's machines spent their turns, and what the turns did.
struct TProgramProfile {
    // Turns taken at each IP, as it stood before the turn: slots 1..100, and the IPs outside
    // them, where a machine stands still and still takes its turn.
    std::array<uint64_t, 256> Turns {};
    uint64_t Moves = 0; // mov into a free cell
    uint64_t Kills = 0; // machines killed by this program's kll, its own included
    uint64_t Killed = 0; // this program's machines killed, by anyone
    uint64_t Made = 0; // machines made by crt
    uint64_t NoRoom = 0; // crt that found no room in front

    // Every turn taken: the program's machine instructions run.
    uint64_t TotalTurns() const;
    void Add(const TProgramProfile& other, uint64_t times = 1);
    void Subtract(const TProgramProfile& other);
    friend bool operator==(const TProgramProfile&, const TProgramProfile&) = default;
};

// The profile of a battle, or of many: a program's row per program slot 1..15.
struct TProfile {
    std::array<TProgramProfile, engine::MaxPrograms + 1> Programs {};
    // Adds the turn to the rows of the machines it concerns; `state` is the battle just after
    // the turn, in which a killed machine's cell still keeps its owner.
    void Count(const engine::TTurnSeen& turn, const engine::TState& state);
    void Add(const TProfile& other);
    friend bool operator==(const TProfile&, const TProfile&) = default;
};

// Keeps the profile of tournament battles as the tournament fights them: it has the loop run
// the observed cycle, and when the battle is found to repeat, counts the periods the loop skips
// as the turns of one period, so the counts stay exact.
class TProfileObserver : public TTournamentObserver, public engine::TTurnObserver {
public:
    explicit TProfileObserver(TProfile& profile)
        : Out(profile)
    {
    }

    void Started(const TBattle& battle) override { Battle = &battle; }
    engine::TTurnObserver* Turns() override { return this; }
    void StateSaved() override { Saved = Out; }
    void PeriodsSkipped(uint64_t periods) override;
    bool EveryCycle() const override { return false; }
    void Turn(const engine::TTurnSeen& turn) override { Out.Count(turn, *Battle); }

private:
    TProfile& Out;
    TProfile Saved; // the counts when the repeat watch last saved the battle
    const TBattle* Battle = nullptr;
};

} // namespace ternox::game
