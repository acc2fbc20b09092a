#include "round.h"

#include "game/display_text.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

namespace ternox::cli {

void TDumpObserver::Decided(const game::TBattle& battle)
{
    Out = DumpArena(battle);
}

void CollectRound(const game::TBattle& battle, uint64_t seed, TRoundResult& result)
{
    result.Seed = seed;
    result.Draw = battle.IsDraw;
    result.Winner = battle.IsDraw ? 0 : battle.Winner;
    result.Cycles = battle.Cycles;
    result.Executed = battle.Executed;
    result.Skipped = battle.Repeats.SkippedExecuted();
    result.Processes = battle.Processes;
    for (int k = 1; k <= battle.ProgramCount; ++k)
        result.MaxGeneration[size_t(k)] = battle.Programs[size_t(k)].MaxGeneration;
}

namespace {

// Tells each of several observers in turn, and each of their turn observers of every turn.
class TObservers final : public game::TTournamentObserver, public engine::TTurnObserver {
public:
    void Add(game::TTournamentObserver& observer)
    {
        All.push_back(&observer);
        if (engine::TTurnObserver* turns = observer.Turns())
            TurnsTold.push_back(turns);
    }
    size_t Count() const { return All.size(); }
    game::TTournamentObserver& Only() { return *All.front(); }

    void Started(const game::TBattle& battle) override
    {
        for (game::TTournamentObserver* observer : All)
            observer->Started(battle);
    }
    void CycleRan(const game::TBattle& battle, int32_t ran) override
    {
        for (game::TTournamentObserver* observer : All)
            observer->CycleRan(battle, ran);
    }
    void Decided(const game::TBattle& battle) override
    {
        for (game::TTournamentObserver* observer : All)
            observer->Decided(battle);
    }
    bool EveryCycle() const override
    {
        return std::any_of(All.begin(), All.end(), [](auto* o) { return o->EveryCycle(); });
    }
    engine::TTurnObserver* Turns() override { return TurnsTold.empty() ? nullptr : this; }
    void StateSaved() override
    {
        for (game::TTournamentObserver* observer : All)
            observer->StateSaved();
    }
    void PeriodsSkipped(uint64_t periods) override
    {
        for (game::TTournamentObserver* observer : All)
            observer->PeriodsSkipped(periods);
    }
    bool Stopped() const override
    {
        return std::any_of(All.begin(), All.end(), [](auto* o) { return o->Stopped(); });
    }
    void Turn(const engine::TTurnSeen& turn) override
    {
        for (engine::TTurnObserver* observer : TurnsTold)
            observer->Turn(turn);
    }

private:
    std::vector<game::TTournamentObserver*> All;
    std::vector<engine::TTurnObserver*> TurnsTold;
};

} // namespace

void FightLoaded(game::TBattle& battle, uint64_t seed, int32_t maxCycles, bool dump,
    TRoundResult& result, game::TTournamentObserver* observer)
{
    game::StartTournament(battle, seed);
    // An unobserved battle, the most common, is fought with no observer at all.
    TDumpObserver dumped(result.Machines);
    std::optional<game::TProfileObserver> profiled;
    TObservers observers;
    if (dump)
        observers.Add(dumped);
    if (result.Profile)
        observers.Add(profiled.emplace(*result.Profile));
    if (observer)
        observers.Add(*observer);
    game::TTournamentObserver* told = observers.Count() == 0 ? nullptr
        : observers.Count() == 1                             ? &observers.Only()
                                                             : &observers;
    game::FightTournament(battle, maxCycles, told);
    CollectRound(battle, seed, result);
}

void FightRound(const game::TBattle& loaded, game::TBattle& battle, uint64_t seed,
    int32_t maxCycles, bool dump, TRoundResult& result, game::TTournamentObserver* observer)
{
    game::ResetBattle(battle, loaded); // a fresh start, without copying a whole arena
    FightLoaded(battle, seed, maxCycles, dump, result, observer);
}

std::string RoundText(
    uint64_t round, const TRoundResult& result, const game::TBattle& loaded, bool dump)
{
    return RoundText(round, result,
        result.Draw ? std::string()
                    : game::DisplayName(loaded.Programs[size_t(result.Winner)].Name),
        dump);
}

std::string RoundText(
    uint64_t round, const TRoundResult& result, const std::string& winner, bool dump)
{
    std::string line
        = "Round " + std::to_string(round) + " (seed " + std::to_string(result.Seed) + "): ";
    if (result.Draw)
        line += "draw after " + std::to_string(result.Cycles) + " cycles\n";
    else
        line += std::to_string(result.Winner) + " " + winner + " wins after "
            + std::to_string(result.Cycles) + " cycles\n";
    return dump ? line + DumpText(result.Machines) : line;
}

std::string RoundJson(uint64_t round, const TRoundResult& result, int programs, bool dump)
{
    std::string out = "{\"round\":" + std::to_string(round) + ",\"seed\":"
        + std::to_string(result.Seed) + ",\"result\":\"" + (result.Draw ? "draw" : "win")
        + "\",\"winner\":" + std::to_string(result.Draw ? 0 : result.Winner)
        + ",\"cycles\":" + std::to_string(result.Cycles);
    auto array = [&](const char* key, const auto& values) {
        out += std::string(",\"") + key + "\":[";
        for (int k = 1; k <= programs; ++k) {
            if (k > 1)
                out += ',';
            out += std::to_string(values[size_t(k)]);
        }
        out += ']';
    };
    array("processes", result.Processes);
    array("max_generation", result.MaxGeneration);
    if (dump)
        out += ",\"machines\":" + DumpJson(result.Machines);
    return out + "}\n";
}

void ForEachInParallel(uint64_t count, std::vector<std::unique_ptr<game::TBattle>>& battles,
    const std::function<void(uint64_t, game::TBattle&)>& work)
{
    std::atomic<uint64_t> next { 0 };
    auto worker = [&](game::TBattle& battle) {
        for (uint64_t i = next++; i < count; i = next++)
            work(i, battle);
    };
    std::vector<std::thread> threads;
    for (size_t j = 1; j < battles.size() && j < count; ++j)
        threads.emplace_back(worker, std::ref(*battles[j]));
    worker(*battles[0]);
    for (std::thread& thread : threads)
        thread.join();
}

} // namespace ternox::cli
