#include "game/commands.h"
#include "support/game_fakes.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <memory>
#include <random>

namespace ternox::game {
namespace {

std::string Sample(const char* name)
{
    return std::string(TERNOX_PROGRAMS_DIR) + "/" + name + ".prg";
}

// What running `cycles` cycles of the battle from its start gives, counted in a profile; the
// victory found in cycle `acknowledgedAt` (if any) closed at once, as the player closes it.
struct TReference {
    TBattle Battle;
    TProfile Profile;
};
std::unique_ptr<TReference> Reference(
    const TBattle& loaded, uint64_t seed, int32_t cycles, int32_t acknowledgedAt = -1)
{
    auto reference = std::make_unique<TReference>();
    ResetBattle(reference->Battle, loaded);
    StartGame(reference->Battle, seed);
    TProfileObserver counting(reference->Profile);
    counting.Started(reference->Battle);
    for (int32_t c = 0; c < cycles; ++c) {
        if (acknowledgedAt >= 0 && c >= acknowledgedAt)
            reference->Battle.ResultAcknowledged = true;
        RunCycle(reference->Battle, &counting);
    }
    if (acknowledgedAt >= 0 && cycles >= acknowledgedAt)
        reference->Battle.ResultAcknowledged = true;
    return reference;
}

::testing::AssertionResult SameBattle(const TBattle& got, const TReference& want)
{
    const TBattle& w = want.Battle;
    if (got.Cycles != w.Cycles)
        return ::testing::AssertionFailure() << "cycle " << got.Cycles << ", not " << w.Cycles;
    if (!(got.Arena == w.Arena))
        return ::testing::AssertionFailure() << "another arena in cycle " << w.Cycles;
    if (got.Processes != w.Processes || got.Executed != w.Executed || got.Winner != w.Winner
        || got.ResultAcknowledged != w.ResultAcknowledged)
        return ::testing::AssertionFailure() << "other counts or values in cycle " << w.Cycles;
    for (int k = 1; k <= w.ProgramCount; ++k)
        if (got.Programs[size_t(k)].MaxGeneration != w.Programs[size_t(k)].MaxGeneration)
            return ::testing::AssertionFailure() << "another deepest generation of " << k;
    return ::testing::AssertionSuccess();
}

class DebuggerTest : public ::testing::Test {
protected:
    void Start(std::initializer_list<const char*> names, uint64_t seed)
    {
        for (const char* name : names)
            engine::LoadProgram(Loaded, Sample(name));
        for (const char* name : names)
            Game.LoadProgram(Sample(name));
        Seed = seed;
        Game.SetFirstSeed(seed);
        Game.StartEmulation();
        Game.TogglePause();
    }
    ::testing::AssertionResult AsFromTheStart(int32_t acknowledgedAt = -1)
    {
        const auto want = Reference(Loaded, Seed, Game.Battle().Cycles, acknowledgedAt);
        const auto same = SameBattle(Game.Battle(), *want);
        if (!same)
            return same;
        if (!(Game.Debugger().Profile() == want->Profile))
            return ::testing::AssertionFailure()
                << "another profile in cycle " << want->Battle.Cycles;
        return same;
    }

    tests::TFakeTimer tmrMain;
    tests::TFakeTimer tmrTime;
    tests::TFakeDialog Dialog;
    tests::TFakeScreen Screen;
    TGame Game { tmrMain, tmrTime, Dialog, Screen, "/opt/ternox/bin/ternox" };
    TBattle Loaded;
    uint64_t Seed = 0;
};

// Forward, back by one and by ten, to the start and to any cycle reached, in a random order:
// every time the battle is what running that many cycles from the start gives.
TEST_F(DebuggerTest, goingBackAndForthAlwaysGivesTheBattleRunFromTheStart)
{
    Start({ "replicator", "hunter", "bomber", "plague" }, 11);
    Game.StepCycles(70);
    ASSERT_EQ(Game.Battle().Cycles, 70);
    std::mt19937 random(3);
    for (int move = 0; move < 60; ++move) {
        const int32_t before = Game.Battle().Cycles;
        switch (random() % 5) {
        case 0:
            Game.StepBack(1);
            EXPECT_EQ(Game.Battle().Cycles, std::max(0, before - 1));
            break;
        case 1:
            Game.StepBack(10);
            EXPECT_EQ(Game.Battle().Cycles, std::max(0, before - 10));
            break;
        case 2:
            Game.GoToCycle(0);
            break;
        case 3:
            Game.GoToCycle(int32_t(random() % 71));
            break;
        case 4:
            Game.StepCycles(1 + int(random() % 12));
            break;
        }
        ASSERT_TRUE(AsFromTheStart()) << "move " << move;
    }
    Game.GoToCycle(0);
    EXPECT_EQ(Game.Battle().Cycles, 0);
    EXPECT_EQ(Game.Debugger().Profile(), TProfile {});
    // Beyond the furthest cycle reached the timeline has nothing: it goes there at most.
    Game.GoToCycle(500);
    EXPECT_LE(Game.Battle().Cycles, Game.Debugger().Timeline().Furthest());
    EXPECT_TRUE(AsFromTheStart());
}

// Going back needs a pause; running, with a result box up, or with no battle it does nothing.
TEST_F(DebuggerTest, goesBackOnlyInAPausedBattle)
{
    Game.StepBack(1); // no battle at all
    Start({ "seeker", "hunter" }, 4);
    Game.StepCycles(20);
    Game.TogglePause(); // running again
    Game.StepBack(5);
    EXPECT_EQ(Game.Battle().Cycles, 20);
    Game.TogglePause();
    Game.StepBack(5);
    EXPECT_EQ(Game.Battle().Cycles, 15);
}

// A battle past its victory: the box was closed and the battle ran on without the test. Going
// back before the victory and forward past it again finds the battle as it ran on.
TEST_F(DebuggerTest, aBattleGoneBackPastItsAcknowledgedVictoryRunsOnAsItDid)
{
    Start({ "replicator", "seeker" }, 2);
    Game.StepCycles(100000);
    ASSERT_TRUE(Game.ResultShown());
    const int32_t won = Game.Battle().Cycles;
    Game.DismissResult(); // the battle runs on
    Game.TogglePause();
    Game.StepCycles(30);
    Game.StepBack(40);
    ASSERT_EQ(Game.Battle().Cycles, won - 10);
    EXPECT_TRUE(AsFromTheStart(won));
    Game.GoToCycle(won + 30);
    EXPECT_TRUE(AsFromTheStart(won));
    EXPECT_FALSE(Game.ResultShown());
    // Stepped again over the cycle of the victory, the box comes up again.
    Game.StepBack(35);
    Game.StepCycles(10);
    EXPECT_TRUE(Game.ResultShown());
    EXPECT_EQ(Game.Battle().Cycles, won);
}

// The seconds counter goes back and forth with the arena: each cycle shows the time it was
// first reached at, and a battle resumed from the past counts on from there.
TEST_F(DebuggerTest, goingToACycleShowsTheSecondsItWasReachedAt)
{
    Start({ "seeker", "hunter" }, 4);
    Game.TogglePause(); // running: a second passes after every tenth cycle
    for (int cycle = 1; cycle <= 45; ++cycle) {
        Game.tmrMainTimer();
        if (cycle % 10 == 0)
            Game.tmrTimeTimer();
    }
    Game.TogglePause();
    ASSERT_EQ(Game.Battle().Seconds, 4);
    for (const auto& [cycle, seconds] :
        { std::pair { 0, 0 }, { 10, 0 }, { 11, 1 }, { 31, 3 }, { 45, 4 }, { 20, 1 } }) {
        Game.GoToCycle(cycle);
        EXPECT_EQ(Game.Battle().Cycles, cycle);
        EXPECT_EQ(Game.Battle().Seconds, seconds) << "cycle " << cycle;
    }
    Game.StepBack(11);
    EXPECT_EQ(Game.Battle().Seconds, 0);
    Game.TogglePause();
    Game.tmrTimeTimer();
    EXPECT_EQ(Game.Battle().Seconds, 1);
}

// The snapshots of a long battle stay within the memory they are given: every other one is let
// go and the gap doubles, and going to any cycle is still exact.
TEST(TimelineTest, keepsItsSnapshotsWithinItsMemoryAndStaysExact)
{
    TBattle loaded;
    for (const char* name : { "replicator", "swarm", "plague" })
        engine::LoadProgram(loaded, Sample(name));
    auto battle = std::make_unique<TBattle>();
    ResetBattle(*battle, loaded);
    StartGame(*battle, 8);
    TProfile profile;
    TProfileObserver counting(profile);
    counting.Started(*battle);
    constexpr size_t Limit = 2 << 20;
    TTimeline timeline(Limit);
    timeline.Start(*battle, counting.Counter());
    for (int32_t c = 1; c <= 1500; ++c) {
        RunCycle(*battle, &counting);
        timeline.CycleRan(*battle, counting.Counter());
        ASSERT_LE(timeline.Bytes(), Limit);
    }
    EXPECT_GT(timeline.Gap(), TTimeline::FirstGap) << "the fixture never passed the limit";
    for (const int32_t cycle : { 1499, 0, 777, 1500, 1, 1024 }) {
        timeline.GoTo(*battle, counting.Counter(), cycle);
        const auto want = Reference(loaded, 8, cycle);
        ASSERT_TRUE(SameBattle(*battle, *want));
        EXPECT_EQ(profile, want->Profile);
    }
}

// The window's watcher, told of the breakpoints the battle reaches.
class TBreakWatcher final : public TCycleWatcher {
public:
    void BeforeCycle(const TBattle&) override { }
    void AfterCycle(const TBattle&) override { }
    void BattleReset(const TBattle&) override { }
    void BreakpointHit(const TBattle& battle, const TBreakpoints::THit& hit) override
    {
        Hits.push_back(hit);
        Cycles.push_back(battle.Cycles);
    }
    std::vector<TBreakpoints::THit> Hits;
    std::vector<int32_t> Cycles;
};

// A breakpoint on a slot pauses the running battle at the end of the first cycle in which a
// machine of its program took a turn there: the cycle the runner's tournament stops in.
TEST_F(DebuggerTest, aBreakpointPausesTheRunningBattleInTheCycleTheTournamentStopsIn)
{
    TBreakWatcher watcher;
    Game.SetWatcher(&watcher);
    Start({ "seeker", "hunter" }, 5);
    for (const auto& [program, slot] :
        { std::pair { 1, 11 }, std::pair { 2, 5 }, std::pair { 1, 5 } }) {
        SCOPED_TRACE(std::to_string(program) + ":" + std::to_string(slot));
        Game.Debugger().Breakpoints().ClearSlots();
        Game.Debugger().Breakpoints().Toggle(program, slot);
        Game.SetFirstSeed(Seed);
        Game.StartEmulation(); // running
        for (int tick = 0; tick < 50000 && tmrMain.On; ++tick)
            Game.tmrMainTimer();
        ASSERT_FALSE(Game.ResultShown()) << "decided before the breakpoint was reached";
        EXPECT_FALSE(tmrTime.On);
        EXPECT_TRUE(Game.Paused());
        ASSERT_FALSE(watcher.Hits.empty());
        EXPECT_EQ(watcher.Hits.back().Program, program);
        EXPECT_EQ(watcher.Hits.back().Slot, slot);
        EXPECT_EQ(watcher.Cycles.back(), Game.Battle().Cycles);
        const engine::TMachine shown
            = Game.Battle().Arena.Machine(watcher.Hits.back().X, watcher.Hits.back().Y);
        EXPECT_EQ(shown.Owner, program);

        // The same breakpoint in the tournament from the same seed.
        TBreakpoints alone;
        alone.Toggle(program, slot);
        TBreakObserver stopper(alone);
        auto battle = std::make_unique<TBattle>();
        ResetBattle(*battle, Loaded);
        StartTournament(*battle, Seed);
        FightTournament(*battle, DrawCycles, &stopper);
        ASSERT_TRUE(alone.Hit().Reached);
        EXPECT_EQ(battle->Cycles, Game.Battle().Cycles);
        EXPECT_GT(battle->Cycles, 1) << "a breakpoint met at once tests little";
    }
}

// The events of the inspected program: a machine made, one killed, the count falling to one.
TEST_F(DebuggerTest, anEventOfTheInspectedProgramPausesTheBattle)
{
    TBreakWatcher watcher;
    Game.SetWatcher(&watcher);
    Start({ "replicator", "hunter" }, 4); // the hunter kills two replicators before it falls
    const struct {
        TBreakpoints::TEvents Events;
        const char* Reason;
    } cases[] = {
        { { false, true, false }, "создана машина" },
        { { true, false, false }, "убита машина" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Reason);
        Game.Debugger().Breakpoints().SetEvents(1, c.Events);
        Game.SetFirstSeed(Seed);
        Game.StartEmulation();
        for (int tick = 0; tick < 50000 && tmrMain.On; ++tick)
            Game.tmrMainTimer();
        ASSERT_FALSE(Game.ResultShown()) << "decided before the event";
        ASSERT_FALSE(watcher.Hits.empty());
        EXPECT_EQ(watcher.Hits.back().Reason, c.Reason);
        const TProgramProfile& counts = Game.Debugger().Profile().Programs[1];
        EXPECT_EQ(c.Events.Made ? counts.Made : counts.Killed(), 1u);
    }
}

// A machine makes a child and turns aside; the child turns round and kills it: the count goes 1, 2,
// 1, and the battle pauses when it falls to one, showing the one left.
TEST_F(DebuggerTest, theCountOfTheInspectedProgramFallingToOnePausesTheBattle)
{
    tests::TTempDir files;
    TBreakWatcher watcher;
    Game.SetWatcher(&watcher);
    Game.LoadProgram(
        files.Write("a.prg", "Splitter\ncrt 3,5\ntrn 1\njmp 0\ntrn 1\ntrn 1\nkll\njmp 0\n"));
    Game.LoadProgram(files.Write("b.prg", "Sitter\njmp 0\n"));
    Game.Debugger().Breakpoints().SetEvents(1, { false, false, true });
    int paused = 0;
    for (uint64_t seed = 1; seed <= 20 && !paused; ++seed) {
        Game.SetFirstSeed(seed);
        Game.StartEmulation();
        for (int tick = 0; tick < 10 && tmrMain.On; ++tick)
            Game.tmrMainTimer();
        if (!tmrMain.On)
            paused = Game.Battle().Cycles;
    }
    ASSERT_EQ(paused, 4) << "made in cycle 1, turned in 2 and 3, killed in 4";
    EXPECT_EQ(watcher.Hits.back().Reason, "осталась одна машина");
    EXPECT_EQ(Game.Battle().Processes[1], 1);
    EXPECT_FALSE(Game.ResultShown());
    const engine::TMachine left
        = Game.Battle().Arena.Machine(watcher.Hits.back().X, watcher.Hits.back().Y);
    EXPECT_EQ(left.Owner, 1);
    EXPECT_EQ(left.Generation, 2);
}

// A slot's breakpoint pauses after the slot has run, or, asked to, before: at the end of the
// cycle after which a machine of the program stands at the slot, its turn there still to come.
TEST_F(DebuggerTest, aBreakpointStopsAfterItsSlotHasRunOrBeforeItRuns)
{
    tests::TTempDir files;
    TBreakWatcher watcher;
    Game.SetWatcher(&watcher);
    Game.LoadProgram(files.Write("a.prg", "Counter\nadd 1,1\njmp -1\n"));
    Game.LoadProgram(files.Write("b.prg", "Sitter\njmp 0\n"));
    const struct {
        bool Before;
        int32_t Cycle; // the cycle the battle pauses at
        uint8_t Counted; // register 1 of the counter then
        uint8_t IP;
        uint64_t TurnsAtSlot2;
    } cases[] = {
        { false, 2, 1, 1, 1 },
        { true, 1, 1, 2, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Before ? "before" : "after");
        TBreakpoints& breaks = Game.Debugger().Breakpoints();
        breaks.ClearSlots();
        breaks.Toggle(1, 2);
        breaks.SetBeforeSlot(c.Before);
        Game.SetFirstSeed(3);
        Game.StartEmulation();
        for (int tick = 0; tick < 10 && tmrMain.On; ++tick)
            Game.tmrMainTimer();
        ASSERT_TRUE(Game.Paused());
        EXPECT_EQ(Game.Battle().Cycles, c.Cycle);
        const TBreakpoints::THit& hit = watcher.Hits.back();
        EXPECT_EQ(hit.Slot, 2);
        EXPECT_EQ(hit.BeforeSlot, c.Before);
        const engine::TCell counter = Game.Battle().Arena(hit.X, hit.Y);
        EXPECT_EQ(counter.Owner, 1);
        EXPECT_EQ(counter.Prog.Regs[0], c.Counted);
        EXPECT_EQ(counter.IP, c.IP);
        EXPECT_EQ(Game.Debugger().Profile().Programs[1].Turns[2], c.TurnsAtSlot2);
    }
}

// A machine made pauses the battle at the machine that made it, which the inspector keeps
// showing; the one made is offered beside it.
TEST_F(DebuggerTest, aMachineMadeStopsAtItsMakerAndOffersTheMachineMade)
{
    tests::TTempDir files;
    TBreakWatcher watcher;
    Game.SetWatcher(&watcher);
    // It turns until the cell in front lies on the arena; the machine made sits.
    Game.LoadProgram(files.Write("a.prg", "Maker\ncrt 3,3\ntrn 1\njmp -2\njmp 0\n"));
    Game.LoadProgram(files.Write("b.prg", "Sitter\njmp 0\n"));
    Game.Debugger().Breakpoints().SetEvents(1, { false, true, false });
    Game.SetFirstSeed(5);
    Game.StartEmulation();
    for (int tick = 0; tick < 10 && tmrMain.On; ++tick)
        Game.tmrMainTimer();
    ASSERT_TRUE(Game.Paused());
    ASSERT_EQ(watcher.Hits.size(), 1u);
    const TBreakpoints::THit& hit = watcher.Hits.back();
    EXPECT_EQ(hit.Reason, "создана машина");
    const engine::TCell maker = Game.Battle().Arena(hit.X, hit.Y);
    const engine::TCell made = Game.Battle().Arena(hit.ChildX, hit.ChildY);
    EXPECT_EQ(maker.Generation, 1);
    EXPECT_EQ(made.Generation, 2);
    EXPECT_EQ(made.Owner, 1);
    const engine::TFront front = engine::CellInFront(hit.X, hit.Y, maker.Dir);
    EXPECT_EQ(std::pair(front.x, front.y), std::pair(hit.ChildX, hit.ChildY));
    EXPECT_TRUE(Game.Debugger().Breakpoints().Events().Made); // the event stays set
}

// Clearing the programs clears their breakpoints and events: a fresh set of programs runs on.
TEST_F(DebuggerTest, clearingTheProgramsClearsTheirBreakpoints)
{
    Start({ "seeker", "hunter" }, 4);
    Game.Debugger().Breakpoints().Toggle(1, 5);
    Game.Debugger().Breakpoints().SetEvents(2, { true, true, true });
    Game.Debugger().Breakpoints().SetBeforeSlot(true);
    Game.ClearAll();
    EXPECT_FALSE(Game.Debugger().Breakpoints().Any());
    EXPECT_EQ(Game.Debugger().Breakpoints().EventProgram(), 0);
    Game.LoadProgram(Sample("seeker"));
    Game.LoadProgram(Sample("hunter"));
    Game.StartEmulation();
    for (int tick = 0; tick < 20; ++tick)
        Game.tmrMainTimer();
    EXPECT_TRUE(tmrMain.On);
    EXPECT_EQ(Game.Battle().Cycles, 20);
}

} // namespace
} // namespace ternox::game
