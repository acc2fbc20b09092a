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
                ++row.Visits[size_t((y - 1) * rules::ArenaSize + (x - 1))];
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
                    ++row.KillsOf[ahead.Owner];
                    ++profile.Programs[ahead.Owner].KilledBy[before.Owner];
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
    int withOwnKills = 0;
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
            EXPECT_EQ(got.Visits, want.Visits);
            EXPECT_EQ(got.Moves, want.Moves);
            EXPECT_EQ(got.KillsOf, want.KillsOf);
            EXPECT_EQ(got.KilledBy, want.KilledBy);
            EXPECT_EQ(got.Made, want.Made);
            EXPECT_EQ(got.NoRoom, want.NoRoom);
            // By code, the same turns are counted once each, under another slot at most.
            uint64_t byCode = 0;
            for (const uint64_t count : got.CodeTurns)
                byCode += count;
            EXPECT_EQ(byCode, got.TotalTurns());
            // A program that never made a machine ran its own slots where they stand.
            if (got.Made == 0) {
                for (int slot = 1; slot <= engine::CodeSlots; ++slot)
                    EXPECT_EQ(got.CodeTurns[size_t(slot)], got.Turns[size_t(slot)]) << slot;
            }
            turns += got.TotalTurns();
            withKills += got.Kills() > 0;
            withOwnKills += got.KillsOf[size_t(k)] > 0;
        }
        EXPECT_EQ(turns, battle->Executed) << "battle " << b;
    }
    EXPECT_GT(withKills, 0) << "no battle had a kill: the fixture does not test the kills";
    EXPECT_GT(withOwnKills, 0) << "no program killed its own: the fixture does not tell them";
}

// A mine layer: its slot 1 runs once, and the mine it makes runs a copy of its slots 7..8 at
// its own slots 1..2, so by slot the mine's turns land on slots 1 and 2, by code on 7 and 8.
TEST(ProfileTest, countsTheTurnsOfCopiesByTheSlotTheyWereCopiedFrom)
{
    auto battle = std::make_unique<TBattle>();
    engine::TMemorySource layer("Layer\n"
                                "set 2,6\n" // 1
                                "crt 5,6\n" // 2: slots 7..8 into the mine's 1..2
                                "trn 1\n" // 3
                                "jmp 0\n" // 4: stands for ever
                                "\n\n" // 5, 6
                                "scn\n" // 7
                                "jmp -1\n"); // 8
    engine::LoadProgram(*battle, layer);
    engine::TMemorySource sitter("Sitter\njmp 0\n");
    engine::LoadProgram(*battle, sitter);
    StartTournament(*battle, 1);
    TProfile profile;
    TProfileObserver observer(profile);
    FightTournament(*battle, 60, &observer);
    const TProgramProfile& got = profile.Programs[1];
    ASSERT_EQ(got.Made, 1u) << "the layer's crt found no room: the fixture wants another seed";
    ASSERT_GT(got.Turns[1], 20u) << "by slot, the mine's scn counts as the layer's set";
    const std::pair<int, uint64_t> byCode[] = { { 1, 1 }, { 2, 1 }, { 3, 1 }, { 4, got.Turns[4] },
        { 7, got.Turns[1] - 1 }, { 8, got.Turns[2] - 1 } };
    for (const auto& [slot, turns] : byCode)
        EXPECT_EQ(got.CodeTurns[size_t(slot)], turns) << "slot " << slot;
    EXPECT_EQ(got.CodeTurns[0], 0u);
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
