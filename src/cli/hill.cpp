/*
 * Runs tournaments, either pair by pair or with all programs in one battle, and ranks the programs
 * by score. RunHill and RunMelee take the same path: read the files, write a heading or a shard
 * header, let TBatchRunner fight the numbered battles, then write the ending. The fight callbacks
 * run on job threads and write only to their own battle and result. The report callbacks run on
 * the calling thread in battle order, so the totals they keep need no lock.
 */
#include "hill.h"

#include "batch.h"
#include "game/display_text.h"
#include "game/seed.h"
#include "profile_report.h"
#include "report.h"
#include "round.h"
#include "shard.h"
#include "tool/json.h"
#include "tool/output.h"

#include <algorithm>
#include <memory>

namespace ternox::cli {

// Returns indexes into `standings`, best first, and leaves the standings where they are, because
// the callers' other tables use the same indexes. More wins decide between equal scores; the
// stable sort keeps programs equal in both in the order they were given.
std::vector<size_t> Ranking(const std::vector<TStanding>& standings)
{
    std::vector<size_t> order(standings.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (standings[a].Score() != standings[b].Score())
            return standings[a].Score() > standings[b].Score();
        return standings[a].Wins > standings[b].Wins;
    });
    return order;
}

std::string RankingTable(const std::vector<TStanding>& standings)
{
    std::string table = tool::Pad("Rank", 4, true) + tool::Pad("#", 5, true) + "  "
        + tool::Pad("Program", 12) + tool::Pad("Score", 8, true) + tool::Pad("Wins", 8, true)
        + tool::Pad("Draws", 8, true) + tool::Pad("Losses", 8, true) + tool::Pad("Score %", 9, true)
        + "\n";
    const std::vector<size_t> order = Ranking(standings);
    // Kept from one place to the next, so tied programs repeat it and the next one skips ahead: if
    // the second and third of four tie, the ranks are 1, 2, 2, 4.
    size_t rank = 0;
    for (size_t place = 0; place < order.size(); ++place) {
        const TStanding& standing = standings[order[place]];
        // Programs with the same score and wins share a rank.
        if (place == 0 || standing.Score() != standings[order[place - 1]].Score()
            || standing.Wins != standings[order[place - 1]].Wins)
            rank = place + 1;
        const uint64_t battles = standing.Wins + standing.Draws + standing.Losses;
        // The share of the most a program could score, at three points a battle: a score of 7 from
        // 4 battles is 100 * 7 / 12, about 58.3. With no battles it is 0 instead of a division by
        // zero.
        const double perCent
            = battles ? 100.0 * double(standing.Score()) / double(3 * battles) : 0.0;
        table += tool::Pad(std::to_string(rank), 4, true)
            + tool::Pad(std::to_string(order[place] + 1), 5, true) + "  "
            + tool::Pad(standing.Name, 12) + tool::Pad(std::to_string(standing.Score()), 8, true)
            + tool::Pad(std::to_string(standing.Wins), 8, true)
            + tool::Pad(std::to_string(standing.Draws), 8, true)
            + tool::Pad(std::to_string(standing.Losses), 8, true)
            + tool::Pad(tool::Fixed(perCent), 9, true) + "\n";
    }
    return table;
}

int RunHill(const TOptions& options, std::FILE* out, std::FILE* err)
{
    // 1. Read every file once; a pairing loads its two programs into a fresh table.
    std::vector<TSourceLines> lines; // for the profile
    const std::vector<engine::TProgramText> texts
        = ReadProgramFiles(options.Files, options.Quiet ? nullptr : err, &lines);
    std::vector<TStanding> standings;
    // Standings, texts, source lines and the pairings' members all use the same index, the file's
    // place on the command line from 0.
    for (const engine::TProgramText& text : texts)
        standings.push_back({ game::DisplayName(text.Name) });
    const std::vector<std::pair<size_t, size_t>> pairings
        = HillPairings(texts.size(), options.Gauntlet);
    const uint64_t firstSeed = game::TSeedSource(options.Seed).First();
    const uint64_t rounds = options.Rounds;
    // Dividing tests the limit without forming the product, which would wrap around. It needs at
    // least one pairing; the task arithmetic below likewise needs at least one round.
    if (rounds > UINT64_MAX / pairings.size())
        throw TUsageError("a hill of " + std::to_string(pairings.size()) + " pairings of "
            + std::to_string(rounds) + " rounds has too many battles to count");
    const uint64_t total = pairings.size() * rounds;
    // A shard fights battles First to End - 1 and writes each pairing's part of them.
    const TShardRange range
        = options.Shard ? ShardRange(total, *options.Shard) : TShardRange { 0, total };
    if (options.Shard) {
        std::vector<std::string> names;
        for (const TStanding& standing : standings)
            names.push_back(standing.Name);
        tool::Write(out,
            ShardHeaderLine(
                ShardHeaderOf(options.Gauntlet ? TShardedRun::Gauntlet : TShardedRun::Hill, options,
                    names, total, *options.Shard)));
    } else if (!options.Json) {
        tool::Write(out,
            options.Gauntlet
                ? GauntletHeading(standings.front().Name, pairings.size(), rounds, firstSeed)
                : HillHeading(texts.size(), pairings.size(), rounds, firstSeed));
    }

    // 2. Battles are numbered pairing by pairing, round by round; round r of every pairing
    // uses seed S + r - 1, so a pairing fights exactly as an ordinary run of its two files.
    const auto fresh = std::make_unique<game::TBattle>();
    // Empty without --profile, which leaves the kill tables and the profiled programs below empty
    // too.
    std::vector<game::TProgramProfile> profiles(options.Profile ? texts.size() : 0);
    // The kills of each program by the run's program number, as a battle has only two.
    std::vector<std::vector<uint64_t>> killsOf(
        profiles.size(), std::vector<uint64_t>(texts.size() + 1));
    // Rows count programs from 0 but columns use the run's program numbers from 1, so column 0
    // stays zero: three files make three rows of four.
    std::vector<std::vector<uint64_t>> killedBy = killsOf;
    TPairingPart part; // Result: wins of the first and second program, draws
    // A shard can begin inside a pairing: with 100 rounds a pairing and First 250, it starts at
    // round 51 of pairing 3.
    part.FirstRound = range.First % rounds + 1;
    TBatchRunner runner(options, err);
    runner.Run(
        range.First, range.End,
        [&](uint64_t task, game::TBattle& battle, TRoundResult& result) {
            const auto [a, b] = pairings[size_t(task / rounds)];
            // The job's battle still holds its last task, so it is reset before the two programs
            // are loaded. `fresh` is shared by the jobs and only read.
            game::ResetBattle(battle, *fresh);
            engine::LoadProgram(battle, texts[a]);
            engine::LoadProgram(battle, texts[b]);
            // Each result gets a profile of its own, so jobs never count into the same one; the
            // report callback adds them up.
            if (options.Profile)
                result.Profile = std::make_shared<game::TProfile>();
            FightLoaded(battle, firstSeed + task % rounds, options.MaxCycles, false, result);
        },
        [&](uint64_t first, const std::vector<TRoundResult>& results) {
            // 3. Totals, and a JSON object for each pairing whose rounds are all in; a shard
            // writes the part of a pairing it holds when the pairing or the shard ends.
            std::string text;
            // A pairing's rounds may be spread over several calls, so `part` lives outside the
            // callback and carries the unfinished pairing from one call to the next.
            for (size_t i = 0; i < results.size(); ++i) {
                const uint64_t task = first + i;
                const TRoundResult& result = results[i];
                // Winner 1 counts at index 0, winner 2 at index 1 and a draw at index 2.
                part.Result[result.Draw ? 2 : size_t(result.Winner - 1)]++;
                ++part.Rounds;
                part.Cycles += uint64_t(result.Cycles);
                part.Executed += result.Executed;
                if (result.Profile) {
                    // Slot 1 of the pairing's battle is its first program, slot 2 its second.
                    // Its kills are by those slots: they become the run's program numbers.
                    const auto [a, b] = pairings[size_t(task / rounds)];
                    // Index 0 is a filler so that slots 1 and 2 index directly. For the pairing of
                    // programs 0 and 2, slot 2's kills of slot 1 go to killsOf[2][1].
                    const size_t numbers[] = { 0, a, b };
                    for (const size_t slot : { 1, 2 }) {
                        const game::TProgramProfile& fought = result.Profile->Programs[slot];
                        profiles[numbers[slot]].Add(fought);
                        for (const size_t other : { 1, 2 }) {
                            killsOf[numbers[slot]][numbers[other] + 1] += fought.KillsOf[other];
                            killedBy[numbers[slot]][numbers[other] + 1] += fought.KilledBy[other];
                        }
                    }
                }
                // Goes on unless this battle ends its pairing or the range. With 100 rounds, task
                // 99 ends pairing 1, and a shard whose End is 250 closes pairing 3 after its round
                // 50.
                if ((task + 1) % rounds != 0 && task + 1 != range.End)
                    continue;
                part.Pairing = task / rounds + 1;
                const auto [a, b] = pairings[size_t(task / rounds)];
                // A shard's standings keep only their names, since its counts go out in the
                // pairing lines. Without a shard the range is the whole run, so the part tallied
                // here has every round of the pairing.
                if (options.Shard) {
                    text += ShardPairingLine(part);
                } else {
                    TallyPairing(standings[a], standings[b], part.Result);
                    if (options.Json)
                        text += PairingJson(part.Pairing, a, b, standings, rounds, part.Result);
                }
                // Only the first part of a range can start midway; each later one starts at round
                // 1 with its counts cleared.
                part = {};
                part.FirstRound = 1;
            }
            tool::Write(out, text);
        });

    // 4. The ranking, or the end of a shard, which carries its share's profile to the merge.
    std::vector<TProfiledProgram> profiled(profiles.size());
    for (size_t p = 0; p < profiles.size(); ++p) {
        profiled[p].Number = int(p + 1);
        profiled[p].Name = standings[p].Name;
        profiled[p].Code = texts[p].Code;
        profiled[p].Counts = profiles[p];
        profiled[p].KillsOf = killsOf[p];
        profiled[p].KilledBy = killedBy[p];
        profiled[p].Lines = lines[p];
    }
    tool::Write(out,
        RunEnding(options, range.End - range.First,
            options.Gauntlet ? GauntletSummary(options.Json, rounds, firstSeed, standings)
                             : HillSummary(options.Json, rounds, firstSeed, standings),
            profiled));
    tool::Flush(out);
    // A failure in a fight or a report leaves Run as an exception, so the exit code here tells
    // only whether the stats line was written.
    return runner.ReportStats();
}

// Fights every round with all the programs together. They are loaded once into `loaded`, which all
// the jobs and the report callback use at the same time, so it must not change until Run returns.
int RunMelee(const TOptions& options, std::FILE* out, std::FILE* err)
{
    auto loaded = std::make_unique<game::TBattle>();
    std::vector<TSourceLines> lines; // for the profile
    LoadProgramFiles(*loaded, options.Files, options.Quiet ? nullptr : err, &lines);
    std::vector<TStanding> standings;
    // The battle numbers its programs from 1 and the standings count from 0, so program k is
    // standings[k - 1].
    for (int k = 1; k <= loaded->ProgramCount; ++k)
        standings.push_back({ game::DisplayName(loaded->Programs[size_t(k)].Name) });
    const int programs = loaded->ProgramCount;
    const uint64_t firstSeed = game::TSeedSource(options.Seed).First();
    // A shard fights rounds First + 1 to End and writes them as JSON Lines for a merge.
    const TShardRange range = options.Shard ? ShardRange(options.Rounds, *options.Shard)
                                            : TShardRange { 0, options.Rounds };
    if (options.Shard) {
        std::vector<std::string> names;
        for (const TStanding& standing : standings)
            names.push_back(standing.Name);
        tool::Write(out,
            ShardHeaderLine(
                ShardHeaderOf(TShardedRun::Melee, options, names, options.Rounds, *options.Shard)));
    } else if (!options.Json) {
        tool::Write(out, SeedLine(firstSeed));
    }

    auto profile = std::make_unique<game::TProfile>();
    TBatchRunner runner(options, err);
    runner.Run(
        range.First, range.End,
        [&](uint64_t task, game::TBattle& battle, TRoundResult& result) {
            if (options.Profile)
                result.Profile = std::make_shared<game::TProfile>();
            // Tasks keep their numbers from the whole run, in a shard too, so task 4 is round 5
            // and uses the first seed plus 4 whichever process fights it.
            FightRound(*loaded, battle, firstSeed + task, options.MaxCycles, options.Dump, result);
        },
        [&](uint64_t first, const std::vector<TRoundResult>& results) {
            std::string text;
            for (size_t i = 0; i < results.size(); ++i) {
                const TRoundResult& result = results[i];
                const uint64_t round = first + i + 1;
                // A shard's lines take precedence over --json.
                text += options.Shard ? ShardRoundLine(round, result, programs, options.Dump)
                    : options.Json    ? RoundJson(round, result, programs, options.Dump)
                                      : RoundText(round, result, *loaded, options.Dump);
                TallyMelee(result, standings);
                if (result.Profile)
                    profile->Add(*result.Profile);
            }
            tool::Write(out, text);
        });

    std::vector<TProfiledProgram> profiled;
    if (options.Profile)
        profiled = ProfiledPrograms(*loaded, *profile, lines);
    // The count of battles is this process's share, while the summary is given the rounds of the
    // whole run.
    tool::Write(out,
        RunEnding(options, range.End - range.First,
            MeleeSummary(options.Json, options.Rounds, firstSeed, standings), profiled));
    tool::Flush(out);
    return runner.ReportStats();
}

} // namespace ternox::cli
