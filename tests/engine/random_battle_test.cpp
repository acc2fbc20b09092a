#include "engine/arena.h"
#include "support/cell_grid.h"
#include "support/invariants.h"
#include "support/random_programs.h"

#include <array>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace ternox::engine;

namespace {

struct TSeen {
    bool Created = false; // a count rose: some crt made a machine
    bool Killed = false; // a count fell: some kll struck
};

// Fights `cycles` cycles without a victory test, watching the invariants after each.
TSeen Fight(TState& battle, const std::vector<std::string>& programs, uint64_t seed, int cycles)
{
    TSeen seen;
    for (const std::string& text : programs) {
        TMemorySource source(text);
        LoadProgram(battle, source);
    }
    TSplitMix64 random(seed);
    SeedArena(battle, random);
    ternox::tests::TInvariantWatch watch(battle);
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        const auto before = battle.Processes;
        watch.Before(battle);
        RunMachines(battle);
        const std::string fault = watch.After(battle);
        if (!fault.empty()) {
            ADD_FAILURE() << "cycle " << cycle << ": " << fault;
            return seen;
        }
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
    ternox::tests::TProgramWriter writer(20240611);
    std::mt19937_64 random(7);
    TSeen seen;
    for (int b = 0; b < Battles && !HasFailure(); ++b) {
        const int count = 2 + int(random() % 14);
        std::vector<std::string> programs;
        for (int k = 0; k < count; ++k)
            programs.push_back(writer.Program());
        const uint64_t seed = random();
        SCOPED_TRACE("battle " + std::to_string(b) + ", seed " + std::to_string(seed));
        auto battle = std::make_unique<TState>();
        const TSeen fought = Fight(*battle, programs, seed, Cycles);
        seen.Created = seen.Created || fought.Created;
        seen.Killed = seen.Killed || fought.Killed;

        // The same programs and seed fight the same battle again.
        if (b % 10 == 0) {
            auto again = std::make_unique<TState>();
            Fight(*again, programs, seed, Cycles);
            EXPECT_TRUE(again->Arena == battle->Arena);
            EXPECT_TRUE(again->Processes == battle->Processes);
        }
    }
    EXPECT_TRUE(seen.Created) << "no random program ever made a machine";
    EXPECT_TRUE(seen.Killed) << "no random program ever killed a machine";
}

// A battle copied mid-fight, by construction or by assignment, is a battle of its own: the
// code pool and its decoded slots, which a fresh arena takes as zeroed memory, are copied
// with the rest, so the original's crts write nothing into the copy's code, and the copy
// fights on as the original would have.
TEST(RandomBattles, copiedMidFightGoOnAsTheOriginalWould)
{
    ternox::tests::TProgramWriter writer(31);
    std::vector<std::string> programs;
    for (int k = 0; k < 6; ++k)
        programs.push_back(writer.Program());
    auto battle = std::make_unique<TState>();
    const TSeen fought = Fight(*battle, programs, 5, 400);
    ASSERT_TRUE(fought.Created) << "the copies below would share no code written in the fight";
    const auto built = std::make_unique<TState>(*battle);
    auto assigned = std::make_unique<TState>();
    *assigned = *battle;
    const ternox::tests::TCellGrid atCopy = ternox::tests::Grid(battle->Arena);

    for (int cycle = 0; cycle < 400; ++cycle)
        RunMachines(*battle);
    EXPECT_TRUE(ternox::tests::Grid(built->Arena) == atCopy);
    EXPECT_TRUE(ternox::tests::Grid(assigned->Arena) == atCopy);
    for (TState* copy : { built.get(), assigned.get() }) {
        for (int cycle = 0; cycle < 400; ++cycle)
            RunMachines(*copy);
        EXPECT_TRUE(ternox::tests::Grid(copy->Arena) == ternox::tests::Grid(battle->Arena));
        EXPECT_EQ(copy->Executed, battle->Executed);
    }
}

} // namespace
