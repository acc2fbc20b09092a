/*
 * Starts the main window from a set of start options with real program files in a temporary
 * folder, then checks what the battle, the notice or standard error shows. The watch tests rewrite
 * a file on disk and run the event loop in short waits until the change shows or 1.5 seconds pass.
 * The last test swaps the process's standard error for a file while the window starts, so that the
 * warnings can be compared as a whole.
 */
#include "support/temp_dir.h"
#include "ui_support.h"

#include <QElapsedTimer>
#include <QTest>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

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

        // The stream is a temporary, so the new text is flushed and the file closed before the
        // waiting begins.
        std::ofstream(mover, std::ios::trunc) << "Turner\ntrn 1\nmov\njmp -2\n";
        QElapsedTimer clock;
        clock.start();
        // With watching on, this ends as soon as the new name appears; with it off, it runs the
        // full 1500 ms, giving an unwanted reload time to show itself.
        while (battle.Programs[1].Name.View() != "Turner" && clock.elapsed() < 1500)
            QTest::qWait(20);
        EXPECT_EQ(battle.Programs[1].Name.View(), watch ? "Turner" : "Mover");
        EXPECT_EQ(battle.Programs[2].Name.View(), "Sitter");
        // A reload starts the battle over at cycle 0, and the pause keeps it there during the
        // waits; without one, the four stepped cycles stand.
        EXPECT_EQ(battle.Cycles, watch ? 0 : 4);
        EXPECT_TRUE(form->Game().Paused());
    }
}

// A save that no longer assembles keeps the program and tells every error in the notice, which
// does not stop the battle; the next clean save closes it.
TEST(StartUp, withWatchAFailedReloadIsToldInTheNoticeAndKeepsTheProgram)
{
    tests::TTempDir dir;
    const std::string walker = dir.Write("walker.tsm", ".name Walker\nloop: mov\n  jmp loop\n");
    const auto form = tests::MakeWindow();
    ui::TStartOptions options;
    options.Watch = true;
    options.Files = { walker };
    form->StartUp(options);
    ASSERT_FALSE(form->Notice().isVisible());
    // Returns silently when the time runs out, so the caller has to check the notice's state
    // afterwards.
    const auto saveAndWait = [&](const char* text, bool visible) {
        std::ofstream(walker, std::ios::trunc) << text;
        QElapsedTimer clock;
        clock.start();
        while (form->Notice().isVisible() != visible && clock.elapsed() < 1500)
            QTest::qWait(20);
    };
    // Two errors on different lines, both at column 7, so the text below shows that the first one
    // does not end the report.
    saveAndWait(".name Walker\nloop: MOV\n  jmp lop\n", true);
    ASSERT_TRUE(form->Notice().isVisible());
    EXPECT_FALSE(form->Notice().isModal());
    EXPECT_EQ(form->Notice().Kind(), platform::TReportBox::TKind::Error);
    EXPECT_EQ(form->Notice().Headline(),
        QStringLiteral("Не загружено после сохранения: «walker.tsm». Слоты этих файлов остались "
                       "как были."));
    EXPECT_EQ(form->Notice().Text().toStdString(),
        "walker.tsm:2:7: error: unknown operation 'MOV': operations are written in lower case, "
        "'mov'\nloop: MOV\n      ^\nwalker.tsm:3:7: error: 'lop' is not defined\n  jmp lop\n"
        "      ^");
    EXPECT_EQ(form->Battle().Programs[1].Name.View(), "Walker");
    saveAndWait(".name Runner\nloop: mov\n  jmp loop\n", false);
    EXPECT_FALSE(form->Notice().isVisible());
    EXPECT_EQ(form->Battle().Programs[1].Name.View(), "Runner");
}

// The standard error while `run` runs, read back from a file.
template<typename TRun> std::string StandardError(TRun run)
{
    tests::TTempDir dir;
    const std::string path = dir.Path + "/err";
    std::fflush(stderr);
    // The duplicate keeps the original standard error reachable while descriptor 2 points at the
    // file.
    const int saved = ::dup(2);
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(file, 2);
    ::close(file);
    run();
    // Flushed before descriptor 2 is put back, or text still buffered from `run` would miss the
    // file.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), {} };
}

TEST(StartUp, printsTheWarningsOfTheCommandLinesFilesOnStandardError)
{
    tests::TTempDir dir;
    const std::string glued = dir.Write("glued.prg", "Glued\ncmp#1,2\njmp -1\njmp -2\n");
    const std::string walker = dir.Write("walker.tsm", "loop: mov\n  jmp loop\n");
    const auto form = tests::MakeWindow();
    ui::TStartOptions options;
    options.Files = { glued, walker };
    const std::string err = StandardError([&] { form->StartUp(options); });
    // The whole output is compared, so the files must be reported in the order given, and anything
    // else written to standard error during the start fails the test.
    EXPECT_EQ(err,
        glued
            + ":2:4: warning: the operation is glued to its operand: the reader drops the "
              "fourth character ('#'), so this reads as \"cmp 1,2\"\ncmp#1,2\n   ^\n"
            + walker
            + ":1:1: warning: no .name line: the program is named 'walker' after its "
              "file\n");
    // Warnings do not keep a program out: both files take a slot.
    ASSERT_EQ(form->Battle().ProgramCount, 2);
    EXPECT_EQ(form->Battle().Programs[2].Name.View(), "walker");
}

} // namespace
} // namespace ternox
