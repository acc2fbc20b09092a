// The code the evolver makes is always a program the game reads back exactly as it was bred.
#include "evolve/evolution.h"
#include "evolve/genome.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace ternox::evolve {
namespace {

TCode Read(const std::string& file)
{
    engine::TMemorySource source(file);
    return CodeOf(engine::ReadProgram(source));
}

TEST(GenomeTest, everySlotIsWrittenAsAPlayerWouldWriteIt)
{
    struct TCase {
        const char* Line; // as read
        const char* Written; // as the evolver writes it
    };
    const TCase cases[] = {
        { "set #2,-3", "set #2,-3" },
        { "set 1,253", "set 1,-3" },
        { "jmp 255", "jmp -1" },
        { "trn #4", "trn #4" },
        { "cmp #1,#12", "cmp #1,#12" },
        { "crt -4,2", "crt -4,2" },
        { "mov 7", "mov" }, // operands an operation does not read are dropped
        { "jmp 3,9", "jmp 3" },
        { "Mov", "jmp 0" }, // a line the language does not have stands still, as jmp 0 does
        { "", "jmp 0" },
    };
    for (const TCase& c : cases) {
        const TCode code = Read(std::string("X\n") + c.Line + "\n");
        ASSERT_EQ(code.size(), 1u) << c.Line;
        EXPECT_EQ(InstructionLine(code[0]), c.Written) << c.Line;
    }
}

TEST(GenomeTest, bredCodeReadsBackExactlyAndStaysWithinAHundredSlots)
{
    TRandom random(7);
    std::vector<TCode> pool;
    for (int i = 0; i < 20; ++i)
        pool.push_back(RandomCode(random));
    // Many changes in a row: the code grows and shrinks, and must stay 1 to 100 slots.
    for (int step = 0; step < 20000; ++step) {
        TCode& code = pool[random.Below(uint32_t(pool.size()))];
        code = random.Chance(30) ? Crossed(code, pool[random.Below(uint32_t(pool.size()))], random)
                                 : Mutated(code, random);
        if (random.Chance(2)) // now and then a long one, to meet the limit
            while (code.size() < 100)
                code = Crossed(code, code, random);
        ASSERT_GE(code.size(), 1u);
        ASSERT_LE(code.size(), 100u);
        const std::string file = ProgramFile("G1.1", code);
        ASSERT_EQ(Read(file), code) << file;
        ASSERT_EQ(ProgramTextOf("G1.1", code).LinesRead, int(code.size()));
    }
}

// A slot's operation, as the code holds it.
engine::TOpCode Op(const engine::TInstruction& instruction)
{
    return engine::Decode(instruction);
}

TEST(GenomeTest, randomCodeIsMostlyClosedByAJumpToSlotOneAndCopiesAroundItsCrts)
{
    TRandom random(11);
    const int programs = 400;
    int closed = 0;
    int crts = 0;
    for (int i = 0; i < programs; ++i) {
        const TCode code = RandomCode(random);
        ASSERT_GE(code.size(), 3u);
        ASSERT_LE(code.size(), 14u);
        // A jump in the last slot that lands on slot 1, counted from itself.
        const engine::TInstruction& last = code.back();
        closed += Op(last) == engine::TOpCode::jmp && !last.AIsReg
            && int(code.size()) + int(int8_t(last.A)) == 1;
        // A crt copies from a few slots before itself to a few after, itself included.
        for (const engine::TInstruction& slot : code) {
            if (Op(slot) != engine::TOpCode::crt)
                continue;
            ++crts;
            EXPECT_FALSE(slot.AIsReg || slot.BIsReg) << InstructionLine(slot);
            EXPECT_TRUE(int8_t(slot.A) >= -7 && int8_t(slot.A) <= 0) << InstructionLine(slot);
            EXPECT_TRUE(int8_t(slot.B) >= 0 && int8_t(slot.B) <= 7) << InstructionLine(slot);
        }
    }
    // Seven in ten are closed; a random jump that happens to land there is rare.
    EXPECT_GT(closed, programs * 6 / 10);
    EXPECT_LT(closed, programs * 8 / 10);
    EXPECT_GT(crts, 0);
}

// Whether `code` is `parent` with one slot put in somewhere.
bool OneSlotPutIn(const TCode& parent, const TCode& code)
{
    if (code.size() != parent.size() + 1)
        return false;
    for (size_t at = 0; at < code.size(); ++at) {
        TCode without = code;
        without.erase(without.begin() + std::ptrdiff_t(at));
        if (without == parent)
            return true;
    }
    return false;
}

TEST(GenomeTest, aMutationChangesOnePlaceAndACrossingJoinsAHeadToATail)
{
    TRandom random(13);
    for (int step = 0; step < 2000; ++step) {
        const TCode parent = RandomCode(random);
        const TCode other = RandomCode(random);
        // 1. One slot replaced or altered, two swapped, one put in, doubled or taken out.
        const TCode mutated = Mutated(parent, random);
        if (mutated.size() == parent.size()) {
            std::vector<size_t> changed;
            for (size_t k = 0; k < parent.size(); ++k)
                if (!(mutated[k] == parent[k]))
                    changed.push_back(k);
            ASSERT_LE(changed.size(), 2u) << ProgramFile("M", mutated);
            if (changed.size() == 2) {
                EXPECT_TRUE(mutated[changed[0]] == parent[changed[1]]
                    && mutated[changed[1]] == parent[changed[0]])
                    << ProgramFile("M", mutated);
            }
        } else {
            EXPECT_TRUE(OneSlotPutIn(parent, mutated) || OneSlotPutIn(mutated, parent))
                << ProgramFile("P", parent) << ProgramFile("M", mutated);
        }
        // 2. The first slots of one, then the last of the other from some slot on.
        const TCode crossed = Crossed(parent, other, random);
        bool joined = false;
        for (size_t keep = 1; keep <= parent.size() && keep <= crossed.size() && !joined; ++keep) {
            const TCode head(parent.begin(), parent.begin() + std::ptrdiff_t(keep));
            const TCode tail(crossed.begin() + std::ptrdiff_t(keep), crossed.end());
            joined = TCode(crossed.begin(), crossed.begin() + std::ptrdiff_t(keep)) == head
                && tail.size() <= other.size()
                && std::equal(tail.begin(), tail.end(), other.end() - std::ptrdiff_t(tail.size()));
        }
        EXPECT_TRUE(joined) << ProgramFile("A", parent) << ProgramFile("B", other)
                            << ProgramFile("X", crossed);
    }
}

TEST(GenomeTest, membersRankByScoreThenByFewerSlots)
{
    std::vector<TMember> members(4);
    members[0].Wins = 1, members[0].Slots = 9; // 3
    members[1].Draws = 3, members[1].Slots = 4; // 3, shorter
    members[2].Wins = 2, members[2].Slots = 50; // 6
    members[3].Draws = 3, members[3].Slots = 4; // 3, as short as slot 2: after it
    EXPECT_EQ(RankMembers(members), (std::vector<size_t> { 2, 1, 3, 0 }));
}

} // namespace
} // namespace ternox::evolve
