// One battle cycle by cycle: the CSV series and the SVG chart.
#include "battle_run.h"

#include <gtest/gtest.h>

namespace ternox::cli {
namespace {

using namespace ternox::tests;

// Fights one seeded battle and holds the CSV against its known outcome: a header line, then a row
// per cycle that starts with the cycle number and gives two columns to each program.
TEST(SeriesTest, hasARowForTheSeededArenaAndEveryCycleThatRan)
{
    TTempDir dir;
    const std::string csv = dir.Path + "/battle.csv";
    const TRun run
        = Battle("--seed 42 --series " + csv + " " + Sample("replicator") + " " + Sample("hunter"));
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_NE(run.Out.find("1 Replicator wins after 55 cycles"), std::string::npos);
    const auto rows = Lines(Slurp(csv));
    // The deciding cycle is not counted in the battle's 55, but it ran: rows 0 to 56.
    ASSERT_EQ(rows.size(), 1 + 57u);
    EXPECT_EQ(rows[0],
        "cycle,1 Replicator machines,1 Replicator generation,2 Hunter machines,2 Hunter "
        "generation");
    EXPECT_EQ(rows[1], "0,1,1,1,1");
    // The Hunter has lost its last machine by now, yet its generation column still reads 1 and
    // does not fall to 0 with the machine count.
    EXPECT_EQ(rows.back(), "56,141,12,0,1");
    // rows[0] is the header, so rows[1] must be cycle 0, rows[2] cycle 1 and so on, with no gap
    // and no repeat.
    for (size_t i = 1; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].substr(0, rows[i].find(',')), std::to_string(i - 1));

    // A draw has a row for each of its cycles.
    Battle("--max-cycles 10 --series " + csv + " " + Sample("sitter") + " " + Sample("sitter"));
    EXPECT_EQ(Lines(Slurp(csv)).back(), "10,1,1,1,1");
}

// Fights the same seeds twice, once plain and once with both recorders on, and compares the
// output. A recorder that disturbed the course of a battle would show up here.
TEST(SeriesTest, recordingABattleDoesNotChangeIt)
{
    // Wins and draws, with the machines of --dump: the same with and without a series.
    TTempDir dir;
    const std::string files = Sample("bomber") + " " + Sample("breeder") + " " + Sample("seeker");
    for (int seed = 1; seed <= 6; ++seed) {
        const std::string battle
            = "--json --dump --max-cycles 400 --seed " + std::to_string(seed) + " " + files;
        const TRun plain = Battle(battle);
        const TRun recorded
            = Battle("--series " + dir.Path + "/s.csv --chart " + dir.Path + "/c.svg " + battle);
        ASSERT_EQ(recorded.Status, 0) << recorded.Err;
        EXPECT_EQ(recorded.Out, plain.Out) << "seed " << seed;
        // The last row holds the standing the round reports.
        const std::string round = Lines(plain.Out)[0];
        const auto machines = Numbers(round, "processes");
        const auto generations = Numbers(round, "max_generation");
        std::string standing;
        // Builds the tail of a CSV row from the JSON arrays: machines 141 and 0 with generations
        // 12 and 1 give ",141,12,0,1". The leading comma stays because the row below is cut from
        // its first comma on.
        for (size_t k = 0; k < machines.size(); ++k)
            standing += std::string(",") + std::to_string(machines[k]) + ","
                + std::to_string(generations[k]);
        const std::string last = Lines(Slurp(dir.Path + "/s.csv")).back();
        EXPECT_EQ(last.substr(last.find(',')), standing) << "seed " << seed;
    }
}

TEST(ChartTest, drawsALinePerProgramInEachPanelInThePaletteColours)
{
    TTempDir dir;
    // The name holds characters that XML reserves, so the chart is well-formed only if they are
    // written as entities.
    const std::string odd = dir.Write("odd.prg", "A<&>\"b\njmp 0\n");
    const std::string svg = dir.Path + "/chart.svg";
    const TRun run = Battle("--seed 42 --chart " + svg + " " + Sample("replicator") + " "
        + Sample("hunter") + " " + odd);
    ASSERT_EQ(run.Status, 0) << run.Err;
    const std::string chart = Slurp(svg);
    EXPECT_EQ(chart.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ", 0), 0u);
    EXPECT_EQ(chart.substr(chart.size() - 7), "</svg>\n");
    EXPECT_EQ(Count(chart, "<polyline "), 6u); // machines and generations of three programs
    // A program keeps its colour in both panels, hence two strokes of each.
    EXPECT_EQ(Count(chart, "stroke=\"#c28573\""), 2u); // slot 1: (194, 133, 115)
    EXPECT_EQ(Count(chart, "stroke=\"#a0c729\""), 2u); // slot 2: (160, 199, 41)
    EXPECT_EQ(Count(chart, "stroke=\"#122c82\""), 2u); // slot 3: (18, 44, 130)
    EXPECT_NE(chart.find(">3 A&lt;&amp;&gt;&quot;b</text>"), std::string::npos);
    EXPECT_NE(chart.find("wins after"), std::string::npos);
}

TEST(ChartTest, staysSmallForTheLongestBattle)
{
    TTempDir dir;
    const std::string svg = dir.Path + "/chart.svg";
    const TRun run = Battle("--seed 5 --chart " + svg + " " + Sample("swarm") + " "
        + Sample("bomber") + " " + Sample("seeker"));
    ASSERT_EQ(run.Status, 0) << run.Err;
    // Makes sure the battle really runs to the limit; a short one would pass the size check
    // without proving anything.
    EXPECT_NE(run.Out.find("draw after 50000 cycles"), std::string::npos);
    // Fewer than 20000 bytes for 50000 cycles is under one byte per cycle, so the lines cannot
    // hold a point for every cycle.
    EXPECT_LT(Slurp(svg).size(), 20000u);
    EXPECT_NE(Slurp(svg).find(">50000</text>"), std::string::npos); // the cycle axis ends there
}

TEST(HelpTest, listsEveryOptionWithItsDefault)
{
    const TRun run = Battle("--help");
    ASSERT_EQ(run.Status, 0);
    for (const char* option :
        { "--rounds=N", "--seed=S", "--max-cycles=C", "--jobs=J", "--json", "--dump", "--stats",
            "--hill", "--melee", "--series=FILE", "--chart=FILE", "--list" }) {
        // An option's entry runs from its name to the next option's.
        const size_t at = run.Out.find(std::string("  ") + option + " ");
        ASSERT_NE(at, std::string::npos) << option;
        // For the last option `next` is npos, and substr then takes the text to its end.
        const size_t next = run.Out.find("\n  --", at + 1);
        EXPECT_NE(run.Out.substr(at, next - at).find("default"), std::string::npos) << option;
    }
    const TRun version = Battle("--version");
    EXPECT_EQ(version.Status, 0);
    EXPECT_EQ(version.Out.rfind("ternox-battle ", 0), 0u);
}

} // namespace
} // namespace ternox::cli
