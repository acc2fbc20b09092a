#include "support/temp_dir.h"
#include "ui_support.h"

#include <QElapsedTimer>
#include <QTest>
#include <fstream>
#include <gtest/gtest.h>

namespace ternox {
namespace {

// The window started with and without --watch on a paused battle, then one of its files saved.
TEST(StartUp, withWatchASavedProgramIsReloadedAndThePausedBattleStartsAgain)
{
    for (const bool watch : { true, false }) {
        SCOPED_TRACE(watch ? "--watch" : "no --watch");
        tests::TTempDir dir;
        const std::string mover = dir.Write("mover.prg", "Mover\nmov\njmp -1\n");
        const auto form = tests::MakeWindow();
        ui::TStartOptions options;
        options.Seed = 3;
        options.Action = ui::TStartAction::Run;
        options.Paused = true;
        options.Watch = watch;
        options.Files = { mover, dir.Write("sitter.prg", "Sitter\njmp 0\n") };
        form->StartUp(options);
        form->Game().StepCycles(4);
        const game::TBattle& battle = form->Battle();
        ASSERT_EQ(battle.Cycles, 4);

        std::ofstream(mover, std::ios::trunc) << "Turner\ntrn 1\nmov\njmp -2\n";
        QElapsedTimer clock;
        clock.start();
        while (battle.Programs[1].Name.View() != "Turner" && clock.elapsed() < 1500)
            QTest::qWait(20);
        EXPECT_EQ(battle.Programs[1].Name.View(), watch ? "Turner" : "Mover");
        EXPECT_EQ(battle.Programs[2].Name.View(), "Sitter");
        EXPECT_EQ(battle.Cycles, watch ? 0 : 4);
        EXPECT_TRUE(form->Game().Paused());
    }
}

} // namespace
} // namespace ternox
