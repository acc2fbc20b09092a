#include "hill.h"

#include "batch.h"
#include "game/display_text.h"
#include "game/seed.h"
#include "json.h"
#include "output.h"
#include "round.h"

#include <algorithm>
#include <memory>

namespace ternox::cli {

namespace {

template<typename TValue, typename TGet>
std::string JsonArray(const std::vector<TValue>& values, TGet get)
{
    std::string out = "[";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            out += ',';
        out += get(values[i]);
    }
    return out + "]";
}

// The summary's lists: names, score, wins, draws, losses and the ranking (numbers from 1).
std::string StandingsJson(const std::vector<TStanding>& standings)
{
    std::string out = "\"programs\":" + JsonArray(standings, [](const TStanding& standing) {
        std::string name;
        AppendJsonText(name, standing.Name);
        return name;
    });
    out += ",\"score\":"
        + JsonArray(standings, [](const TStanding& s) { return std::to_string(s.Score()); });
    out += ",\"wins\":"
        + JsonArray(standings, [](const TStanding& s) { return std::to_string(s.Wins); });
    out += ",\"draws\":"
        + JsonArray(standings, [](const TStanding& s) { return std::to_string(s.Draws); });
    out += ",\"losses\":"
        + JsonArray(standings, [](const TStanding& s) { return std::to_string(s.Losses); });
    out += ",\"ranking\":"
        + JsonArray(Ranking(standings), [](size_t index) { return std::to_string(index + 1); });
    return out;
}

} // namespace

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
    std::string table = Pad("Rank", 4, true) + Pad("#", 5, true) + "  " + Pad("Program", 12)
        + Pad("Score", 8, true) + Pad("Wins", 8, true) + Pad("Draws", 8, true)
        + Pad("Losses", 8, true) + Pad("Score %", 9, true) + "\n";
    const std::vector<size_t> order = Ranking(standings);
    size_t rank = 0;
    for (size_t place = 0; place < order.size(); ++place) {
        const TStanding& standing = standings[order[place]];
        // Programs with the same score and wins share a rank.
        if (place == 0 || standing.Score() != standings[order[place - 1]].Score()
            || standing.Wins != standings[order[place - 1]].Wins)
            rank = place + 1;
        const uint64_t battles = standing.Wins + standing.Draws + standing.Losses;
        const double perCent
            = battles ? 100.0 * double(standing.Score()) / double(3 * battles) : 0.0;
        table += Pad(std::to_string(rank), 4, true) + Pad(std::to_string(order[place] + 1), 5, true)
            + "  " + Pad(standing.Name, 12) + Pad(std::to_string(standing.Score()), 8, true)
            + Pad(std::to_string(standing.Wins), 8, true)
            + Pad(std::to_string(standing.Draws), 8, true)
            + Pad(std::to_string(standing.Losses), 8, true) + Pad(Fixed(perCent), 9, true) + "\n";
    }
    return table;
}

int RunHill(const TOptions& options, std::FILE* out, std::FILE* err)
{
    // 1. Read every file once; a pairing loads its two programs into a fresh table.
    std::vector<engine::TProgramText> texts;
    std::vector<TStanding> standings;
    for (const std::string& file : options.Files) {
        texts.push_back(ReadProgramFile(file));
        standings.push_back({ game::DisplayName(texts.back().Name) });
    }
    std::vector<std::pair<size_t, size_t>> pairings;
    for (size_t i = 0; i < texts.size(); ++i)
        for (size_t j = i + 1; j < texts.size(); ++j)
            pairings.emplace_back(i, j);
    const uint64_t firstSeed = game::TSeedSource(options.Seed).First();
    const uint64_t rounds = options.Rounds;
    const uint64_t total = pairings.size() * rounds;
    if (!options.Json)
        Write(out,
            "Hill of " + std::to_string(texts.size()) + " programs: "
                + std::to_string(pairings.size()) + " pairings of " + std::to_string(rounds)
                + (rounds == 1 ? " round" : " rounds") + ", seed " + std::to_string(firstSeed)
                + " (repeat with --seed " + std::to_string(firstSeed) + ")\n\n");

    // 2. Battles are numbered pairing by pairing, round by round; round r of every pairing
    // uses seed S + r - 1, so a pairing fights exactly as an ordinary run of its two files.
    const auto fresh = std::make_unique<game::TBattle>();
    std::array<uint64_t, 3> pairing {}; // wins of the first and second program, draws
    TBatchRunner runner(options, err);
    runner.Run(
        total,
        [&](uint64_t task, game::TBattle& battle, TRoundResult& result) {
            const auto [a, b] = pairings[size_t(task / rounds)];
            game::ResetBattle(battle, *fresh);
            engine::LoadProgram(battle, texts[a]);
            engine::LoadProgram(battle, texts[b]);
            FightLoaded(battle, firstSeed + task % rounds, options.MaxCycles, false, result);
        },
        [&](uint64_t first, const std::vector<TRoundResult>& results) {
            // 3. Totals, and a JSON object for each pairing whose rounds are all in.
            std::string text;
            for (size_t i = 0; i < results.size(); ++i) {
                const uint64_t task = first + i;
                const TRoundResult& result = results[i];
                pairing[result.Draw ? 2 : size_t(result.Winner - 1)]++;
                if ((task + 1) % rounds != 0)
                    continue;
                const auto [a, b] = pairings[size_t(task / rounds)];
                standings[a].Wins += pairing[0];
                standings[a].Losses += pairing[1];
                standings[a].Draws += pairing[2];
                standings[b].Wins += pairing[1];
                standings[b].Losses += pairing[0];
                standings[b].Draws += pairing[2];
                if (options.Json) {
                    text += "{\"pairing\":" + std::to_string(task / rounds + 1) + ",\"programs\":["
                        + std::to_string(a + 1) + "," + std::to_string(b + 1) + "],\"names\":[";
                    AppendJsonText(text, standings[a].Name);
                    text += ',';
                    AppendJsonText(text, standings[b].Name);
                    text += "],\"rounds\":" + std::to_string(rounds) + ",\"wins\":["
                        + std::to_string(pairing[0]) + "," + std::to_string(pairing[1])
                        + "],\"draws\":" + std::to_string(pairing[2]) + "}\n";
                }
                pairing = {};
            }
            Write(out, text);
        });

    if (options.Json)
        Write(out,
            "{\"summary\":true,\"hill\":true,\"rounds\":" + std::to_string(rounds) + ",\"seed\":"
                + std::to_string(firstSeed) + "," + StandingsJson(standings) + "}\n");
    else
        Write(out, RankingTable(standings));
    Flush(out);
    runner.ReportStats();
    return 0;
}

int RunMelee(const TOptions& options, std::FILE* out, std::FILE* err)
{
    auto loaded = std::make_unique<game::TBattle>();
    LoadProgramFiles(*loaded, options.Files);
    std::vector<TStanding> standings;
    for (int k = 1; k <= loaded->ProgramCount; ++k)
        standings.push_back({ game::DisplayName(loaded->Programs[size_t(k)].Name) });
    const int programs = loaded->ProgramCount;
    const uint64_t firstSeed = game::TSeedSource(options.Seed).First();
    if (!options.Json)
        Write(out,
            "Seed " + std::to_string(firstSeed) + " (repeat with --seed "
                + std::to_string(firstSeed) + ")\n");

    TBatchRunner runner(options, err);
    runner.Run(
        options.Rounds,
        [&](uint64_t task, game::TBattle& battle, TRoundResult& result) {
            FightRound(*loaded, battle, firstSeed + task, options.MaxCycles, options.Dump, result);
        },
        [&](uint64_t first, const std::vector<TRoundResult>& results) {
            std::string text;
            for (size_t i = 0; i < results.size(); ++i) {
                const TRoundResult& result = results[i];
                text += options.Json ? RoundJson(first + i + 1, result, programs, options.Dump)
                                     : RoundText(first + i + 1, result, *loaded, options.Dump);
                // A win for the winner; in a draw, a draw for every program still on the arena.
                for (int k = 1; k <= programs; ++k) {
                    TStanding& standing = standings[size_t(k - 1)];
                    if (!result.Draw)
                        ++(k == result.Winner ? standing.Wins : standing.Losses);
                    else
                        ++(result.Processes[size_t(k)] > 0 ? standing.Draws : standing.Losses);
                }
            }
            Write(out, text);
        });

    if (options.Json)
        Write(out,
            "{\"summary\":true,\"melee\":true,\"rounds\":" + std::to_string(options.Rounds)
                + ",\"seed\":" + std::to_string(firstSeed) + "," + StandingsJson(standings)
                + "}\n");
    else
        Write(out, std::string("\n") + RankingTable(standings));
    Flush(out);
    runner.ReportStats();
    return 0;
}

} // namespace ternox::cli
