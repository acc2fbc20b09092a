// The window's battles are the runner's rounds: the first battle started in the window with a
// seed S is the round of seed S of ternox-battle on the same files, cycle for cycle. A later
// battle starts on the cells the one before left, so only a window started afresh with a
// round's seed shows that round.
#include "battle_run.h"
#include "cli/dump.h"
#include "cli/game_command.h"
#include "game/commands.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace ternox::cli {
namespace {

using namespace tests;

class TFakeTimer final : public game::TTimer {
public:
    bool Enabled() const override { return On; }
    void SetEnabled(bool enabled) override { On = enabled; }
    int Interval() const override { return Milliseconds; }
    void SetInterval(int milliseconds) override { Milliseconds = milliseconds; }
    bool On = false;
    int Milliseconds = 0;
};

class TNoDialog final : public game::TOpenDialog {
public:
    std::optional<std::string> Run(const std::string&) override { return {}; }
};

class TNoScreen final : public game::TScreen {
public:
    void Redraw() override { }
};

// The window's game, driven through its commands and its timers' ticks, without a clock.
struct TWindowGame {
    TFakeTimer tmrMain;
    TFakeTimer tmrTime;
    TNoDialog Dialog;
    TNoScreen Screen;
    game::TGame Game { tmrMain, tmrTime, Dialog, Screen, "/usr/games/ternox" };

    TWindowGame(uint64_t seed, const std::vector<std::string>& files)
    {
        Game.SetFirstSeed(seed);
        for (const std::string& file : files)
            Game.LoadProgram(file);
    }
    // Ticks the cycle timer while it runs, at most `cycles` times.
    void Tick(int32_t cycles)
    {
        for (int32_t k = 0; k < cycles && tmrMain.On; ++k)
            Game.tmrMainTimer();
    }
    std::string Dump() const { return DumpJson(DumpArena(Game.Battle())); }
};

struct TReplay {
    uint64_t Seed;
    std::string First;
    std::string Second;
};

void PrintTo(const TReplay& replay, std::ostream* out)
{
    *out << replay.First << " vs " << replay.Second << ", seed " << replay.Seed;
}

class WindowReplayTest : public ::testing::TestWithParam<TReplay> { };

TEST_P(WindowReplayTest, reachesTheRunnersWinnerAfterItsCyclesAndItsMachinesOnTheWay)
{
    const TReplay& replay = GetParam();
    const std::vector<std::string> files { Sample(replay.First), Sample(replay.Second) };
    const std::string seed = " --seed " + std::to_string(replay.Seed) + " ";
    const TRun decided = Battle("--json" + seed + files[0] + " " + files[1]);
    ASSERT_EQ(decided.Status, 0) << decided.Err;
    const std::string round = Lines(decided.Out).front();
    const long long cycles = Number(round, "cycles");
    ASSERT_GT(cycles, 2) << round;

    // 1. The machines at a cycle on the way, against --dump at that --max-cycles.
    const int32_t chosen = int32_t(cycles / 2);
    const TRun dumped = Battle(
        "--json --dump --max-cycles " + std::to_string(chosen) + seed + files[0] + " " + files[1]);
    ASSERT_EQ(dumped.Status, 0) << dumped.Err;
    const std::string dumpRound = Lines(dumped.Out).front();
    const std::string machines = dumpRound.substr(dumpRound.find("\"machines\":") + 11);
    TWindowGame window(replay.Seed, files);
    window.Game.StartEmulation();
    window.Tick(chosen);
    EXPECT_EQ(window.Game.Battle().Cycles, chosen);
    EXPECT_EQ(window.Dump() + "}", machines);

    // 2. The result: the same winner, found in the same cycle. The window counts the cycle
    // that finds it, as an interactive game does; the runner's tournament does not.
    window.Tick(engine::ArenaSize * 5000);
    const game::TBattle& battle = window.Game.Battle();
    ASSERT_TRUE(window.Game.ResultShown());
    if (round.find("\"result\":\"draw\"") != std::string::npos) {
        FAIL() << "the runner drew where the window found a winner: " << round;
    }
    EXPECT_EQ(battle.Winner, Number(round, "winner"));
    EXPECT_EQ(battle.Cycles, cycles + 1);
}

INSTANTIATE_TEST_SUITE_P(Samples, WindowReplayTest,
    ::testing::Values(TReplay { 1, "replicator", "hunter" }, TReplay { 5, "bomber", "sitter" },
        TReplay { 9, "breeder", "seeker" }, TReplay { 14, "plague", "replicator" },
        TReplay { 27, "seeker", "hunter" }));

TEST(WindowReplay, aRoundIsShownByAWindowStartedAfreshWithItsSeedNotByALaterBattle)
{
    // The spawner's crt copies nothing, so what it makes runs what the cell in front keeps:
    // nothing on a fresh arena, a replicator where the battle before left one.
    tests::TTempDir dir;
    const std::vector<std::string> files {
        dir.Write("spawner.prg", "Spawner\ncrt 1,0\ntrn 1\njmp -2\n"), Sample("replicator")
    };
    const TRun run
        = Battle("--json --dump --max-cycles 30 --rounds 2 --seed 70 " + files[0] + " " + files[1]);
    ASSERT_EQ(run.Status, 0) << run.Err;
    const std::string second = Lines(run.Out).at(1);
    const std::string machines = second.substr(second.find("\"machines\":") + 11);
    TWindowGame afresh(71, files);
    afresh.Game.StartEmulation();
    afresh.Tick(30);
    EXPECT_EQ(afresh.Dump() + "}", machines);
    TWindowGame later(70, files);
    later.Game.StartEmulation();
    later.Tick(400);
    later.Game.StartEmulation(); // the run button again: battle 2, seed 71
    later.Tick(30);
    EXPECT_NE(later.Dump() + "}", machines);
}

TEST(WatchLine, endsTheTextOutputWithTheCommandThatShowsRoundOneInTheWindow)
{
    tests::TTempDir dir;
    const std::string odd = dir.Path + "/my prog's.prg";
    std::filesystem::copy_file(Sample("hunter"), odd);
    const std::string quoted = "'" + dir.Path + "/my prog'\\''s.prg'"; // as a shell reads it
    struct TCase {
        std::vector<std::string> arguments;
        std::string line;
    };
    const TCase cases[] = {
        { { "--seed", "12", "--rounds", "3", Sample("sitter"), Sample("hunter") },
            "Watch round 1: ternox --seed 12 --run " + Sample("sitter") + " " + Sample("hunter") },
        { { "--seed", "3", odd, Sample("sitter") },
            "Watch round 1: ternox --seed 3 --run " + quoted + " " + Sample("sitter") },
    };
    for (const auto& [arguments, line] : cases) {
        const TRun run = Battle(arguments);
        ASSERT_EQ(run.Status, 0) << run.Err;
        EXPECT_EQ(Lines(run.Out).back(), line);
    }
    const TRun json = Battle("--json --seed 12 " + Sample("sitter") + " " + Sample("hunter"));
    EXPECT_EQ(json.Out.find("Watch"), std::string::npos);
}

// The line starts the game as printed: by name when the path finds the game beside the
// runner, else by the path of the one beside it.
TEST(WatchLine, namesTheGameBesideTheRunnerSoThatItStartsAsPrinted)
{
    namespace fs = std::filesystem;
    tests::TTempDir dir;
    const fs::path root = fs::canonical(dir.Path);
    fs::create_directories(root / "build/bin");
    fs::create_directories(root / "other");
    fs::create_directories(root / "plain");
    for (const fs::path& game : { root / "build/bin/ternox", root / "other/ternox" }) {
        std::ofstream(game) << "#!/bin/sh\n";
        fs::permissions(game, fs::perms::owner_all);
    }
    fs::create_directory_symlink(root / "build/bin", root / "linked");
    const fs::path runner = root / "build/bin/ternox-battle";
    struct TCase {
        std::string SearchPath;
        fs::path Runner;
        fs::path Working;
        std::string Command;
    };
    const TCase cases[] = {
        { "/usr/bin:" + (root / "build/bin").string(), runner, root, "ternox" }, // installed
        { (root / "linked").string() + ":/usr/bin", runner, "/", "ternox" }, // the same file
        { "/usr/bin:/bin", runner, root, "build/bin/ternox" }, // built, not on the path
        { "/usr/bin:/bin", runner, root / "build/bin", "./ternox" },
        { "/usr/bin:/bin", runner, root / "other", (root / "build/bin/ternox").string() },
        { (root / "other").string() + ":" + (root / "build/bin").string(), runner, "/",
            (root / "build/bin/ternox").string() }, // another game comes first on the path
        { "/usr/bin", root / "plain/ternox-battle", root, "ternox" }, // built without the game
    };
    for (const TCase& c : cases)
        EXPECT_EQ(GameCommand(c.SearchPath, c.Runner, c.Working), c.Command)
            << c.SearchPath << " " << c.Runner << " " << c.Working;
}

#ifdef TERNOX_WINDOW
TEST(WatchLine, ofTheBuiltRunnerStartsTheBuiltGameWhenItIsNotOnThePath)
{
    tests::TTempDir dir;
    const std::string out = dir.Path + "/out";
    const std::string command = "cd '" + dir.Path
        + "' && PATH=/usr/bin:/bin '" TERNOX_BATTLE "' --seed 4 " + Sample("sitter") + " "
        + Sample("hunter") + " > " + out;
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string last = Lines(Slurp(out)).back();
    EXPECT_EQ(last,
        "Watch round 1: " + std::string(TERNOX_WINDOW) + " --seed 4 --run " + Sample("sitter") + " "
            + Sample("hunter"));
}
#endif

} // namespace
} // namespace ternox::cli
