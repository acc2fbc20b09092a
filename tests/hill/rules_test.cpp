// The add's rules on a real hill file with results given by hand: ranking, shared ranks,
// who is pushed off, ages, and what an add writes when it cannot finish.
#include "hill/commands.h"
#include "hill/sha256.h"
#include "hill_run.h"

#include <gtest/gtest.h>
#include <map>

namespace ternox::hill {
namespace {

using namespace tests;

// A program whose text is its name and one line, so each name is its own program.
TNewcomer Program(const std::string& name)
{
    TNewcomer program;
    program.Text = name + "\njmp 0\n";
    program.Hash = Sha256Hex(program.Text);
    program.FileName = name + ".prg";
    program.Path = "programs/" + name + ".prg";
    program.Parsed = ParseText(program.Text);
    return program;
}

// One add: the newcomer and, for each resident by name, the pairing's score as
// {resident's wins, newcomer's wins, draws}; what it should rank on arrival and who leaves.
struct TStep {
    std::string Name;
    std::map<std::string, TPairingScore> Against;
    int64_t Rank;
    std::vector<std::string> Left;
};

// The hill at the end, best first: name, score, wins, age and the rank shown.
struct TResident {
    std::string Name;
    uint64_t Score;
    uint64_t Wins;
    int64_t Age;
    int64_t Rank;
    friend bool operator==(const TResident&, const TResident&) = default;
};

std::ostream& operator<<(std::ostream& out, const TResident& r)
{
    return out << r.Name << " score " << r.Score << " wins " << r.Wins << " age " << r.Age
               << " rank " << r.Rank;
}

struct TCase {
    const char* Title;
    int64_t Size;
    std::vector<TStep> Steps;
    std::vector<TResident> Final;
};

void PrintTo(const TCase& c, std::ostream* out)
{
    *out << c.Title;
}

class AddRulesTest : public ::testing::TestWithParam<TCase> { };

TEST_P(AddRulesTest, ranksThenPushesOffTheLowestWhileTheHillIsTooFull)
{
    const TCase& c = GetParam();
    ternox::tests::TTempDir dir;
    const std::string path = dir.Path + "/hill.db";
    TSettings settings;
    settings.Size = c.Size;
    settings.Rounds = 10;
    settings.Seed = 5;
    settings.Created = "2026-01-01T00:00:00Z";
    THillFile::Create(path, settings);
    THillFile hill(path, true);
    for (const TStep& step : c.Steps) {
        SCOPED_TRACE(step.Name);
        const TNewcomer newcomer = Program(step.Name);
        std::vector<TPairingRow> pairings;
        for (const TProgramRow& resident : hill.Programs(true)) {
            const std::string name = ShownName(resident.Text);
            ASSERT_TRUE(step.Against.count(name)) << "the case gives no score against " << name;
            TPairingRow pairing;
            pairing.First = resident.Id;
            pairing.Seed = PairingSeed(settings.Seed, resident.Hash, newcomer.Hash);
            pairing.Rounds = settings.Rounds;
            pairing.MaxCycles = settings.MaxCycles;
            pairing.Score = step.Against.at(name);
            pairings.push_back(pairing);
        }
        std::vector<TProgramRow> unfought;
        const auto outcome = RecordAdd(hill, settings, newcomer, pairings, unfought);
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->Rank, step.Rank);
        std::vector<std::string> left;
        for (const TProgramRow& gone : outcome->Left)
            left.push_back(ShownName(gone.Text));
        EXPECT_EQ(left, step.Left);
    }
    std::vector<TResident> final;
    for (const TStanding& s : RankedResidents(hill.Programs(true), hill.Pairings()))
        final.push_back(
            { ShownName(s.Program.Text), s.Record.Score(), s.Record.Wins, s.Program.Age, s.Rank });
    EXPECT_EQ(final, c.Final);
}

INSTANTIATE_TEST_SUITE_P(Hills, AddRulesTest,
    ::testing::Values(
        // C beats both; B has the fewest points and leaves. The ranking after it is counted
        // without B's pairings: A lost all ten to C and has nothing left from B.
        TCase { "beaterPushesOffTheLowest", 2,
            { { "A", {}, 1, {} }, { "B", { { "A", { 6, 4, 0 } } }, 2, {} },
                { "C", { { "A", { 0, 10, 0 } }, { "B", { 0, 10, 0 } } }, 1, { "B" } } },
            { { "C", 30, 10, 0, 1 }, { "A", 0, 0, 2, 2 } } },
        // B and C end with the same score and wins and share rank 2; the one that came
        // first stays, so the newcomer leaves at once, and its pairings count no more.
        TCase { "aNewcomerTiedWithTheLastLeavesItself", 2,
            { { "A", {}, 1, {} }, { "B", { { "A", { 10, 0, 0 } } }, 2, {} },
                { "C", { { "A", { 10, 0, 0 } }, { "B", { 5, 5, 0 } } }, 2, { "C" } } },
            { { "A", 30, 10, 2, 1 }, { "B", 0, 0, 1, 2 } } },
        // B and C both have 20 points; C has two wins to B's none and ranks above it. Then
        // B's draws count no more.
        TCase { "equalScoresAreRankedByWins", 2,
            { { "A", {}, 1, {} }, { "B", { { "A", { 0, 0, 10 } } }, 1, {} },
                { "C", { { "A", { 4, 2, 4 } }, { "B", { 0, 0, 10 } } }, 2, { "B" } } },
            { { "A", 16, 4, 2, 1 }, { "C", 10, 2, 0, 2 } } },
        // Room for all three: nobody leaves, and each add ages the ones already there.
        TCase { "nobodyLeavesAHillWithRoom", 3,
            { { "A", {}, 1, {} }, { "B", { { "A", { 3, 7, 0 } } }, 1, {} },
                { "C", { { "A", { 1, 1, 8 } }, { "B", { 10, 0, 0 } } }, 3, {} } },
            { { "B", 51, 17, 1, 1 }, { "A", 20, 4, 2, 2 }, { "C", 11, 1, 0, 3 } } },
        // All stay. B, C and D end with 30 points; C and D with two wins each share rank
        // 2, and B, without a win, is ranked 4th: its points alone would tie it with them.
        TCase { "equalScoresShareARankOnlyWithEqualWins", 4,
            { { "A", {}, 1, {} }, { "B", { { "A", { 0, 0, 10 } } }, 1, {} },
                { "C", { { "A", { 4, 2, 4 } }, { "B", { 0, 0, 10 } } }, 2, {} },
                { "D", { { "A", { 4, 2, 4 } }, { "B", { 0, 0, 10 } }, { "C", { 0, 0, 10 } } }, 2,
                    {} } },
            { { "A", 42, 8, 3, 1 }, { "C", 30, 2, 1, 2 }, { "D", 30, 2, 0, 2 },
                { "B", 30, 0, 2, 4 } } }),
    [](const auto& info) { return std::string(info.param.Title); });

class RecordAddTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TSettings settings;
        settings.Size = 5;
        settings.Rounds = 10;
        settings.Created = "2026-01-01T00:00:00Z";
        THillFile::Create(Path, settings);
        Hill = std::make_unique<THillFile>(Path, true);
        std::vector<TProgramRow> unfought;
        ASSERT_TRUE(RecordAdd(*Hill, Hill->Settings(), Program("A"), {}, unfought));
    }
    TPairingRow Against(int64_t resident)
    {
        TPairingRow pairing;
        pairing.First = resident;
        pairing.Rounds = 10;
        pairing.Score = { 5, 5, 0 };
        return pairing;
    }

    ternox::tests::TTempDir Dir;
    std::string Path = Dir.Path + "/hill.db";
    std::unique_ptr<THillFile> Hill;
};

TEST_F(RecordAddTest, aResidentThatCameMeanwhileIsReturnedToBeFoughtAndNothingIsWritten)
{
    std::vector<TProgramRow> unfought;
    ASSERT_TRUE(RecordAdd(*Hill, Hill->Settings(), Program("B"), { Against(1) }, unfought));
    const std::string before = HillContents(Path);
    // C fought only A; B is on the hill too.
    EXPECT_FALSE(RecordAdd(*Hill, Hill->Settings(), Program("C"), { Against(1) }, unfought));
    ASSERT_EQ(unfought.size(), 1u);
    EXPECT_EQ(unfought[0].Id, 2);
    EXPECT_EQ(HillContents(Path), before);
    // Fought against both, it goes on.
    EXPECT_TRUE(
        RecordAdd(*Hill, Hill->Settings(), Program("C"), { Against(1), Against(2) }, unfought));
}

TEST_F(RecordAddTest, theSameTextIsRefusedUnderTheWriteLockToo)
{
    const std::string before = HillContents(Path);
    std::vector<TProgramRow> unfought;
    try {
        RecordAdd(*Hill, Hill->Settings(), Program("A"), { Against(1) }, unfought);
        FAIL() << "the same text was added twice";
    } catch (const THillError& error) {
        // Named as the add named it, as the check before the battles does.
        EXPECT_EQ(
            std::string(error.what()).rfind("programs/A.prg: already on the hill as #1", 0), 0u)
            << error.what();
    }
    EXPECT_EQ(HillContents(Path), before);
}

} // namespace
} // namespace ternox::hill
