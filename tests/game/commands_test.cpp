/*
 * Drives a TGame through the player's commands and checks the battle it holds and what it does to
 * its two timers, the dialog and the screen. Fakes stand in for those four, so a test plays the
 * clock itself by calling tmrMainTimer for a cycle and tmrTimeTimer for a second. Programs come
 * first, written to a temporary folder and loaded from there; then a battle is started, paused,
 * stepped or fought as a tournament. Later tests attach a file watch as well, save over a loaded
 * file and check what ReloadWatched puts in the slots, reports and starts again.
 */
#include "game/commands.h"
#include "support/game_fakes.h"
#include "support/hand_set_arena.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string_view>
#include <vector>

namespace ternox::game {
namespace {

using tests::TFakeDialog;
using tests::TFakeScreen;
using tests::TFakeTimer;

// The first line of a program is its name, then comes one instruction a line. A jump counts from
// its own place: jmp 0 repeats itself, and jmp -1 in Mover goes back to mov.
constexpr const char* Sitter = "Sitter\njmp 0\n"; // never moves, never dies
constexpr const char* Mover = "Mover\nmov\njmp -1\n";

// Holds one game and the fakes it was built on. A test sets a fake up, gives a command, then reads
// the fakes and Game.Battle().
class CommandsTest : public ::testing::Test {
protected:
    // A fixed first seed makes the battles of a test the same on every run.
    CommandsTest() { Game.SetFirstSeed(7); }

    // Loads `bytes` through the dialog from a file of their own; gives the file's path.
    std::string Load(const char* bytes)
    {
        // The counter gives each load a new name, 1.prg, then 2.prg, so a second load never
        // overwrites the file of the first. Tests that save over one program's file rely on this.
        // The answer stays set after the call, so a further OpenProgram would choose the same
        // file.
        Dialog.Answer = Files.Write(std::to_string(++Written).append(".prg"), bytes);
        Game.OpenProgram();
        return *Dialog.Answer;
    }

    // The machines on the arena are those of a fresh start of the loaded programs from `seed`.
    void ExpectFreshStart(uint64_t seed) const
    {
        auto expected = std::make_unique<TBattle>();
        // The reset has to come first: it gives the expected battle the programs loaded in the
        // game, which StartGame then places from the seed.
        ResetBattle(*expected, Game.Battle());
        StartGame(*expected, seed);
        // Arena coordinates run from 1 to ArenaSize, both included.
        for (int y = 1; y <= engine::ArenaSize; ++y) {
            // A failed ASSERT leaves only this helper, at the first cell that differs; the test
            // that called it goes on.
            for (int x = 1; x <= engine::ArenaSize; ++x) {
                // The empty cells still hold the last battle's records: only machines count.
                ASSERT_EQ(Game.Battle().Arena.Empty(x, y), expected->Arena.Empty(x, y))
                    << "seed " << seed << " at " << x << "," << y;
                if (!expected->Arena.Empty(x, y)) {
                    // A cycle clears the turn marks before it runs: an earlier battle's do
                    // not count.
                    engine::TCell machine = Game.Battle().Arena(x, y);
                    // The machine is a copy, so clearing its mark leaves the game's arena as it
                    // was.
                    machine.Acted = 0;
                    EXPECT_EQ(machine, expected->Arena(x, y));
                }
            }
        }
    }

    int MachinesOnArena() const { return tests::MachinesOnArena(Game.Battle()); }

    tests::TTempDir Files;
    // Files written by Load so far, and the number in the latest one's name.
    int Written = 0;
    TFakeTimer tmrMain;
    TFakeTimer tmrTime;
    TFakeDialog Dialog;
    TFakeScreen Screen;
    // Declared after the fakes, since it is built on them: members are made in order of
    // declaration and destroyed in reverse, so the fakes outlive the game.
    TGame Game { tmrMain, tmrTime, Dialog, Screen, "/opt/ternox/bin/ternox" };
};

TEST_F(CommandsTest, aNewGameIsIdleWithBothTimersStoppedAtTheirIntervals)
{
    EXPECT_FALSE(Game.Battle().Running);
    EXPECT_FALSE(tmrMain.On);
    EXPECT_FALSE(tmrTime.On);
    // Both intervals are set before any start, so turning a timer on needs no further setup.
    EXPECT_EQ(tmrMain.Milliseconds, 200);
    EXPECT_EQ(tmrTime.Milliseconds, 1000);
    EXPECT_EQ(MachinesOnArena(), 0);
}

TEST_F(CommandsTest, openingLoadsTheChosenFileFromTheExecutablesPathAndRedraws)
{
    Load(Sitter);
    // The dialog is given the executable's whole path, its file name included.
    EXPECT_EQ(Dialog.Folder, "/opt/ternox/bin/ternox");
    EXPECT_EQ(Game.Battle().ProgramCount, 1);
    // Slots count from 1, so the first program loaded is Programs[1].
    EXPECT_EQ(Game.Battle().Programs[1].Name.View(), "Sitter");
    EXPECT_EQ(Screen.Redraws, 1);

    Dialog.Answer.reset(); // the player cancels: still a redraw
    Game.OpenProgram();
    EXPECT_EQ(Game.Battle().ProgramCount, 1);
    EXPECT_EQ(Screen.Redraws, 2);
}

TEST_F(CommandsTest, aFileThatFailsToLoadRaisesTheErrorAndTakesNoSlot)
{
    Load(Sitter);
    // A copy, not a reference: the comparison below would otherwise hold the slots against
    // themselves.
    const auto before = Game.Battle().Programs;
    Dialog.Answer = Files.Path + "/missing.prg";
    try {
        Game.OpenProgram();
        FAIL() << "a missing file must raise its error";
    } catch (const engine::TInOutError& error) {
        EXPECT_STREQ(error.what(), "File not found");
    }
    EXPECT_EQ(Game.Battle().ProgramCount, 1);
    EXPECT_EQ(Game.Battle().Programs, before);
    Load(Sitter); // and the game goes on
    EXPECT_EQ(Game.Battle().ProgramCount, 2);
}

TEST_F(CommandsTest, openingWithFifteenProgramsDoesNothingNotEvenARedraw)
{
    // Fifteen programs fill the game. The count of dialog runs shows that a full game turns the
    // command down before it asks for a file.
    for (int i = 0; i < 15; ++i)
        Load(Sitter);
    const int runs = Dialog.Runs;
    const int redraws = Screen.Redraws;
    Game.OpenProgram();
    EXPECT_EQ(Game.Battle().ProgramCount, 15);
    EXPECT_EQ(Dialog.Runs, runs);
    EXPECT_EQ(Screen.Redraws, redraws);
}

TEST_F(CommandsTest, startingRunsBothTimersKeepsTheChosenSpeedAndDoesNotRedraw)
{
    Load(Sitter);
    Load(Sitter);
    // Chosen before the start: a start that put the normal interval back would fail the check of
    // tmrMain below.
    Game.SetSpeed(FastInterval);
    const int redraws = Screen.Redraws;
    Game.StartEmulation();
    EXPECT_TRUE(Game.Battle().Running);
    EXPECT_TRUE(tmrMain.On);
    EXPECT_TRUE(tmrTime.On);
    EXPECT_EQ(tmrMain.Milliseconds, FastInterval);
    EXPECT_EQ(Screen.Redraws, redraws);
    EXPECT_EQ(MachinesOnArena(), 2);

    Game.tmrMainTimer(); // the first tick runs a cycle and redraws
    EXPECT_EQ(Game.Battle().Cycles, 1);
    EXPECT_EQ(Screen.Redraws, redraws + 1);
}

TEST_F(CommandsTest, runDuringAGameStartsAFreshBattleWithTimersRunning)
{
    Load(Mover);
    Load(Mover);
    Game.StartEmulation();
    for (int i = 0; i < 5; ++i)
        Game.tmrMainTimer();
    Game.tmrTimeTimer();
    Game.StartEmulation();
    EXPECT_EQ(Game.Battle().Cycles, 0);
    EXPECT_EQ(Game.Battle().Seconds, 0);
    // Two machines, not four: the second start clears the arena before it places one machine for
    // each program.
    EXPECT_EQ(MachinesOnArena(), 2);
    EXPECT_TRUE(tmrMain.On);
    EXPECT_TRUE(tmrTime.On);
}

TEST_F(CommandsTest, aVictoryStopsTheCycleTimerWhileTheSecondsGoOn)
{
    Load(Sitter); // one program wins at the end of the first cycle
    Game.StartEmulation();
    Game.tmrMainTimer();
    // A reference to the game's own battle, so the checks after later commands see its current
    // state.
    const auto& battle = Game.Battle();
    EXPECT_TRUE(Game.ResultShown());
    EXPECT_EQ(battle.Winner, 1);
    EXPECT_EQ(battle.Cycles, 1); // an interactive victory's cycle is counted
    EXPECT_FALSE(tmrMain.On);
    EXPECT_TRUE(tmrTime.On);
    Game.tmrTimeTimer();
    EXPECT_EQ(battle.Seconds, 1);
}

TEST_F(CommandsTest, dismissingAnInteractiveResultLetsTheBattleRunOnWithoutVictoryTests)
{
    Load(Sitter);
    Game.StartEmulation();
    Game.tmrMainTimer();
    const int redraws = Screen.Redraws;
    Game.DismissResult();
    const auto& battle = Game.Battle();
    EXPECT_FALSE(Game.ResultShown());
    EXPECT_TRUE(battle.ResultAcknowledged);
    EXPECT_TRUE(tmrMain.On);
    EXPECT_EQ(Screen.Redraws, redraws + 1);
    for (int i = 0; i < 3; ++i)
        Game.tmrMainTimer();
    EXPECT_FALSE(Game.ResultShown());
    EXPECT_TRUE(tmrMain.On);
    // One cycle before the result and three after it make 4. The lone program would have won again
    // in each of the three if the victory test were still on.
    EXPECT_EQ(battle.Cycles, 4);

    Game.StartEmulation(); // a new start brings the victory test back
    EXPECT_FALSE(battle.ResultAcknowledged);
    Game.tmrMainTimer();
    EXPECT_TRUE(Game.ResultShown());
}

TEST_F(CommandsTest, pauseStopsBothTimersAndASpeedChosenWhilePausedDoesNotResume)
{
    Load(Sitter);
    Load(Sitter);
    Game.StartEmulation();
    Game.TogglePause();
    EXPECT_FALSE(tmrMain.On);
    EXPECT_FALSE(tmrTime.On);
    // Running stays true through a pause, so it does not tell a paused battle from a moving one.
    EXPECT_TRUE(Game.Battle().Running);
    Game.SetSpeed(FastInterval);
    EXPECT_EQ(tmrMain.Milliseconds, FastInterval);
    EXPECT_FALSE(tmrMain.On);
    Game.TogglePause();
    EXPECT_TRUE(tmrMain.On);
    EXPECT_TRUE(tmrTime.On);
    EXPECT_EQ(tmrMain.Milliseconds, FastInterval);
}

TEST_F(CommandsTest, aSpeedChangeWhileRunningStartsAFreshPeriodOnlyWhenTheIntervalChanges)
{
    Load(Sitter);
    Load(Sitter);
    Game.StartEmulation();
    const int periods = tmrMain.Periods;
    // The timer already stands at NormalInterval, as no other speed was chosen, so this call must
    // leave the current period alone. Only the change to FastInterval begins a new one.
    Game.SetSpeed(NormalInterval);
    EXPECT_EQ(tmrMain.Periods, periods);
    Game.SetSpeed(FastInterval);
    EXPECT_EQ(tmrMain.Periods, periods + 1);
}

TEST_F(CommandsTest, clearingStopsEverythingAndTheNextProgramGoesToSlotOne)
{
    Load(Sitter);
    Load(Mover);
    Game.StartEmulation();
    Game.tmrMainTimer();
    Game.tmrTimeTimer();
    const int redraws = Screen.Redraws;
    Game.ClearAll();
    const auto& battle = Game.Battle();
    EXPECT_EQ(battle.ProgramCount, 0);
    EXPECT_EQ(battle.Cycles, 0);
    EXPECT_EQ(battle.Seconds, 0);
    EXPECT_FALSE(battle.Running);
    EXPECT_FALSE(tmrMain.On);
    EXPECT_FALSE(tmrTime.On);
    EXPECT_EQ(MachinesOnArena(), 0);
    EXPECT_EQ(Screen.Redraws, redraws + 1);

    Load(Mover);
    EXPECT_EQ(battle.ProgramCount, 1);
    EXPECT_EQ(battle.Programs[1].Name.View(), "Mover");
    // A colour belongs to the slot, not to the program: Mover was in slot 2 before the clearing
    // and takes the colour of slot 1 now.
    EXPECT_EQ(battle.Programs[1].Color, battle.Palette[1]);
}

TEST_F(CommandsTest, aProgramLoadedDuringABattleWaitsForTheNextStart)
{
    Load(Sitter);
    Load(Sitter);
    Game.StartEmulation();
    Game.tmrMainTimer();
    Load(Mover);
    const auto& battle = Game.Battle();
    EXPECT_EQ(battle.ProgramCount, 3);
    // The slot is filled and coloured at once, but the program has no process until a start places
    // its machine.
    EXPECT_EQ(battle.Processes[3], 0);
    EXPECT_EQ(battle.Programs[3].Color, battle.Palette[3]);
    EXPECT_EQ(MachinesOnArena(), 2);
    Game.tmrMainTimer(); // two programs still alive: no victory
    EXPECT_FALSE(Game.ResultShown());
    Game.StartEmulation();
    EXPECT_EQ(MachinesOnArena(), 3);
}

TEST_F(CommandsTest, aTournamentNeedsTwoPrograms)
{
    Game.RunTournament();
    Load(Sitter);
    // Read after the load, which redraws by itself, so that only the tournament's own redraw would
    // show.
    const int redraws = Screen.Redraws;
    Game.RunTournament();
    EXPECT_EQ(Screen.Redraws, redraws);
    EXPECT_FALSE(Game.ResultShown());
    EXPECT_EQ(MachinesOnArena(), 0);
}

TEST_F(CommandsTest, programsThatNeverMeetDrawAfterFiftyThousandCycles)
{
    // Two programs that neither move nor die both live to the limit, which makes the draw certain
    // whatever the seed.
    Load(Sitter);
    Load(Sitter);
    const int redraws = Screen.Redraws;
    Game.RunTournament();
    const auto& battle = Game.Battle();
    EXPECT_TRUE(battle.IsDraw);
    EXPECT_TRUE(Game.ResultShown());
    EXPECT_EQ(battle.Winner, 0);
    EXPECT_FALSE(battle.Running);
    EXPECT_FALSE(battle.TournamentMode);
    EXPECT_FALSE(tmrMain.On);
    EXPECT_FALSE(tmrTime.On);
    EXPECT_EQ(MachinesOnArena(), 0);
    EXPECT_EQ(Screen.Redraws, redraws + 1); // drawn once, with the result

    // The box shows the battle's totals on every redraw until it is dismissed.
    EXPECT_EQ(battle.Cycles, 50000);
    EXPECT_EQ(battle.Seconds, 0);
    Game.DismissResult();
    // The totals are kept for the result box and go back to 0 only when it is dismissed.
    EXPECT_EQ(battle.Cycles, 0);
    EXPECT_FALSE(Game.ResultShown());
    EXPECT_FALSE(tmrMain.On); // the game is idle again
}

TEST_F(CommandsTest, aTournamentWinLeavesAnEmptyArenaAndTheLoadedPrograms)
{
    // The last line, jmp -6, is the seventh instruction and goes back to the first, scn, so the
    // whole program is one loop.
    Load("Breeder\nscn\ncmp #1,2\nkll\ncmp #1,0\ncrt -4,2\ntrn 1\njmp -6\n");
    Load(Sitter);
    Game.RunTournament();
    const auto& battle = Game.Battle();
    ASSERT_TRUE(Game.ResultShown());
    ASSERT_FALSE(battle.IsDraw);
    // Either program may win; the test asks only that one of them did.
    EXPECT_GE(battle.Winner, 1);
    // With two programs, 3 minus the winner is the loser: 3 - 1 = 2 and 3 - 2 = 1. The loser must
    // have no process left.
    EXPECT_EQ(battle.Processes[3 - battle.Winner], 0);
    EXPECT_GT(battle.Cycles, 0);
    EXPECT_LT(battle.Cycles, 50000);
    EXPECT_EQ(MachinesOnArena(), 0);
    EXPECT_EQ(battle.ProgramCount, 2);
    EXPECT_FALSE(battle.Running);

    Game.DismissResult();
    Game.RunTournament(); // the next one can start at once
    EXPECT_TRUE(Game.ResultShown());
}

TEST_F(CommandsTest, aTournamentEndsTheInteractiveBattleBeforeItAndLeavesNoTimerRunning)
{
    Load(Mover);
    Load(Sitter);
    Game.StartEmulation();
    Game.tmrMainTimer();
    // Makes sure that an interactive battle is under way, or the checks of stopped timers below
    // would prove nothing.
    ASSERT_TRUE(tmrMain.On);
    Game.RunTournament();
    const auto& battle = Game.Battle();
    ASSERT_TRUE(Game.ResultShown());
    EXPECT_FALSE(battle.Running);
    EXPECT_FALSE(tmrMain.On);
    EXPECT_FALSE(tmrTime.On);
    // Dismissing an interactive result turns the cycle timer on again; dismissing a tournament's
    // must not.
    Game.DismissResult(); // idle: nothing goes on over the empty arena
    EXPECT_FALSE(tmrMain.On);
    EXPECT_FALSE(tmrTime.On);
    EXPECT_EQ(battle.Cycles, 0);
    EXPECT_EQ(MachinesOnArena(), 0);
}

// Counts what the game tells its cycle watcher.
class TCountingWatcher final : public TCycleWatcher {
public:
    void BeforeCycle(const TBattle& battle) override
    {
        ++Before;
        // Keeps the count as it stood at the call, which tells whether the watcher was called
        // before the cycle was added. It starts at -1, a value no battle's count has, to show that
        // no call came.
        CyclesBefore = battle.Cycles;
    }
    void AfterCycle(const TBattle&) override { ++After; }
    void BattleReset(const TBattle&) override { ++Resets; }
    int Before = 0;
    int After = 0;
    int Resets = 0;
    int32_t CyclesBefore = -1;
};

TEST_F(CommandsTest, aStepWhilePausedRunsOneCycleAndRedrawsWhileTheSecondsStandStill)
{
    Load(Mover);
    Load(Sitter);
    Game.StartEmulation();
    // One second is counted before the pause, so the check below can tell a clock that stands
    // still from one set back to 0.
    Game.tmrTimeTimer();
    Game.TogglePause();
    ASSERT_TRUE(Game.Paused());
    const int redraws = Screen.Redraws;
    Game.StepCycles(1);
    EXPECT_EQ(Game.Battle().Cycles, 1);
    EXPECT_EQ(Game.Battle().Seconds, 1);
    EXPECT_EQ(Screen.Redraws, redraws + 1);
    Game.StepCycles(10);
    EXPECT_EQ(Game.Battle().Cycles, 11);
    // A redraw comes with each cycle, not with each command: 1 for the first step and 10 for the
    // second make 11.
    EXPECT_EQ(Screen.Redraws, redraws + 11);
    EXPECT_FALSE(tmrMain.On); // still paused
    EXPECT_FALSE(tmrTime.On);
    Game.TogglePause(); // the first press on pause resumes
    EXPECT_TRUE(tmrMain.On);
}

TEST_F(CommandsTest, aStepDoesNothingUnlessABattleIsPaused)
{
    Load(Mover);
    Load(Sitter);
    Game.StepCycles(1); // no battle
    EXPECT_EQ(Game.Battle().Cycles, 0);
    EXPECT_EQ(MachinesOnArena(), 0);
    Game.StartEmulation();
    const int redraws = Screen.Redraws;
    Game.StepCycles(10); // running: the timer drives it
    EXPECT_EQ(Game.Battle().Cycles, 0);
    EXPECT_EQ(Screen.Redraws, redraws);
    Game.ClearAll();
    Game.StepCycles(1);
    EXPECT_EQ(Game.Battle().Cycles, 0);
}

TEST_F(CommandsTest, stepsStopAtAVictoryAndRaiseTheResultAsATickWould)
{
    Load(Sitter); // a single program wins at the end of the first cycle
    Game.StartEmulation();
    Game.TogglePause();
    // Ten cycles are asked for, but the lone program wins in the first, and the other nine are not
    // run.
    Game.StepCycles(10);
    const auto& battle = Game.Battle();
    EXPECT_TRUE(Game.ResultShown());
    EXPECT_EQ(battle.Winner, 1);
    EXPECT_EQ(battle.Cycles, 1);
    Game.StepCycles(1); // the result box is up: not paused
    EXPECT_EQ(battle.Cycles, 1);
}

TEST_F(CommandsTest, aFirstSeedSeedsEachNewBattleWithTheNextValue)
{
    Load(Mover);
    Load(Mover);
    Load(Mover);
    Game.SetFirstSeed(41);
    // Each start takes the next seed, counting from 41, which replaces the 7 set by the fixture.
    for (uint64_t seed : { 41u, 42u, 43u }) {
        Game.StartEmulation();
        ExpectFreshStart(seed);
    }
    // Clearing removes the programs but does not set the seeds back, so the tournament below is
    // the fourth battle and gets 41 + 3 = 44.
    Game.ClearAll();
    Load("Breeder\nscn\ncmp #1,2\nkll\ncmp #1,0\ncrt -4,2\ntrn 1\njmp -6\n");
    Load(Sitter);
    Game.RunTournament(); // a tournament is a battle too: the fourth
    auto fourth = std::make_unique<TBattle>();
    // Fights the same tournament again outside the game, from the same programs and seed. Equal
    // cycles and an equal winner show that the game used 44.
    ResetBattle(*fourth, Game.Battle());
    StartTournament(*fourth, 44);
    FightTournament(*fourth);
    EXPECT_EQ(Game.Battle().Cycles, fourth->Cycles);
    EXPECT_EQ(Game.Battle().Winner, fourth->Winner);
}

TEST_F(CommandsTest, theWatcherHearsOfEveryInteractiveCycleAndEveryFreshArena)
{
    TCountingWatcher watcher;
    // The game is handed a pointer to a local, which has to exist for as long as cycles are run or
    // the arena is reset.
    Game.SetWatcher(&watcher);
    Load(Mover);
    Load(Sitter);
    Game.StartEmulation();
    EXPECT_EQ(watcher.Resets, 1);
    Game.tmrMainTimer();
    Game.tmrMainTimer();
    Game.TogglePause();
    Game.StepCycles(3);
    // Two ticks and three steps make five cycles: a step is reported just as a tick is. The last
    // one began with 4 cycles counted.
    EXPECT_EQ(watcher.Before, 5);
    EXPECT_EQ(watcher.After, 5);
    EXPECT_EQ(watcher.CyclesBefore, 4); // told before the cycle runs
    Game.ClearAll();
    EXPECT_EQ(watcher.Resets, 2);
    Load(Mover);
    Load(Sitter);
    Game.RunTournament(); // its cycles are not watched, its empty arena is
    EXPECT_EQ(watcher.Before, 5);
    // One reset each for the start, the clearing and the tournament; loading programs causes none.
    EXPECT_EQ(watcher.Resets, 3);
}

TEST_F(CommandsTest, loadingAFileByNameFillsTheNextSlotAsTheOpenButtonDoes)
{
    Game.LoadProgram(Files.Write("a.prg", Sitter));
    EXPECT_EQ(Game.Battle().ProgramCount, 1);
    EXPECT_EQ(Screen.Redraws, 1);
    EXPECT_THROW(Game.LoadProgram(Files.Path + "/missing.prg"), engine::TInOutError);
    EXPECT_EQ(Game.Battle().ProgramCount, 1);
    // One slot is already taken, so the first 14 of these loads fill the game and the other 6 do
    // nothing and raise no error.
    for (int i = 0; i < 20; ++i)
        Game.LoadProgram(Files.Write("b.prg", Mover));
    EXPECT_EQ(Game.Battle().ProgramCount, 15);
    EXPECT_EQ(Dialog.Runs, 0);
}

// Records the calls instead of watching: the files in the order they were given, repeats included,
// and how often all were forgotten.
class TFakeFileWatch final : public TFileWatch {
public:
    void Watch(const std::string& file) override { Files.push_back(file); }
    void ForgetAll() override
    {
        Files.clear();
        ++Forgotten;
    }
    std::vector<std::string> Files;
    int Forgotten = 0;
};

// Saves `bytes` over a file loaded before, in place.
void Save(const std::string& path, std::string_view bytes)
{
    // The stream is a temporary, closed at the end of this statement, so the new bytes are in the
    // file before a reload reads it. Truncating matters when the new text is shorter than the old,
    // whose tail would otherwise remain.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), std::streamsize(bytes.size()));
}

// The same game with a file watch attached, which is what turns reloading on: without one,
// ReloadWatched changes nothing and reports nothing.
class EditLoopTest : public CommandsTest {
protected:
    EditLoopTest() { Game.SetFileWatch(&FileWatch); }

    // Reads the expected bytes with the engine's own reader and compares name and code with the
    // slot. The colour must be the slot's default, so a reload may not change it.
    void ExpectProgram(int slot, std::string_view bytes) const
    {
        engine::TMemorySource source(bytes);
        const engine::TProgramText text = engine::ReadProgram(source);
        const engine::TProgramSlot& program = Game.Battle().Programs[size_t(slot)];
        EXPECT_EQ(program.Name, text.Name) << "slot " << slot;
        EXPECT_EQ(program.Code, text.Code) << "slot " << slot;
        EXPECT_EQ(program.Color, engine::DefaultPalette[size_t(slot)]) << "slot " << slot;
    }

    TFakeFileWatch FileWatch;
};

// The same code as the labelled source used further down: jmp -2, the third instruction, goes back
// to trn 1, the first.
constexpr const char* Turner = "Turner\ntrn 1\nmov\njmp -2\n";

TEST_F(CommandsTest, withoutTheEditLoopASavedFileChangesNothing)
{
    const std::string file = Load(Mover);
    Save(file, Turner);
    EXPECT_TRUE(Game.ReloadWatched({ file }).empty());
    EXPECT_EQ(Game.Battle().Programs[1].Name.View(), "Mover");
}

TEST_F(EditLoopTest, everyLoadedFileIsWatchedAndReloadedIntoItsOwnSlot)
{
    const std::string first = Load(Mover);
    const std::string second = Files.Write("sitter.prg", Sitter);
    Game.LoadProgram(second);
    Game.LoadProgram(first); // the same file in two slots
    // A file loaded twice is handed to the watch twice, and one change to it must then reach both
    // slots, 1 and 3.
    EXPECT_EQ(FileWatch.Files, (std::vector { first, second, first }));
    Save(first, Turner);
    const int redraws = Screen.Redraws;
    EXPECT_TRUE(Game.ReloadWatched({ first }).empty());
    EXPECT_EQ(Game.Battle().ProgramCount, 3);
    ExpectProgram(1, Turner);
    ExpectProgram(2, Sitter);
    ExpectProgram(3, Turner);
    EXPECT_EQ(Screen.Redraws, redraws + 1); // the list shows the new names
    EXPECT_FALSE(Game.Battle().Running); // no battle was started: none is
    EXPECT_FALSE(tmrMain.On);
}

TEST_F(EditLoopTest, aStartedBattleStartsAgainFromItsSeedAtItsSpeedPausedIfItWas)
{
    struct TCase {
        const char* Name;
        int Programs; // one program alone wins in the first cycle
        bool Paused;
    };
    for (const TCase& test : { TCase { "running", 2, false }, TCase { "paused", 2, true },
             TCase { "decided", 1, false } }) {
        SCOPED_TRACE(test.Name);
        // The three cases share one game, so the slots of the case before have to be emptied
        // first.
        Game.ClearAll();
        const std::string first = Load(Mover);
        for (int k = 1; k < test.Programs; ++k)
            Load(Mover);
        Game.SetSpeed(FastInterval);
        Game.StartEmulation();
        // Two Movers run all three cycles; a lone one wins in the first, and the loop ends there
        // with the result shown.
        for (int i = 0; i < 3 && !Game.ResultShown(); ++i)
            Game.tmrMainTimer();
        Game.tmrTimeTimer();
        if (test.Paused)
            Game.TogglePause();
        EXPECT_EQ(Game.ResultShown(), test.Programs == 1);
        const uint64_t battles = Game.Seeds().Battles();
        // Of gives the seed of a battle by its number, counted from 1. The first seed is 7 and a
        // reload uses up none, so the three cases run on 7, 8 and 9. It is read before the reload,
        // which must start from the same one.
        const uint64_t seed = Game.Seeds().Of(battles);

        Save(first, Turner);
        EXPECT_TRUE(Game.ReloadWatched({ first }).empty());
        const TBattle& battle = Game.Battle();
        ExpectProgram(1, Turner);
        EXPECT_TRUE(battle.Running);
        EXPECT_FALSE(Game.ResultShown());
        EXPECT_EQ(battle.Cycles, 0);
        EXPECT_EQ(battle.Seconds, 0);
        EXPECT_EQ(Game.Paused(), test.Paused);
        EXPECT_EQ(tmrMain.On, !test.Paused);
        EXPECT_EQ(tmrTime.On, !test.Paused);
        EXPECT_EQ(tmrMain.Milliseconds, FastInterval);
        EXPECT_EQ(Game.Seeds().Battles(), battles); // the same battle, not the next one
        // The round of that seed of the runner: a fresh arena, whose cells remember nothing
        // of the run before the save, seeded with the new program.
        auto fresh = std::make_unique<TBattle>();
        ResetBattle(*fresh, Game.Battle());
        StartGame(*fresh, seed);
        // Compares the whole arena, empty cells too, where ExpectFreshStart looks only at the
        // machines.
        EXPECT_TRUE(battle.Arena == fresh->Arena);
    }
}

TEST_F(EditLoopTest, aFileThatNoLongerLoadsKeepsItsSlotAndReportsItsError)
{
    const std::string first = Load(Mover);
    const std::string second = Load(Mover);
    Game.StartEmulation();
    Game.tmrMainTimer();
    // The file removed does not load: the battle goes on, though the other file loaded.
    std::filesystem::remove(second);
    const TReloadReport secondMissing { second, true, "File not found", "", {} };
    // The call names the files that changed; the result holds the reports, and an empty one means
    // there is nothing to tell.
    EXPECT_EQ(Game.ReloadWatched({ second }), std::vector { secondMissing });
    ExpectProgram(2, Mover);
    EXPECT_EQ(Game.Battle().Cycles, 1);
    EXPECT_EQ(Game.Battle().Programs[1].MaxGeneration, 1); // the list's count stays

    // A file saved that loads starts the battle again, whatever the others do.
    Save(first, Turner);
    // Only the first file is named as changed, yet the missing one is reported again: a reload
    // tries all the loaded files, and one that cannot be read is told of each time.
    EXPECT_EQ(Game.ReloadWatched({ first }), std::vector { secondMissing });
    ExpectProgram(1, Turner);
    ExpectProgram(2, Mover);
    EXPECT_EQ(Game.Battle().Cycles, 0);

    // When no file loads, nothing changes, not even the screen.
    std::filesystem::remove(first);
    Game.tmrMainTimer();
    const int redraws = Screen.Redraws;
    // The reports follow the order of the slots, whichever file was named in the call.
    EXPECT_EQ(Game.ReloadWatched({ first }),
        (std::vector { TReloadReport { first, true, "File not found", "", {} }, secondMissing }));
    EXPECT_EQ(Game.Battle().Cycles, 1);
    EXPECT_EQ(Screen.Redraws, redraws);
    ExpectProgram(1, Turner);
}

TEST_F(EditLoopTest, aSourceIsAssembledAgainWithItsErrorsOrItsWarningsOnlyWhenSaved)
{
    const std::string source
        = Files.Write("turner.tsm", ".name Turner\nloop: trn 1\n mov\n jmp loop\n");
    Game.LoadProgram(source);
    Game.LoadProgram(source); // one report for both slots
    const std::string empty = Files.Write("empty.prg", "Empty\n"); // warned of: no instruction
    Game.LoadProgram(empty);
    ExpectProgram(1, Turner);
    Game.StartEmulation();
    Game.tmrMainTimer();
    // MOV stands on the third line after two spaces, hence the 3:3 in the message below.
    Save(source, ".name Turner\nloop: trn 1\n  MOV\n jmp loop\n");
    std::vector<TReloadReport> reports = Game.ReloadWatched({ source });
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].File, source);
    EXPECT_TRUE(reports[0].Failed);
    EXPECT_EQ(reports[0].Message,
        source
            + ":3:3: error: unknown operation 'MOV': operations are written in lower case, 'mov'");
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the diagnostics begin with the message, the source line and a caret under column 3.
    EXPECT_EQ(reports[0].Diagnostics.rfind(reports[0].Message + "\n  MOV\n  ^\n", 0), 0u)
        << reports[0].Diagnostics;
    ExpectProgram(1, Turner);
    EXPECT_EQ(Game.Battle().Cycles, 1);

    Save(source, ".name Spinner\nloop: kll\n trn 1\n jmp loop\nend:\n");
    reports = Game.ReloadWatched({ source });
    ASSERT_EQ(reports.size(), 1u); // the empty program's warning is not said again
    EXPECT_FALSE(reports[0].Failed);
    EXPECT_NE(reports[0].Diagnostics.find(source + ":5:1: warning: label 'end' is never used"),
        std::string::npos)
        << reports[0].Diagnostics;
    ExpectProgram(1, "Spinner\nkll\ntrn 1\njmp -2\n");
    ExpectProgram(2, "Spinner\nkll\ntrn 1\njmp -2\n");
    EXPECT_EQ(Game.Battle().Cycles, 0);
}

TEST_F(EditLoopTest, clearingForgetsTheFilesAndATournamentIsNotFoughtAgain)
{
    Load(Mover);
    Load(Sitter);
    Game.ClearAll();
    EXPECT_EQ(FileWatch.Forgotten, 1);
    // With the files forgotten, a reload has nothing to read and must not bring the cleared
    // programs back.
    EXPECT_TRUE(Game.ReloadWatched({}).empty());
    EXPECT_EQ(Game.Battle().ProgramCount, 0);

    const std::string first = Load(Mover);
    EXPECT_EQ(FileWatch.Files, std::vector { first });
    Load(Sitter);
    Game.StartEmulation();
    Game.RunTournament(); // the arena holds the tournament's battle, which is over
    const uint64_t battles = Game.Seeds().Battles();
    const int32_t cycles = Game.Battle().Cycles;
    Save(first, Turner);
    EXPECT_TRUE(Game.ReloadWatched({ first }).empty());
    ExpectProgram(1, Turner);
    // The slot takes the new program, but no battle is started: the number of battles, the cycles,
    // the empty arena and the result box all stay as the tournament left them.
    EXPECT_EQ(Game.Seeds().Battles(), battles);
    EXPECT_EQ(Game.Battle().Cycles, cycles);
    EXPECT_EQ(MachinesOnArena(), 0);
    EXPECT_TRUE(Game.ResultShown());
}

} // namespace
} // namespace ternox::game
