/*
 * Adapts the hill's plain types to the runner, the assembler and the game, mostly by forwarding a
 * call and moving its result into the hill's own structures. The real work here is FightPairings,
 * which flattens all pairings into one run of numbered tasks and folds the results back into a
 * score for each plan. RankOrder and SharedRanks belong together: the first gives the order, the
 * second walks it to find ties.
 */
#include "runner_link.h"

#include "cli/batch.h"
#include "cli/hill.h"
#include "cli/round.h"
#include "game/battle.h"
#include "game/display_text.h"
#include "game/seed.h"
#include "tool/json.h"
#include "tool/output.h"

#include <algorithm>
#include <memory>

namespace ternox::hill {

namespace {

// A program file's bytes beyond this are refused: a program is a name line and 100 short
// lines, so only a wrong file is this big.
constexpr size_t MostBytes = 1 << 20;

} // namespace

engine::TProgramText ParseText(std::string_view bytes)
{
    engine::TMemorySource source(bytes);
    return engine::ReadProgram(source);
}

std::string ShownName(std::string_view bytes)
{
    return game::DisplayName(ParseText(bytes).Name);
}

TReadProgram ReadProgramFile(const std::string& path)
{
    std::string bytes;
    try {
        // Only the reading is inside the try, so the path is put before a reading error alone;
        // errors from loading or assembling pass through unchanged.
        bytes = assembler::ReadFileBytes(path, MostBytes);
    } catch (const engine::TInOutError& error) {
        throw engine::TInOutError(ShownText(path) + ": " + error.what());
    }
    return ReadProgramBytes(path, std::move(bytes));
}

TReadProgram ReadProgramBytes(const std::string& path, std::string bytes)
{
    assembler::TLoadedProgram loaded = assembler::LoadProgramBytes(path, std::move(bytes));
    TReadProgram read;
    read.Program = std::move(loaded.ProgramBytes);
    // Source stays without a value for a plain program file, which is how a caller tells the two
    // kinds apart.
    if (loaded.FromSource)
        read.Source = std::move(loaded.Source);
    read.Warnings = std::move(loaded.Warnings);
    return read;
}

std::string DiagnosticText(const std::string& path, const assembler::TDiagnostic& diagnostic)
{
    return assembler::FormatDiagnostic(path, diagnostic);
}

std::vector<TPairingScore> FightPairings(const std::vector<engine::TProgramText>& programs,
    const std::vector<TPairingPlan>& plans, uint64_t rounds, int32_t maxCycles, unsigned jobs,
    std::FILE* progress)
{
    // Battles are numbered pairing by pairing, round by round, and fought by the runner's
    // batch loop on `jobs` threads.
    cli::TOptions options;
    options.Jobs = jobs;
    options.Rounds = rounds;
    options.MaxCycles = maxCycles;
    cli::TBatchRunner runner(options, progress);
    // Every task resets its battle from this one untouched battle, so nothing of an earlier fight
    // on the same thread carries over.
    const auto fresh = std::make_unique<game::TBattle>();
    std::vector<TPairingScore> scores(plans.size());
    runner.Run(
        plans.size() * rounds,
        [&](uint64_t task, game::TBattle& battle, cli::TRoundResult& result) {
            // With 100 rounds, task 250 is plan 250 / 100 = 2 and round offset 50, fought from
            // Seed + 50. The seed depends on the task number alone, not on the thread.
            const TPairingPlan& plan = plans[size_t(task / rounds)];
            game::ResetBattle(battle, *fresh);
            // The order of the two loads decides the slots: First must go in before Second, since
            // a Winner of 1 is counted for First below.
            engine::LoadProgram(battle, programs[plan.First]);
            engine::LoadProgram(battle, programs[plan.Second]);
            cli::FightLoaded(battle, plan.Seed + task % rounds, maxCycles, false, result);
        },
        [&](uint64_t first, const std::vector<cli::TRoundResult>& results) {
            for (size_t i = 0; i < results.size(); ++i) {
                // Result i belongs to task first + i, so one batch may span several pairings. The
                // counters are raised without a lock, so this callback must not run twice at once.
                TPairingScore& score = scores[size_t((first + i) / rounds)];
                const cli::TRoundResult& result = results[i];
                ++(result.Draw               ? score.Draws
                        : result.Winner == 1 ? score.FirstWins
                                             : score.SecondWins);
            }
        });
    return scores;
}

std::vector<size_t> RankOrder(const std::vector<TRecord>& records)
{
    std::vector<cli::TStanding> standings;
    // Copied in the given order, so that the indices returned by the ranking also index records.
    for (const TRecord& record : records)
        standings.push_back({ {}, record.Wins, record.Draws, record.Losses });
    return cli::Ranking(standings);
}

std::vector<size_t> SharedRanks(
    const std::vector<TRecord>& records, const std::vector<size_t>& order)
{
    std::vector<size_t> ranks(order.size());
    for (size_t place = 0; place < order.size(); ++place) {
        // Only the place before is compared, so order must come from RankOrder, which puts ties
        // side by side. Places scoring 9, 7, 7 and 4, the middle two with equal wins, get ranks 1,
        // 2, 2 and 4. The result is indexed by place, not by record.
        const TRecord& record = records[order[place]];
        const bool tied = place > 0 && record.Score() == records[order[place - 1]].Score()
            && record.Wins == records[order[place - 1]].Wins;
        ranks[place] = tied ? ranks[place - 1] : place + 1;
    }
    return ranks;
}

uint64_t SeedFromClock()
{
    return game::ClockSeed();
}

std::string ShownText(std::string_view bytes)
{
    return game::DisplayText(bytes, false);
}

std::string Pad(const std::string& text, size_t width, bool right)
{
    return tool::Pad(text, width, right);
}

std::string Fixed(double value)
{
    return tool::Fixed(value);
}

void Write(std::FILE* out, const std::string& text)
{
    tool::Write(out, text);
}

} // namespace ternox::hill
