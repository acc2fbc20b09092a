#include "game/profile.h"
#include "rules/rules.h"
#include "support/random_programs.h"

#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>

namespace ternox::game {
namespace {

// The profile by the plain rules: the tournament's cycles, each turn counted at its place in
// the scan from the whole records before and after it.
TProfile PlainProfile(rules::TState& plain, int32_t drawCycles)
{
    TProfile profile;
    for (int32_t cycle = 0; cycle < drawCycles; ++cycle) {
        for (int y = 1; y <= rules::ArenaSize; ++y)
            for (int x = 1; x <= rules::ArenaSize; ++x)
                plain.Cell(x, y).Acted = 0;
        for (int y = 1; y <= rules::ArenaSize; ++y) {
            for (int x = 1; x <= rules::ArenaSize; ++x) {
                const rules::TCell before = plain.Cell(x, y);
                if (before.Empty || before.Acted)
                    continue;
                const rules::TFront front = rules::CellInFront(x, y, before.Dir);
                const rules::TCell ahead
                    = front.Exists ? plain.Cell(front.x, front.y) : rules::TCell {};
                rules::ExecuteInstruction(plain, x, y);
                TProgramProfile& row = profile.Programs[before.Owner];
                ++row.Turns[before.IP];
                const rules::TOperation op
                    = rules::OperationOf(rules::Fetch(before.Prog, before.IP));
                const bool filled
                    = front.Exists && ahead.Empty && !plain.Cell(front.x, front.y).Empty;
                if (op == rules::TOperation::mov && filled)
                    ++row.Moves;
                if (op == rules::TOperation::crt)
                    ++(filled ? row.Made : row.NoRoom);
                if (op == rules::TOperation::kll && front.Exists && !ahead.Empty
                    && plain.Cell(front.x, front.y).Empty) {
                    ++row.Kills;
                    ++profile.Programs[ahead.Owner].Killed;
                }
            }
        }
        int alive = 0;
        for (int k = 1; k <= plain.ProgramCount; ++k)
            alive += plain.Processes[size_t(k)] > 0;
        if (alive <= 1)
            break; // the tournament's victory test: the cycle ran, the battle is over
    }
    return profile;
}

// Random programs, some of them breeding, fought to short limits: every count of every slot
// must be the plain rules', and a program's slots must add up to the turns the battle took.
TEST(ProfileTest, countsEveryTurnAtItsSlotAndEveryEffectAsThePlainRulesDo)
{
    tests::TProgramWriter writer(26);
    std::mt19937_64 random(26);
    auto battle = std::make_unique<TBattle>();
    auto plain = std::make_unique<rules::TState>();
    int withKills = 0;
    for (int b = 0; b < 40; ++b) {
        *battle = TBattle {};
        *plain = rules::TState {};
        const int count = 2 + int(random() % 14);
        for (int k = 0; k < count; ++k) {
            const std::string text = writer.Program();
            engine::TMemorySource source(text);
            engine::LoadProgram(*battle, source);
            engine::TMemorySource again(text);
            rules::LoadProgram(*plain, engine::ReadProgram(again));
        }
        const uint64_t seed = random();
        const int32_t limit = 50 + int32_t(random() % 400);
        StartTournament(*battle, seed);
        engine::TSplitMix64 draws(seed);
        rules::SeedArena(*plain, draws);

        TProfile profile;
        TProfileObserver observer(profile);
        FightTournament(*battle, limit, &observer);
        const TProfile expected = PlainProfile(*plain, limit);

        uint64_t turns = 0;
        for (int k = 1; k <= count; ++k) {
            SCOPED_TRACE("battle " + std::to_string(b) + ", program " + std::to_string(k));
            const TProgramProfile& got = profile.Programs[size_t(k)];
            const TProgramProfile& want = expected.Programs[size_t(k)];
            EXPECT_EQ(got.Turns, want.Turns);
            EXPECT_EQ(got.Moves, want.Moves);
            EXPECT_EQ(got.Kills, want.Kills);
            EXPECT_EQ(got.Killed, want.Killed);
            EXPECT_EQ(got.Made, want.Made);
            EXPECT_EQ(got.NoRoom, want.NoRoom);
            turns += got.TotalTurns();
            withKills += got.Kills > 0;
        }
        EXPECT_EQ(turns, battle->Executed) << "battle " << b;
    }
    EXPECT_GT(withKills, 0) << "no battle had a kill: the fixture does not test the kills";
}

// Everything on the profile of every cycle run, told after every cycle.
class TEveryCycle final : public TProfileObserver {
public:
    using TProfileObserver::TProfileObserver;
    bool EveryCycle() const override { return true; }
};

std::unique_ptr<TBattle> Loaded(const char* a, const char* b)
{
    auto loaded = std::make_unique<TBattle>();
    for (const char* name : { a, b })
        engine::LoadProgram(*loaded, std::string(TERNOX_PROGRAMS_DIR) + "/" + name + ".prg");
    return loaded;
}

// A battle that comes back to a state it was in is finished without running its periods;
// the profile counts them as they would have run.
TEST(ProfileTest, countsTheSkippedPeriodsOfARepeatingBattleAsIfTheyHadRun)
{
    const auto loaded = Loaded("guard", "hunter");
    auto battle = std::make_unique<TBattle>();
    int repeated = 0;
    for (uint64_t seed = 1; seed <= 6; ++seed) {
        for (const int32_t limit : { 3001, 4096 }) {
            TProfile skipped;
            TProfileObserver quick(skipped);
            ResetBattle(*battle, *loaded);
            StartTournament(*battle, seed);
            FightTournament(*battle, limit, &quick);
            const bool repeats = battle->Repeats.Period() > 0;
            repeated += repeats;
            const uint64_t executed = battle->Executed;

            TProfile every;
            TEveryCycle slow(every);
            ResetBattle(*battle, *loaded);
            StartTournament(*battle, seed);
            FightTournament(*battle, limit, &slow);
            ASSERT_EQ(battle->Executed, executed);
            EXPECT_EQ(skipped, every)
                << "seed " << seed << ", limit " << limit << (repeats ? ", periods skipped" : "");
        }
    }
    EXPECT_GT(repeated, 0) << "no battle repeated: the fixture does not test the skip";
}

} // namespace
} // namespace ternox::game
