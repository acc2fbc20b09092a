/*
 * Builds the text and JSON Lines for a run's headings, pairing results and summaries, and the
 * command for watching its first round. The tally functions add each result to TStanding entries,
 * and the summary functions read those entries once the counts are in. HillPairings decides which
 * programs meet. Standings are indexed from 0 but shown from 1, so 1 is added wherever a number is
 * printed, while the wins given to RunSummary are indexed by program number. The functions return
 * strings and leave the writing to their caller.
 */
#include "report.h"

#include "tool/json.h"
#include "tool/output.h"

#include <algorithm>

namespace ternox::cli {

namespace {

// A word as a shell reads it back: as it is when it holds only characters no shell treats
// specially, else in single quotes.
std::string ShellWord(const std::string& word)
{
    const bool plain = !word.empty()
        && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                  "abcdefghijklmnopqrstuvwxyz"
                                  "0123456789_-+=.,/:@%")
            == std::string::npos;
    if (plain)
        return word;
    std::string quoted = "'";
    // A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote
    // and opens them again: it's becomes 'it'\''s'. An empty word becomes '', which a shell still
    // counts as an argument.
    for (const char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

} // namespace

std::string WatchLine(const std::string& game, uint64_t seed, const std::vector<std::string>& files)
{
    std::string line
        = "Watch round 1: " + ShellWord(game) + " --seed " + std::to_string(seed) + " --run";
    // One file name starting with a dash is enough to need the separator; a lone - does not call
    // for it.
    if (std::any_of(files.begin(), files.end(),
            [](const std::string& file) { return file.size() > 1 && file[0] == '-'; }))
        line += " --"; // what follows are files, not options
    for (const std::string& file : files)
        line.append(" ").append(ShellWord(file));
    return line + "\n";
}

namespace {

template<typename TValue, typename TGet>
std::string JsonArrayOf(const std::vector<TValue>& values, TGet get)
{
    // `get` must return finished JSON for one value, quotes included, since its text is joined
    // unchanged.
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
    std::string out = "\"programs\":" + JsonArrayOf(standings, [](const TStanding& standing) {
        std::string name;
        tool::AppendJsonText(name, standing.Name);
        return name;
    });
    out += ",\"score\":"
        + JsonArrayOf(standings, [](const TStanding& s) { return std::to_string(s.Score()); });
    out += ",\"wins\":"
        + JsonArrayOf(standings, [](const TStanding& s) { return std::to_string(s.Wins); });
    out += ",\"draws\":"
        + JsonArrayOf(standings, [](const TStanding& s) { return std::to_string(s.Draws); });
    out += ",\"losses\":"
        + JsonArrayOf(standings, [](const TStanding& s) { return std::to_string(s.Losses); });
    // Ranking gives indexes into `standings`, so 1 is added to make program numbers; the other
    // lists keep the order of `standings`.
    out += ",\"ranking\":"
        + JsonArrayOf(Ranking(standings), [](size_t index) { return std::to_string(index + 1); });
    return out;
}

} // namespace

std::string SeedLine(uint64_t seed)
{
    return "Seed " + std::to_string(seed) + " (repeat with --seed " + std::to_string(seed) + ")\n";
}

std::string RunSummary(bool json, uint64_t rounds, uint64_t seed,
    const std::vector<std::string>& names,
    const std::array<uint64_t, engine::MaxPrograms + 1>& wins, uint64_t draws)
{
    const size_t programs = names.size();
    std::string summary;
    if (json) {
        summary = "{\"summary\":true,\"rounds\":" + std::to_string(rounds)
            + ",\"seed\":" + std::to_string(seed) + ",\"programs\":[";
        for (size_t k = 1; k <= programs; ++k) {
            if (k > 1)
                summary += ',';
            tool::AppendJsonText(summary, names[k - 1]);
        }
        summary += "],\"wins\":[";
        for (size_t k = 1; k <= programs; ++k) {
            if (k > 1)
                summary += ',';
            summary += std::to_string(wins[k]);
        }
        return summary + "],\"draws\":" + std::to_string(draws) + "}\n";
    }
    summary = std::string("\n") + tool::Pad(" #  Program", 16) + tool::Pad("Wins", 9, true)
        + tool::Pad("Draws", 9, true) + tool::Pad("Losses", 9, true) + tool::Pad("Win %", 9, true)
        + "\n";
    for (size_t k = 1; k <= programs; ++k) {
        // A draw counts for every program, and a round neither won nor drawn is a loss: 10 rounds
        // with 4 wins and 1 draw leave 5. The numbers are unsigned, so wins and draws together
        // must not exceed the rounds.
        const uint64_t losses = rounds - wins[k] - draws;
        summary += tool::Pad(tool::Pad(std::to_string(k), 2, true) + "  " + names[k - 1], 16)
            + tool::Pad(std::to_string(wins[k]), 9, true)
            + tool::Pad(std::to_string(draws), 9, true) + tool::Pad(std::to_string(losses), 9, true)
            + tool::Pad(tool::Fixed(100.0 * double(wins[k]) / double(rounds)), 9, true) + "\n";
    }
    return summary;
}

std::string HillHeading(size_t programs, size_t pairings, uint64_t rounds, uint64_t seed)
{
    return "Hill of " + std::to_string(programs) + " programs: " + std::to_string(pairings)
        + " pairings of " + std::to_string(rounds) + (rounds == 1 ? " round" : " rounds")
        + ", seed " + std::to_string(seed) + " (repeat with --seed " + std::to_string(seed)
        + ")\n\n";
}

std::vector<std::pair<size_t, size_t>> HillPairings(size_t programs, bool gauntlet)
{
    std::vector<std::pair<size_t, size_t>> pairings;
    // Each pair appears once, with the lower index first, and no program meets itself. Four
    // programs give six pairings, from (0, 1) to (2, 3); a gauntlet ends after i = 0 and gives (0,
    // 1), (0, 2) and (0, 3).
    for (size_t i = 0; i < (gauntlet ? std::min<size_t>(programs, 1) : programs); ++i)
        for (size_t j = i + 1; j < programs; ++j)
            pairings.emplace_back(i, j);
    return pairings;
}

std::string GauntletHeading(
    const std::string& name, size_t opponents, uint64_t rounds, uint64_t seed)
{
    return "Gauntlet of " + name + " against " + std::to_string(opponents)
        + (opponents == 1 ? " opponent: " : " opponents: ") + std::to_string(rounds)
        + (rounds == 1 ? " round" : " rounds") + " each, seed " + std::to_string(seed)
        + " (repeat with --seed " + std::to_string(seed) + ")\n\n";
}

std::string GauntletSummary(
    bool json, uint64_t rounds, uint64_t seed, const std::vector<TStanding>& standings)
{
    // An opponent meets only the first program: its losses are the first program's wins.
    const TStanding& program = standings.front();
    // The first program takes part in every battle, so its own counts give the total over all
    // opponents. `standings` must not be empty.
    const uint64_t battles = program.Wins + program.Draws + program.Losses;
    // The most a program can score is 3 per battle. With 3 for a win and 1 for a draw, 6 wins and
    // 1 draw in 10 battles give 19 of 30, or 63.3. Without battles the share is 0.0, which avoids
    // dividing by zero.
    const auto perCent = [](uint64_t score, uint64_t battles) {
        return battles ? 100.0 * double(score) / double(3 * battles) : 0.0;
    };
    if (json) {
        // Each opponent's wins, draws and losses counted from the program's side.
        std::string text = "{\"summary\":true,\"gauntlet\":true,\"rounds\":"
            + std::to_string(rounds) + ",\"seed\":" + std::to_string(seed) + ",\"program\":";
        tool::AppendJsonText(text, program.Name);
        std::string names, wins, draws, losses;
        for (size_t k = 1; k < standings.size(); ++k) {
            // The four lists grow in step and get their commas together, so an opponent has the
            // same place in each.
            if (k > 1)
                for (std::string* list : { &names, &wins, &draws, &losses })
                    *list += ',';
            tool::AppendJsonText(names, standings[k].Name);
            wins += std::to_string(standings[k].Losses);
            draws += std::to_string(standings[k].Draws);
            losses += std::to_string(standings[k].Wins);
        }
        return text + ",\"opponents\":[" + names + "],\"wins\":[" + wins + "],\"draws\":[" + draws
            + "],\"losses\":[" + losses + "],\"score\":" + std::to_string(program.Score())
            + ",\"most\":" + std::to_string(3 * battles) + "}\n";
    }
    std::string text = tool::Pad("#", 4, true) + "  " + tool::Pad("Opponent", 12)
        + tool::Pad("Wins", 8, true) + tool::Pad("Draws", 8, true) + tool::Pad("Losses", 8, true)
        + tool::Pad("Score %", 9, true) + "\n";
    for (size_t k = 1; k < standings.size(); ++k) {
        const TStanding& opponent = standings[k];
        const uint64_t met = opponent.Wins + opponent.Draws + opponent.Losses;
        // The columns are seen from the first program, so the opponent's losses stand under Wins
        // and its wins under Losses. Numbering starts at 2 because the first program is number 1.
        text += tool::Pad(std::to_string(k + 1), 4, true) + "  " + tool::Pad(opponent.Name, 12)
            + tool::Pad(std::to_string(opponent.Losses), 8, true)
            + tool::Pad(std::to_string(opponent.Draws), 8, true)
            + tool::Pad(std::to_string(opponent.Wins), 8, true)
            + tool::Pad(tool::Fixed(perCent(3 * opponent.Losses + opponent.Draws, met)), 9, true)
            + "\n";
    }
    return text + "\n" + program.Name + " scores " + std::to_string(program.Score()) + " of "
        + std::to_string(3 * battles) + " (" + tool::Fixed(perCent(program.Score(), battles))
        + " %): " + std::to_string(program.Wins) + (program.Wins == 1 ? " win, " : " wins, ")
        + std::to_string(program.Draws) + (program.Draws == 1 ? " draw, " : " draws, ")
        + std::to_string(program.Losses) + (program.Losses == 1 ? " loss\n" : " losses\n");
}

std::string PairingJson(uint64_t pairing, size_t a, size_t b,
    const std::vector<TStanding>& standings, uint64_t rounds, const std::array<uint64_t, 3>& result)
{
    // `a` and `b` are indexes into `standings`, printed as numbers from 1. `result` holds the wins
    // of a, the wins of b and the draws, in the order TallyPairing also uses.
    std::string text = "{\"pairing\":" + std::to_string(pairing) + ",\"programs\":["
        + std::to_string(a + 1) + "," + std::to_string(b + 1) + "],\"names\":[";
    tool::AppendJsonText(text, standings[a].Name);
    text += ',';
    tool::AppendJsonText(text, standings[b].Name);
    return text + "],\"rounds\":" + std::to_string(rounds) + ",\"wins\":["
        + std::to_string(result[0]) + "," + std::to_string(result[1])
        + "],\"draws\":" + std::to_string(result[2]) + "}\n";
}

void TallyPairing(TStanding& first, TStanding& second, const std::array<uint64_t, 3>& result)
{
    // The two sides mirror each other: {6, 3, 1} adds 6 wins, 3 losses and 1 draw to `first`, and
    // 3 wins, 6 losses and 1 draw to `second`. Tallying the same result twice would count it
    // twice.
    first.Wins += result[0];
    first.Losses += result[1];
    first.Draws += result[2];
    second.Wins += result[1];
    second.Losses += result[0];
    second.Draws += result[2];
}

std::string HillSummary(
    bool json, uint64_t rounds, uint64_t seed, const std::vector<TStanding>& standings)
{
    if (!json)
        return RankingTable(standings);
    // StandingsJson returns bare keys and values, so the braces around them are added here.
    return "{\"summary\":true,\"hill\":true,\"rounds\":" + std::to_string(rounds)
        + ",\"seed\":" + std::to_string(seed) + "," + StandingsJson(standings) + "}\n";
}

void TallyMelee(const TRoundResult& result, std::vector<TStanding>& standings)
{
    for (size_t k = 1; k <= standings.size(); ++k) {
        TStanding& standing = standings[k - 1];
        // Winner is a program number, so it is compared with k and not with the index. In a draw
        // the programs with processes left share it and the rest lose: process counts of 4, 0 and
        // 2 give a draw, a loss and a draw. Each program gets exactly one count per round.
        if (!result.Draw)
            ++(int(k) == result.Winner ? standing.Wins : standing.Losses);
        else
            ++(result.Processes[k] > 0 ? standing.Draws : standing.Losses);
    }
}

std::string MeleeSummary(
    bool json, uint64_t rounds, uint64_t seed, const std::vector<TStanding>& standings)
{
    // Unlike in HillSummary, an empty line goes before the table; in JSON the "melee" key takes
    // the place of "hill".
    if (!json)
        return std::string("\n") + RankingTable(standings);
    return "{\"summary\":true,\"melee\":true,\"rounds\":" + std::to_string(rounds)
        + ",\"seed\":" + std::to_string(seed) + "," + StandingsJson(standings) + "}\n";
}

} // namespace ternox::cli
