#pragma once

#include "dump.h"
#include "game/battle.h"
#include "game/profile.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ternox::cli {

// What a round leaves behind: enough to print its line, its JSON object and the totals.
struct TRoundResult {
    uint64_t Seed = 0;
    int Winner = 0;
    bool Draw = false;
    int32_t Cycles = 0;
    uint64_t Executed = 0;
    uint64_t Skipped = 0; // of Executed, those of repeating periods counted and not run
    std::array<int32_t, engine::MaxPrograms + 1> Processes {};
    std::array<int32_t, engine::MaxPrograms + 1> MaxGeneration {};
    TArenaDump Machines; // for --dump: the machines standing when the battle was decided
    // For --profile: set before the fight, filled by it with the round's turns.
    std::shared_ptr<game::TProfile> Profile;
    // For --break: the breakpoint that stopped the round, as "PROGRAM:SLOT", empty if none.
    std::string Break;
};

// Keeps the machines standing on the arena when the battle is decided, for --dump.
class TDumpObserver final : public game::TTournamentObserver {
public:
    explicit TDumpObserver(TArenaDump& out)
        : Out(out)
    {
    }
    void Decided(const game::TBattle& battle) override;
    // The machines at the end are all it reads.
    bool EveryCycle() const override { return false; }

private:
    TArenaDump& Out;
};

// Tells each of several observers in turn, and each of their turn observers of every turn.
class TObserverList final : public game::TTournamentObserver, public engine::TTurnObserver {
public:
    void Add(game::TTournamentObserver* observer); // none when null
    size_t Count() const { return All.size(); }
    // The one observer to tell: null for none, the only one, or the list.
    game::TTournamentObserver* Told();

    void Started(const game::TBattle& battle) override;
    void CycleRan(const game::TBattle& battle, int32_t ran) override;
    void Decided(const game::TBattle& battle) override;
    bool EveryCycle() const override;
    engine::TTurnObserver* Turns() override { return TurnsTold.empty() ? nullptr : this; }
    void StateSaved() override;
    bool SameAsSaved() const override;
    void PeriodsSkipped(uint64_t periods) override;
    bool Stopped() const override;
    void Turn(const engine::TTurnSeen& turn) override;

private:
    std::vector<game::TTournamentObserver*> All;
    std::vector<engine::TTurnObserver*> TurnsTold;
};

// Fills `result` from a decided battle.
void CollectRound(const game::TBattle& battle, uint64_t seed, TRoundResult& result);

// One tournament battle between the programs loaded in `battle`, fought in place from `seed`;
// `observer`, if any, watches it beside the --dump and the profile (when result.Profile is
// set).
void FightLoaded(game::TBattle& battle, uint64_t seed, int32_t maxCycles, bool dump,
    TRoundResult& result, game::TTournamentObserver* observer = nullptr);

// One tournament battle between the loaded programs, in a fresh copy of `loaded`.
void FightRound(const game::TBattle& loaded, game::TBattle& battle, uint64_t seed,
    int32_t maxCycles, bool dump, TRoundResult& result,
    game::TTournamentObserver* observer = nullptr);

// The round's text line: "Round 3 (seed 44): 1 Replicator wins after 55 cycles", and with
// `dump` the arena as it was decided.
std::string RoundText(
    uint64_t round, const TRoundResult& result, const game::TBattle& loaded, bool dump);

// The same line, given the winner's name as shown.
std::string RoundText(
    uint64_t round, const TRoundResult& result, const std::string& winner, bool dump);

// The round's JSON object, one line.
std::string RoundJson(uint64_t round, const TRoundResult& result, int programs, bool dump);

// Calls work(i, battle) for every i in 0..count - 1 on `jobs` threads, each thread with its
// own battle state from `battles` (one per job).
void ForEachInParallel(uint64_t count, std::vector<std::unique_ptr<game::TBattle>>& battles,
    const std::function<void(uint64_t, game::TBattle&)>& work);

} // namespace ternox::cli
