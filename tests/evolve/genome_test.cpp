// The code the evolver makes is always a program the game reads back exactly as it was bred.
#include "evolve/evolution.h"
#include "evolve/genome.h"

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
