// Hills and melees: every pair of programs, or all of them at once, ranked by score.
#include "battle_run.h"
#include "cli/hill.h"

#include <gtest/gtest.h>

namespace ternox::cli {
namespace {

using namespace ternox::tests;

// Runs the battle tool in its hill, gauntlet and melee modes and checks the JSON it prints: one
// line per pairing or round, then a summary. The expected values are pinned, taken from an
// ordinary run of the same files, or added up again from the lines before the summary. One test
// calls RankingTable directly, to get ties that a real battle might not give. Program numbers in
// the output count from 1, so the tests subtract 1 before they index a vector.
TEST(HillTest, theSampleHillKeepsItsPinnedStandings)
{
    // Pinned: a change to the rules, the seeding draws or a sample program changes this line
    // and must say so. Every job count gives the same hill.
    const std::string hill = "--hill --rounds 4 --seed 1 --max-cycles 5000 --json " + AllSamples();
    const TRun one = Battle("--jobs 1 " + hill);
    ASSERT_EQ(one.Status, 0) << one.Err;
    // The ranking lists program numbers, best first, and ties in score go to more wins. Hunter (5)
    // and Swarm (11) both have 40 points, but Hunter has 4 wins and Swarm none, so 5 comes before
    // 11. Each program fights 11 pairings of 4 rounds, so its wins, draws and losses add up to 44.
    EXPECT_EQ(Lines(one.Out).back(),
        R"({"summary":true,"hill":true,"rounds":4,"seed":1,"programs":["Beam","Bomber","Breeder","Guard","Hunter","Plague","Replicator","Seeker","Sitter","Spinner","Swarm","WallRunner"])"
        R"(,"score":[35,98,44,31,40,129,106,34,29,37,40,34],"wins":[0,29,6,1,4,43,33,8,0,3,0,2],"draws":[35,11,26,28,28,0,7,10,29,28,40,28],"losses":[9,4,12,15,12,1,4,26,15,13,4,14],"ranking":[6,7,2,3,5,11,10,1,8,12,4,9]})");
    EXPECT_EQ(Battle("--jobs 3 " + hill).Out, one.Out);
}

TEST(HillTest, aPairingFightsAsAnOrdinaryRunOfItsTwoFiles)
{
    const std::vector<std::string> files { Sample("bomber"), Sample("replicator"),
        Sample("seeker") };
    const TRun hill = Battle(
        "--hill --rounds 6 --seed 11 --json " + files[0] + " " + files[1] + " " + files[2]);
    ASSERT_EQ(hill.Status, 0) << hill.Err;
    const auto lines = Lines(hill.Out);
    // Three programs make three pairings, and the summary is the fourth line.
    ASSERT_EQ(lines.size(), 4u) << hill.Out;
    for (size_t p = 0; p < 3; ++p) {
        const std::vector<long long> pair = Numbers(lines[p], "programs");
        ASSERT_EQ(pair.size(), 2u) << lines[p];
        // The files go in the order the pairing names them, so both "wins" arrays have the same
        // program first. The seed is the hill's own, so a pairing's result must not depend on its
        // place in the hill.
        const TRun alone = Battle("--rounds 6 --seed 11 --json " + files[size_t(pair[0] - 1)] + " "
            + files[size_t(pair[1] - 1)]);
        const std::string summary = Lines(alone.Out).back();
        EXPECT_EQ(Numbers(lines[p], "wins"), Numbers(summary, "wins")) << lines[p];
        EXPECT_EQ(Number(lines[p], "draws"), Number(summary, "draws")) << lines[p];
    }
}

TEST(HillTest, scoresThreeForAWinAndOneForADrawAndRanksByScore)
{
    const TRun hill = Battle("--hill --rounds 5 --seed 3 --max-cycles 3000 --json " + AllSamples());
    ASSERT_EQ(hill.Status, 0) << hill.Err;
    const auto lines = Lines(hill.Out);
    const size_t n = SampleNames.size();
    // Each program meets each other one once, so 12 programs would give 66 pairing lines and a
    // summary.
    ASSERT_EQ(lines.size(), n * (n - 1) / 2 + 1);

    // Totals recomputed from the pairings.
    std::vector<long long> wins(n), draws(n), losses(n);
    for (size_t p = 0; p + 1 < lines.size(); ++p) {
        const auto pair = Numbers(lines[p], "programs");
        const auto won = Numbers(lines[p], "wins");
        const long long drawn = Number(lines[p], "draws");
        // Each of the five rounds is either won by one side or drawn, so the three counts must use
        // up all of them.
        ASSERT_EQ(won[0] + won[1] + drawn, 5) << lines[p];
        const size_t a = size_t(pair[0] - 1), b = size_t(pair[1] - 1);
        // One pairing feeds both programs: a win for one is a loss for the other, while a draw
        // counts for both.
        wins[a] += won[0], losses[a] += won[1], draws[a] += drawn;
        wins[b] += won[1], losses[b] += won[0], draws[b] += drawn;
    }
    const std::string summary = lines.back();
    EXPECT_EQ(Numbers(summary, "wins"), wins);
    EXPECT_EQ(Numbers(summary, "draws"), draws);
    EXPECT_EQ(Numbers(summary, "losses"), losses);
    const auto score = Numbers(summary, "score");
    ASSERT_EQ(score.size(), n);
    for (size_t k = 0; k < n; ++k)
        EXPECT_EQ(score[k], 3 * wins[k] + draws[k]);
    const auto ranking = Numbers(summary, "ranking");
    ASSERT_EQ(ranking.size(), n);
    // Comparing neighbours is enough to prove the whole order. Equal scores pass in either order
    // here, as ties have a test of their own.
    for (size_t place = 1; place < n; ++place)
        EXPECT_GE(score[size_t(ranking[place - 1] - 1)], score[size_t(ranking[place] - 1)]);
}

TEST(HillTest, printsARankingTableWithTheScoreAsAPerCentOfTheMost)
{
    const TRun hill = Battle("--hill --rounds 2 --seed 42 " + Sample("replicator") + " "
        + Sample("hunter") + " " + Sample("sitter"));
    ASSERT_EQ(hill.Status, 0) << hill.Err;
    const auto lines = Lines(hill.Out);
    // A title, a separating line, the column heading and three ranked programs.
    ASSERT_EQ(lines.size(), 6u) << hill.Out;
    EXPECT_EQ(
        lines[0], "Hill of 3 programs: 3 pairings of 2 rounds, seed 42 (repeat with --seed 42)");
    EXPECT_EQ(lines[2], "Rank    #  Program        Score    Wins   Draws  Losses  Score %");
    // The replicator wins all four of its battles: 12 points of 12.
    EXPECT_EQ(lines[3], "   1    1  Replicator        12       4       0       0    100.0");
}

TEST(HillTest, ranksEqualScoresByWinsAndSharesARankOnlyWhenBothAreEqual)
{
    // Three programs of 9 points: two with three wins share rank 2, and the one of nine
    // draws comes 4th, though its points alone would tie it with them.
    const std::vector<TStanding> standings { { "Even", 0, 9, 0 }, { "Winner", 3, 0, 6 },
        { "Top", 4, 0, 5 }, { "Twin", 3, 0, 6 } };
    // The standings give wins, draws and losses in that order, so Top has 3 * 4 = 12 points and
    // the others 9. They are passed out of order, so the table has to sort them itself.
    const auto lines = Lines(RankingTable(standings));
    ASSERT_EQ(lines.size(), 5u);
    std::vector<std::pair<std::string, std::string>> shown; // rank and program
    for (size_t k = 1; k < lines.size(); ++k) {
        const auto words = Words(lines[k]);
        ASSERT_GE(words.size(), 3u) << lines[k];
        // The word between these two is the program's number, which this test does not compare.
        shown.push_back({ words[0], words[2] });
    }
    // Winner and Twin are equal in points and wins, and stay in the order they were given. Even
    // follows three programs, so its rank is 4 and not 3.
    EXPECT_EQ(shown,
        (std::vector<std::pair<std::string, std::string>> {
            { "1", "Top" }, { "2", "Winner" }, { "2", "Twin" }, { "4", "Even" } }));
}

TEST(GauntletTest, fightsTheFirstProgramAgainstEachOtherAsTheHillDoesAndNoOtherPair)
{
    // A hill fights the first program's pairings first: the gauntlet's are those, alike.
    const std::string files = Sample("plague") + " " + Sample("replicator") + " " + Sample("sitter")
        + " " + Sample("hunter");
    const std::string run = "--rounds 3 --seed 4 --max-cycles 2000 --json " + files;
    const TRun hill = Battle("--hill " + run);
    const TRun gauntlet = Battle("--gauntlet --jobs 1 " + run);
    ASSERT_EQ(gauntlet.Status, 0) << gauntlet.Err;
    const auto hillLines = Lines(hill.Out);
    const auto lines = Lines(gauntlet.Out);
    ASSERT_EQ(lines.size(), 4u) << gauntlet.Out;
    // With four programs these are the pairings 1-2, 1-3 and 1-4. Comparing whole lines shows that
    // the gauntlet changes neither the results nor their format.
    for (size_t p = 0; p < 3; ++p)
        EXPECT_EQ(lines[p], hillLines[p]);
    // The summary counts from the program's side: an opponent's wins are its losses.
    const std::vector<long long> wins = Numbers(lines.back(), "wins");
    const std::vector<long long> draws = Numbers(lines.back(), "draws");
    const std::vector<long long> losses = Numbers(lines.back(), "losses");
    ASSERT_EQ(wins.size(), 3u) << lines.back();
    long long score = 0;
    for (size_t p = 0; p < 3; ++p) {
        // The first program is always the first of its pair, so index 0 holds its wins and index 1
        // its opponent's.
        EXPECT_EQ(wins[p], Numbers(lines[p], "wins")[0]) << lines[p];
        EXPECT_EQ(losses[p], Numbers(lines[p], "wins")[1]) << lines[p];
        EXPECT_EQ(draws[p], Number(lines[p], "draws")) << lines[p];
        score += 3 * wins[p] + draws[p];
    }
    EXPECT_EQ(Number(lines.back(), "score"), score) << lines.back();
    // The most it could score is 3 opponents * 3 rounds * 3 points = 27.
    EXPECT_EQ(Number(lines.back(), "most"), 27) << lines.back();
    // The output must not depend on the number of jobs, so pairings that finish out of order still
    // print in order.
    EXPECT_EQ(Battle("--gauntlet --jobs 4 " + run).Out, gauntlet.Out);

    const TRun text = Battle("--gauntlet --rounds 2 --seed 42 " + Sample("replicator") + " "
        + Sample("hunter") + " " + Sample("sitter"));
    ASSERT_EQ(text.Status, 0) << text.Err;
    // The whole text is compared, spacing and blank lines included. Two opponents with two rounds
    // each allow 12 points, and four wins reach them all.
    EXPECT_EQ(text.Out,
        "Gauntlet of Replicator against 2 opponents: 2 rounds each, seed 42 (repeat with --seed "
        "42)\n\n"
        "   #  Opponent        Wins   Draws  Losses  Score %\n"
        "   2  Hunter             2       0       0    100.0\n"
        "   3  Sitter             2       0       0    100.0\n"
        "\n"
        "Replicator scores 12 of 12 (100.0 %): 4 wins, 0 draws, 0 losses\n");
}

TEST(HillTest, takesMoreProgramsThanABattleHolds)
{
    std::string files;
    for (int i = 0; i < 16; ++i)
        files += Sample("sitter") + " ";
    const TRun hill = Battle("--hill --max-cycles 1 --seed 0 --json " + files);
    ASSERT_EQ(hill.Status, 0) << hill.Err;
    const auto lines = Lines(hill.Out);
    // That is 120 pairings and the summary.
    ASSERT_EQ(lines.size(), 16u * 15 / 2 + 1);
    // One cycle is too short for a sitter to win, so each of the 16 programs draws once with each
    // of its 15 opponents.
    EXPECT_EQ(Numbers(lines.back(), "draws"), std::vector<long long>(16, 15));
}

TEST(MeleeTest, fightsTheOrdinaryRoundsAndCreditsADrawToItsSurvivorsOnly)
{
    const std::string files = Sample("replicator") + " " + Sample("sitter") + " " + Sample("swarm")
        + " " + Sample("beam");
    const std::string rounds = "--rounds 20 --seed 3 --max-cycles 300 --json ";
    const TRun melee = Battle("--melee " + rounds + files);
    ASSERT_EQ(melee.Status, 0) << melee.Err;
    auto lines = Lines(melee.Out);
    ASSERT_EQ(lines.size(), 21u);
    const std::string summary = lines.back();
    // Only the round lines are compared with the ordinary run. Both summaries are dropped first,
    // because the melee's has fields and a way of counting of its own.
    lines.pop_back();
    auto ordinary = Lines(Battle(rounds + files).Out);
    ordinary.pop_back();
    EXPECT_EQ(lines, ordinary);

    std::vector<long long> wins(4), draws(4), losses(4);
    // Records whether the case that sets a melee apart came up, so that the test cannot pass
    // without having met it.
    bool someoneFellInADraw = false;
    for (const std::string& round : lines) {
        const auto processes = Numbers(round, "processes");
        const long long winner = Number(round, "winner");
        for (size_t k = 0; k < 4; ++k) {
            // A winner takes the round and all the others lose it, even those with processes left.
            // With winner 0 the round is a draw, but only for programs that still have processes:
            // counts of 5, 0, 2 and 0 give two draws and two losses.
            if (winner != 0)
                ++(static_cast<long long>(k + 1) == winner ? wins[k] : losses[k]);
            else if (processes[k] > 0)
                ++draws[k];
            else
                ++losses[k], someoneFellInADraw = true;
        }
    }
    EXPECT_TRUE(someoneFellInADraw) << "the case this test is about did not come up";
    EXPECT_EQ(Numbers(summary, "wins"), wins);
    EXPECT_EQ(Numbers(summary, "draws"), draws);
    EXPECT_EQ(Numbers(summary, "losses"), losses);
    EXPECT_NE(summary.find(R"("melee":true)"), std::string::npos);

    // Without --json the same melee ends in the ranking table that a hill prints.
    const TRun text = Battle("--melee --rounds 20 --seed 3 --max-cycles 300 " + files);
    EXPECT_NE(text.Out.find("Rank    #  Program        Score"), std::string::npos) << text.Out;
}

} // namespace
} // namespace ternox::cli
