// Sample pairings whose standing machines go round the same cycles until the draw: the
// tournament finishes them as soon as they repeat, and must leave them exactly as running
// every cycle to the limit does, by the engine and by the plain rules.
#include "game/battle.h"
#include "rules/rules.h"
#include "support/cell_grid.h"
#include "support/environment_count.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace ternox::game {
namespace {

// What a tournament battle holds when it is decided, before its arena is emptied.
struct TEnd {
    tests::TCellGrid Cells;
    std::array<int32_t, engine::MaxPrograms + 1> Processes {};
    std::array<int32_t, engine::MaxPrograms + 1> MaxGeneration {};
    uint64_t Executed = 0;
    int32_t Cycles = 0;
    bool Draw = false;

    friend bool operator==(const TEnd&, const TEnd&) = default;
};

void Note(TEnd& end, const engine::TState& state, int32_t cycles, bool draw)
{
    end.Cells = tests::Grid(state.Arena);
    end.Processes = state.Processes;
    for (int k = 0; k <= engine::MaxPrograms; ++k)
        end.MaxGeneration[size_t(k)] = state.Programs[size_t(k)].MaxGeneration;
    end.Executed = state.Executed;
    end.Cycles = cycles;
    end.Draw = draw;
}

// How a tournament battle got to its end: the cycles it ran, and when it found the repeat.
struct TRunCount {
    int32_t Ran = 0; // cycles run, not counted
    int32_t RanBeforeSkip = -1; // cycles run when the periods were skipped; -1: never
    uint64_t Periods = 0; // periods skipped
};

class TEndWitness final : public TTournamentObserver {
public:
    TEndWitness(TEnd& end, TRunCount& count)
        : End(end)
        , Count(count)
    {
    }
    void CycleRan(const TBattle&, int32_t) override { ++Count.Ran; }
    void PeriodsSkipped(uint64_t periods) override
    {
        Count.RanBeforeSkip = Count.Ran;
        Count.Periods = periods;
    }
    void Decided(const TBattle& battle) override
    {
        Note(End, battle, battle.Cycles, battle.IsDraw);
    }
    bool EveryCycle() const override { return false; }

private:
    TEnd& End;
    TRunCount& Count;
};

// The first difference between two ends, or success.
::testing::AssertionResult SameEnd(const TEnd& got, const TEnd& expected)
{
    if (got.Draw != expected.Draw || got.Cycles != expected.Cycles)
        return ::testing::AssertionFailure()
            << "ended after " << got.Cycles << " cycles" << (got.Draw ? " in a draw" : " in a win")
            << ", not " << expected.Cycles;
    for (int y = 1; y <= engine::ArenaSize; ++y) {
        for (int x = 1; x <= engine::ArenaSize; ++x) {
            const engine::TCell& a = got.Cells(x, y);
            const engine::TCell& b = expected.Cells(x, y);
            if (!(a == b))
                return ::testing::AssertionFailure()
                    << "cell (" << x << ", " << y << ") differs: empty " << int(a.Empty) << " ip "
                    << int(a.IP) << " dir " << int(a.Dir) << " generation " << a.Generation
                    << ", expected empty " << int(b.Empty) << " ip " << int(b.IP) << " dir "
                    << int(b.Dir) << " generation " << b.Generation;
        }
    }
    if (got.Processes != expected.Processes)
        return ::testing::AssertionFailure() << "the machine counts differ";
    if (got.MaxGeneration != expected.MaxGeneration)
        return ::testing::AssertionFailure() << "the deepest generations differ";
    if (got.Executed != expected.Executed)
        return ::testing::AssertionFailure()
            << got.Executed << " turns taken, not " << expected.Executed;
    return ::testing::AssertionSuccess();
}

struct TPairing {
    const char* A;
    const char* B;
};

std::string Sample(const char* name)
{
    return std::string(TERNOX_PROGRAMS_DIR) + "/" + name + ".prg";
}

std::unique_ptr<TBattle> Loaded(const std::string& a, const std::string& b)
{
    auto loaded = std::make_unique<TBattle>();
    for (const std::string& name : { a, b })
        engine::LoadProgram(*loaded, Sample(name.c_str()));
    return loaded;
}

void Start(TBattle& battle, const TBattle& loaded, uint64_t seed)
{
    ResetBattle(battle, loaded);
    StartTournament(battle, seed);
}

// The tournament as it is run: the repeat found and the periods to the limit skipped.
void FightShortened(TBattle& battle, const TBattle& loaded, uint64_t seed, int32_t limit, TEnd& end,
    TRunCount* count = nullptr)
{
    Start(battle, loaded, seed);
    TRunCount ignored;
    TEndWitness witness(end, count ? *count : ignored);
    FightTournament(battle, limit, &witness);
}

// The tournament's loop by hand, every cycle run, noting the battle at each limit (in
// rising order) that it reaches undecided.
void FightEveryCycle(TBattle& battle, const TBattle& loaded, uint64_t seed,
    const std::vector<int32_t>& limits, std::vector<TEnd>& ends)
{
    Start(battle, loaded, seed);
    for (size_t k = 0; k < limits.size(); ++k) {
        while (battle.Cycles < limits[k]) {
            if (RunCycle(battle) == TOutcome::TournamentVictory)
                return;
        }
        Note(ends[k], battle, battle.Cycles, true);
    }
}

// The plain rules, loading and seeding the same files from the same seed themselves, every
// cycle to the limit with the victory test.
void FightPlainly(const TPairing& pairing, uint64_t seed, int32_t limit, TEnd& end)
{
    auto plain = std::make_unique<rules::TState>();
    for (const char* name : { pairing.A, pairing.B }) {
        engine::TFileSource file(Sample(name));
        rules::LoadProgram(*plain, engine::ReadProgram(file));
    }
    engine::TSplitMix64 draws(seed);
    rules::SeedArena(*plain, draws);
    for (int32_t cycle = 1; cycle <= limit; ++cycle) {
        rules::RunMachines(*plain);
        int alive = 0;
        for (int k = 1; k <= plain->ProgramCount; ++k)
            alive += plain->Processes[size_t(k)] > 0;
        if (alive <= 1)
            return; // decided: not the draw these pairings come to
    }
    for (int y = 1; y <= engine::ArenaSize; ++y) {
        for (int x = 1; x <= engine::ArenaSize; ++x) {
            const rules::TCell& cell = plain->Cell(x, y);
            engine::TCell& noted = end.Cells(x, y);
            noted.Owner = cell.Owner;
            noted.Dir = cell.Dir;
            noted.Prog = cell.Prog;
            noted.Empty = cell.Empty;
            noted.Acted = cell.Acted;
            noted.IP = cell.IP;
            noted.Generation = cell.Generation;
        }
    }
    end.Processes = plain->Processes;
    for (int k = 0; k <= engine::MaxPrograms; ++k)
        end.MaxGeneration[size_t(k)] = plain->Programs[size_t(k)].MaxGeneration;
    end.Executed = plain->Executed;
    end.Cycles = limit;
    end.Draw = true;
}

// The limit, and others near it: a wrong period leaves a wrong end at most of them.
const std::vector<int32_t> Limits { 49979, 49990, DrawCycles, 50001, 50013 };

TEST(RepeatingDrawTest, endsAsEveryCycleRunToTheLimitLeavesIt)
{
    const std::vector<TPairing> pairings { { "breeder", "guard" }, { "guard", "hunter" },
        { "spinner", "swarm" }, { "bomber", "swarm" }, { "hunter", "spinner" } };
    auto battle = std::make_unique<TBattle>();
    auto end = std::make_unique<TEnd>();
    for (const TPairing& pairing : pairings) {
        const auto loaded = Loaded(pairing.A, pairing.B);
        // The first seeds from 1 whose battle comes to a draw by repeating: three, or as many
        // as test.sh asks of the slower sanitized build (TERNOX_REPEATING_ROUNDS).
        const size_t wanted = size_t(tests::CountFromEnvironment("TERNOX_REPEATING_ROUNDS", 3));
        std::vector<uint64_t> seeds;
        for (uint64_t seed = 1; seed <= 40 && seeds.size() < wanted; ++seed) {
            FightShortened(*battle, *loaded, seed, DrawCycles, *end);
            if (battle->IsDraw && battle->Repeats.Period() > 0)
                seeds.push_back(seed);
        }
        ASSERT_EQ(seeds.size(), wanted) << pairing.A << " - " << pairing.B
                                        << " seldom repeats: not the pairing these battles need";
        for (const uint64_t seed : seeds) {
            SCOPED_TRACE(
                std::string(pairing.A) + " - " + pairing.B + ", seed " + std::to_string(seed));
            std::vector<TEnd> expected(Limits.size());
            FightEveryCycle(*battle, *loaded, seed, Limits, expected);
            for (size_t k = 0; k < Limits.size(); ++k) {
                SCOPED_TRACE("limit " + std::to_string(Limits[k]));
                TRunCount count;
                FightShortened(*battle, *loaded, seed, Limits[k], *end, &count);
                const int32_t period = battle->Repeats.Period();
                EXPECT_GT(period, 0);
                EXPECT_TRUE(SameEnd(*end, expected[k]));
                // Every whole period left at the repeat is counted, not run: what is run after
                // it is less than one period.
                ASSERT_GE(count.RanBeforeSkip, 0) << "the periods were never skipped";
                EXPECT_LT(count.Ran - count.RanBeforeSkip, period);
                EXPECT_EQ(int64_t(count.Ran) + int64_t(count.Periods) * period, int64_t(Limits[k]));
            }
        }
        // The plain rules agree with the end the shortcut gives, for the first seed.
        SCOPED_TRACE(std::string(pairing.A) + " - " + pairing.B + " by the plain rules");
        auto plain = std::make_unique<TEnd>();
        FightPlainly(pairing, seeds[0], DrawCycles, *plain);
        FightShortened(*battle, *loaded, seeds[0], DrawCycles, *end);
        EXPECT_TRUE(SameEnd(*end, *plain));
    }
}

// Counts the cycles it is told of.
class TCycleCounter final : public TTournamentObserver {
public:
    void CycleRan(const TBattle&, int32_t ran) override
    {
        ++Told;
        Last = ran;
    }
    int32_t Told = 0;
    int32_t Last = 0;
};

// An observer that must see every cycle is told of each one, though the battle repeats.
TEST(RepeatingDrawTest, runsEveryCycleForAnObserverThatSeesEach)
{
    const auto loaded = Loaded("guard", "hunter");
    auto battle = std::make_unique<TBattle>();
    Start(*battle, *loaded, 1);
    TCycleCounter counter;
    FightTournament(*battle, DrawCycles, &counter);
    ASSERT_TRUE(battle->IsDraw);
    EXPECT_EQ(counter.Told, DrawCycles);
    EXPECT_EQ(battle->Repeats.Period(), 0);
    // Unwatched, the same battle is found to repeat.
    Start(*battle, *loaded, 1);
    FightTournament(*battle, DrawCycles);
    EXPECT_GT(battle->Repeats.Period(), 0);
}

} // namespace
} // namespace ternox::game
