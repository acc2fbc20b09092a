/*
 * Checks where SeedArena puts each program's first machine and what state it leaves, by two
 * routes. Scripted draws fix the values and record the bounds asked for, which pins the order of
 * the draws. A reference generator written here works out the placements for many seeds, and these
 * are compared with what the engine's TSplitMix64 gives. The fixture keeps one battle state that a
 * test may seed repeatedly, so leftovers of an earlier seeding would show.
 */
#include "engine/arena.h"
#include "support/hand_set_arena.h"

#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace ternox::engine;
using ternox::tests::MachinesOnArena;
using ternox::tests::PlaceMachine;

namespace {

// The seeding draws as the rules give them, worked out here on their own: SplitMix64 with
// the state starting at the seed, and random(n) = ((z >> 32) * n) >> 32.
class TReferenceDraws {
public:
    explicit TReferenceDraws(uint64_t seed)
        : State(seed)
    {
    }
    uint64_t Next()
    {
        State += 0x9E3779B97F4A7C15ull;
        uint64_t z = State;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // For n below 2^32 the product fits 64 bits and its top half lies in 0 to n - 1. With seed 0
    // the first output starts with 0xE220A839, about 0.883 of 2^32, so Random(20) gives 17.
    int Random(uint64_t n) { return int(((Next() >> 32) * n) >> 32); }

private:
    uint64_t State;
};

struct TPlacement {
    int X, Y, Dir;
};

struct TExpectedSeeding {
    std::vector<TPlacement> Placements; // program 1 first
    bool Retried = false; // a drawn cell was taken and drawn again
};

// Where seeding puts `programs` machines: x, then y, again until the cell is free, then the
// direction.
TExpectedSeeding ExpectedSeeding(uint64_t seed, int programs)
{
    TReferenceDraws draws(seed);
    TExpectedSeeding expected;
    std::set<std::pair<int, int>> taken;
    for (int k = 1; k <= programs; ++k) {
        int x = 0;
        int y = 0;
        for (;;) {
            x = draws.Random(20) + 1;
            y = draws.Random(20) + 1;
            // insert() reports false for a cell already in the set. Both coordinates are then
            // drawn afresh, and no direction has been drawn for the rejected cell.
            if (taken.insert({ x, y }).second)
                break;
            expected.Retried = true;
        }
        expected.Placements.push_back({ x, y, draws.Random(4) + 1 });
    }
    return expected;
}

TEST(ReferenceDraws, giveTheKnownSplitMix64OutputsForSeedZero)
{
    TReferenceDraws draws(0);
    EXPECT_EQ(draws.Next(), 0xE220A8397B1DCDAFull);
    EXPECT_EQ(draws.Next(), 0x6E789E6AA1B965F4ull);
    EXPECT_EQ(draws.Next(), 0x06C45D188009454Full);
}

// Hands out scripted values and notes every n asked for.
class TScriptedDraws final : public TRandomSource {
public:
    explicit TScriptedDraws(std::vector<uint32_t> values)
        : Values(std::move(values))
    {
    }
    uint32_t random(uint32_t n) override
    {
        Asked.push_back(n);
        if (Next >= Values.size()) {
            ADD_FAILURE() << "more draws than scripted";
            return 0;
        }
        return Values[Next++];
    }
    std::vector<uint32_t> Asked;

private:
    std::vector<uint32_t> Values;
    size_t Next = 0;
};

class SeedArenaTest : public testing::Test {
protected:
    void Load(int count)
    {
        for (int k = 1; k <= count; ++k) {
            // Gives p1, p2 and so on, each a name line followed by a single mov. The tests rely on
            // the k-th load filling Programs[k].
            std::string text = "p";
            text += std::to_string(k);
            text += "\nmov\n";
            TMemorySource source(text);
            LoadProgram(Battle, source);
        }
    }

    void ExpectSeeded(int k, int x, int y, int dir)
    {
        SCOPED_TRACE("program " + std::to_string(k));
        const TCell cell = Battle.Arena(x, y);
        EXPECT_EQ(cell.Empty, 0);
        EXPECT_EQ(cell.Owner, k);
        EXPECT_EQ(cell.Dir, dir);
        EXPECT_EQ(cell.IP, 1);
        EXPECT_EQ(cell.Generation, 1);
        EXPECT_TRUE(cell.Prog == Battle.Programs[size_t(k)]) << "the slot is copied whole";
        EXPECT_EQ(cell.Prog.Regs, (std::array<uint8_t, 12> {}));
        EXPECT_EQ(Battle.Processes[size_t(k)], 1);
        EXPECT_EQ(Battle.Programs[size_t(k)].MaxGeneration, 1);
    }

    // Declared before Battle, which is bound to it: members are initialised in this order.
    std::unique_ptr<TState> Owned = std::make_unique<TState>();
    TState& Battle = *Owned;
};

TEST_F(SeedArenaTest, drawsXThenYAgainUntilFreeThenTheDirection)
{
    Load(3);
    // Stale values that seeding has to set back to 1, as ExpectSeeded(2, ...) checks.
    Battle.Programs[2].MaxGeneration = 5;
    Battle.Processes[2] = 9;
    TScriptedDraws draws({ 4, 9, 2, /* taken: */ 4, 9, 0, 0, 0, 19, 19, 3 });

    SeedArena(Battle, draws);

    // Program 1 uses 4, 9, 2 and lands on (5, 10) with direction 3. Program 2 draws that cell
    // again, so it asks for 20 twice more before its 4, and 0, 0 puts it on (1, 1).
    EXPECT_EQ(draws.Asked, (std::vector<uint32_t> { 20, 20, 4, 20, 20, 20, 20, 4, 20, 20, 4 }));
    ExpectSeeded(1, 5, 10, 3);
    ExpectSeeded(2, 1, 1, 1);
    ExpectSeeded(3, 20, 20, 4);
    EXPECT_EQ(MachinesOnArena(Battle), 3);
}

TEST_F(SeedArenaTest, withOneProgramPlacesExactlyOneMachine)
{
    Load(1);
    TScriptedDraws draws({ 7, 0, 1 });
    SeedArena(Battle, draws);
    ExpectSeeded(1, 8, 1, 2);
    EXPECT_EQ(MachinesOnArena(Battle), 1);
}

TEST_F(SeedArenaTest, placesFifteenProgramsWhereTheSplitMix64DrawsSay)
{
    Load(15);
    bool anyRetry = false;
    for (uint64_t seed : { 0ull, 1ull, 42ull, 0xFFFFFFFFFFFFFFFFull }) {
        for (uint64_t offset = 0; offset < 50; ++offset) {
            // Unsigned addition wraps, so the offsets from the largest seed go on from small
            // values: offset 1 gives 0x10000.
            const uint64_t s = seed + offset * 0x10001ull;
            SCOPED_TRACE("seed " + std::to_string(s));
            const TExpectedSeeding expected = ExpectedSeeding(s, 15);
            anyRetry = anyRetry || expected.Retried;
            TSplitMix64 random(s);
            // The same battle is seeded 200 times over, so the count of fifteen below also fails
            // if machines of the last seed remain.
            SeedArena(Battle, random);
            for (int k = 1; k <= 15; ++k) {
                const TPlacement& p = expected.Placements[size_t(k - 1)];
                ASSERT_EQ(Battle.Arena(p.X, p.Y).Empty, 0);
                ASSERT_EQ(Battle.Arena(p.X, p.Y).Owner, k);
                ASSERT_EQ(Battle.Arena(p.X, p.Y).Dir, p.Dir);
            }
            ASSERT_EQ(MachinesOnArena(Battle), 15) << "fifteen machines on fifteen distinct cells";
        }
    }
    EXPECT_TRUE(anyRetry) << "no seed drew a taken cell: the retry went untested";
}

TEST_F(SeedArenaTest, seedingAgainRemovesEveryMachineOfTheBattleBefore)
{
    Load(2);
    TSplitMix64 random(5);
    SeedArena(Battle, random);
    PlaceMachine(Battle, 1, 1, 3, 1, { "crt 0,0" });
    PlaceMachine(Battle, 20, 20, 1, 2);
    PlaceMachine(Battle, 19, 20, 1, 2);
    Battle.Programs[1].MaxGeneration = 6;

    // The generator goes on from where the first seeding left it. The machines placed by hand and
    // the raised MaxGeneration must be gone afterwards.
    SeedArena(Battle, random);

    EXPECT_EQ(MachinesOnArena(Battle), 2);
    EXPECT_EQ(Battle.Processes[1], 1);
    EXPECT_EQ(Battle.Processes[2], 1);
    EXPECT_EQ(Battle.Programs[1].MaxGeneration, 1);
}

} // namespace
