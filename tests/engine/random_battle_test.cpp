#include "engine/arena.h"
#include "game/battle.h"
#include "support/random_programs.h"

#include <array>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace ternox::engine;
using ternox::game::RunCycle;
using ternox::game::StartBattle;
using ternox::game::TBattle;

namespace {

// Every machine belongs to a loaded program and faces one of the four ways, and every
// program's count is the number of its machines on the arena.
void ExpectConsistent(const TBattle& battle, int cycle)
{
    std::array<int32_t, MaxPrograms + 1> counted {};
    for (int y = 1; y <= ArenaSize; ++y) {
        for (int x = 1; x <= ArenaSize; ++x) {
            if (battle.Arena.Empty(x, y))
                continue;
            const TMachine& machine = battle.Arena.Machine(x, y);
            ASSERT_GE(machine.Owner, 1) << "cycle " << cycle << " at (" << x << ", " << y << ")";
            ASSERT_LE(machine.Owner, battle.ProgramCount)
                << "cycle " << cycle << " at (" << x << ", " << y << ")";
            ASSERT_GE(machine.Dir, 1) << "cycle " << cycle << " at (" << x << ", " << y << ")";
            ASSERT_LE(machine.Dir, 4) << "cycle " << cycle << " at (" << x << ", " << y << ")";
            ++counted[machine.Owner];
        }
    }
    for (int k = 1; k <= MaxPrograms; ++k)
        ASSERT_EQ(battle.Processes[size_t(k)], counted[size_t(k)])
            << "cycle " << cycle << ", program " << k;
}

struct TSeen {
    bool Created = false; // a count rose: some crt made a machine
    bool Killed = false; // a count fell: some kll struck
};

TSeen Fight(TBattle& battle, const std::vector<std::string>& programs, uint64_t seed, int cycles)
{
    TSeen seen;
    for (const std::string& text : programs) {
        TMemorySource source(text);
        LoadProgram(battle, source);
    }
    StartBattle(battle, seed);
    battle.ResultAcknowledged = true; // no victory test: the battle goes on to the end
    ExpectConsistent(battle, 0);
    for (int cycle = 1; cycle <= cycles && !testing::Test::HasFatalFailure(); ++cycle) {
        const auto before = battle.Processes;
        RunCycle(battle);
        ExpectConsistent(battle, cycle);
        for (int k = 1; k <= battle.ProgramCount; ++k) {
            seen.Created = seen.Created || battle.Processes[size_t(k)] > before[size_t(k)];
            seen.Killed = seen.Killed || battle.Processes[size_t(k)] < before[size_t(k)];
        }
    }
    return seen;
}

TEST(RandomBattles, keepEveryCountEqualToTheMachinesOnTheArena)
{
    constexpr int Battles = 40;
    constexpr int Cycles = 3000;
    ternox::testing::TProgramWriter writer(20240611);
    std::mt19937_64 random(7);
    TSeen seen;
    for (int b = 0; b < Battles && !HasFatalFailure(); ++b) {
        const int count = 2 + int(random() % 14);
        std::vector<std::string> programs;
        for (int k = 0; k < count; ++k)
            programs.push_back(writer.Program());
        const uint64_t seed = random();
        SCOPED_TRACE("battle " + std::to_string(b) + ", seed " + std::to_string(seed));
        auto battle = std::make_unique<TBattle>();
        const TSeen fought = Fight(*battle, programs, seed, Cycles);
        seen.Created = seen.Created || fought.Created;
        seen.Killed = seen.Killed || fought.Killed;

        // The same programs and seed fight the same battle again.
        if (b % 10 == 0) {
            auto again = std::make_unique<TBattle>();
            Fight(*again, programs, seed, Cycles);
            EXPECT_TRUE(again->Arena == battle->Arena);
            EXPECT_TRUE(again->Processes == battle->Processes);
        }
    }
    EXPECT_TRUE(seen.Created) << "no random program ever made a machine";
    EXPECT_TRUE(seen.Killed) << "no random program ever killed a machine";
}

} // namespace
