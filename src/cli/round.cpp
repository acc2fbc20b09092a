/*
 * Fights one battle and turns its outcome into a result record, a text line or a JSON line.
 * FightRound resets a working battle from the loaded one and passes it to FightLoaded, which
 * starts it from the seed, gathers the observers asked for, fights, and copies the outcome out
 * with CollectRound. The writers work from that record and not from the fought battle, so the
 * battle can be reset for another round. ForEachInParallel spreads numbered tasks over threads
 * that each hold a battle of their own.
 */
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
    // A draw is stored as winner 0, whatever battle.Winner holds; programs are numbered from 1, so
    // 0 names none.
    result.Winner = battle.IsDraw ? 0 : battle.Winner;
    result.Cycles = battle.Cycles;
    result.Executed = battle.Executed;
    result.Skipped = battle.Repeats.SkippedExecuted();
    result.Processes = battle.Processes;
    // Entries 0 and those above ProgramCount are not written, so a reused record would keep its
    // old numbers there.
    for (int k = 1; k <= battle.ProgramCount; ++k)
        result.MaxGeneration[size_t(k)] = battle.Programs[size_t(k)].MaxGeneration;
}

void TObserverList::Add(game::TTournamentObserver* observer)
{
    if (!observer)
        return;
    All.push_back(observer);
    // Turns() is asked once, here, so an observer must already know whether it wants turns when it
    // is added.
    if (engine::TTurnObserver* turns = observer->Turns())
        TurnsTold.push_back(turns);
}

game::TTournamentObserver* TObserverList::Told()
{
    // A single observer is handed out directly, which spares the list's loop on each call.
    // Otherwise the result points at this list, which must outlive the fight.
    return All.empty() ? nullptr : All.size() == 1 ? All.front() : this;
}

void TObserverList::Started(const game::TBattle& battle)
{
    for (game::TTournamentObserver* observer : All)
        observer->Started(battle);
}

void TObserverList::CycleRan(const game::TBattle& battle, int32_t ran)
{
    for (game::TTournamentObserver* observer : All)
        observer->CycleRan(battle, ran);
}

void TObserverList::Decided(const game::TBattle& battle)
{
    for (game::TTournamentObserver* observer : All)
        observer->Decided(battle);
}

bool TObserverList::EveryCycle() const
{
    // One observer that needs every cycle binds the whole list to it.
    return std::any_of(All.begin(), All.end(), [](auto* o) { return o->EveryCycle(); });
}

void TObserverList::StateSaved()
{
    for (game::TTournamentObserver* observer : All)
        observer->StateSaved();
}

bool TObserverList::SameAsSaved() const
{
    // Here all must agree: a single observer that sees a difference from its saved state makes the
    // list answer false.
    return std::all_of(All.begin(), All.end(), [](auto* o) { return o->SameAsSaved(); });
}

void TObserverList::PeriodsSkipped(uint64_t periods)
{
    for (game::TTournamentObserver* observer : All)
        observer->PeriodsSkipped(periods);
}

bool TObserverList::Stopped() const
{
    return std::any_of(All.begin(), All.end(), [](auto* o) { return o->Stopped(); });
}

void TObserverList::Turn(const engine::TTurnSeen& turn)
{
    for (engine::TTurnObserver* observer : TurnsTold)
        observer->Turn(turn);
}

void FightLoaded(game::TBattle& battle, uint64_t seed, int32_t maxCycles, bool dump,
    TRoundResult& result, game::TTournamentObserver* observer)
{
    game::StartTournament(battle, seed);
    // An unobserved battle, the most common, is fought with no observer at all.
    TDumpObserver dumped(result.Machines);
    // Built only when a profile is wanted. emplace returns the object inside the optional, so the
    // address given to the list stays valid until this function returns.
    std::optional<game::TProfileObserver> profiled;
    TObserverList observers;
    if (dump)
        observers.Add(&dumped);
    if (result.Profile)
        observers.Add(&profiled.emplace(*result.Profile));
    observers.Add(observer);
    game::FightTournament(battle, maxCycles, observers.Told());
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
    // The breakpoint is tested first, because a round stopped by one is neither a draw nor won,
    // and the last branch would name program 0 as its winner.
    if (!result.Break.empty())
        line += "stopped at breakpoint " + result.Break + " after " + std::to_string(result.Cycles)
            + " cycles\n";
    else if (result.Draw)
        line += "draw after " + std::to_string(result.Cycles) + " cycles\n";
    else
        line += std::to_string(result.Winner) + " " + winner + " wins after "
            + std::to_string(result.Cycles) + " cycles\n";
    return dump ? line + DumpText(result.Machines) : line;
}

std::string RoundJson(uint64_t round, const TRoundResult& result, int programs, bool dump)
{
    std::string out = "{\"round\":" + std::to_string(round)
        + ",\"seed\":" + std::to_string(result.Seed) + ",\"result\":\""
        + (!result.Break.empty() ? "break"
                : result.Draw    ? "draw"
                                 : "win")
        + "\",\"winner\":" + std::to_string(result.Draw ? 0 : result.Winner);
    if (!result.Break.empty())
        out += ",\"break\":\"" + result.Break + "\"";
    out += ",\"cycles\":" + std::to_string(result.Cycles);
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
    // Each fetch hands an index to exactly one thread, so a slow task does not hold up the others,
    // but tasks may finish in any order.
    std::atomic<uint64_t> next { 0 };
    auto worker = [&](game::TBattle& battle) {
        for (uint64_t i = next++; i < count; i = next++)
            work(i, battle);
    };
    std::vector<std::thread> threads;
    // Starts at 1 because the calling thread works with battles[0], which must therefore exist.
    // With 8 battles and a count of 3, only two threads are started.
    for (size_t j = 1; j < battles.size() && j < count; ++j)
        threads.emplace_back(worker, std::ref(*battles[j]));
    worker(*battles[0]);
    for (std::thread& thread : threads)
        thread.join();
}

} // namespace ternox::cli
