#include "engine/arena.h"
#include "ui_support.h"

#include <QFileDialog>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace ternox;

// The window shown on the offscreen screen, pressed through Qt like a player's mouse.
class PointerInput : public testing::Test {
protected:
    PointerInput()
        : Form(tests::MakeWindow())
        , Battle(Form->Game().Battle())
    {
        Form->Game().SetFirstSeed(7);
        Form->show();
    }

    void Press(int x, int y, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(Form.get(), button, Qt::NoModifier, QPoint(x, y));
    }

    // Presses and tells whether the press opened the file dialog (which is then cancelled).
    bool PressOpensDialog(int x, int y)
    {
        tests::TModalDriver driver({ [](QWidget& modal) {
            if (auto* dialog = qobject_cast<QFileDialog*>(&modal))
                dialog->reject();
        } });
        Press(x, y);
        return driver.Handled() > 0 && driver.LastClass() == "QFileDialog";
    }

    void Load(const char* file)
    {
        engine::LoadProgram(Battle, (tests::ExeFolder() + "/" + file).toStdString());
    }

    std::unique_ptr<ui::TfrmMain> Form;
    game::TBattle& Battle;
};

TEST_F(PointerInput, ButtonEdgesCountAndOnePixelBeyondDoesNot)
{
    struct TCase {
        int x, y;
        bool opens;
    };
    const TCase cases[] = {
        { 452, 40, true },
        { 420, 8, true },
        { 452, 8, true },
        { 420, 40, true },
        { 453, 40, false },
        { 419, 8, false },
        { 436, 7, false },
        { 436, 41, false },
    };
    for (const auto& [x, y, opens] : cases)
        EXPECT_EQ(PressOpensDialog(x, y), opens) << "press at " << x << "," << y;
}

TEST_F(PointerInput, AnyMouseButtonPresses)
{
    Load("hunter.prg");
    Press(436, 130, Qt::RightButton);
    EXPECT_TRUE(Battle.Running);
    Press(436, 76, Qt::MiddleButton);
    EXPECT_FALSE(Battle.Running);
    EXPECT_EQ(Battle.ProgramCount, 0);
}

TEST_F(PointerInput, RunWithNoProgramDoesNothingAndWithOneStartsTheGame)
{
    Press(436, 130);
    EXPECT_FALSE(Battle.Running);
    Load("hunter.prg");
    Press(420, 146); // the run button's bottom-left corner
    EXPECT_TRUE(Battle.Running);
    int machines = 0;
    for (int y = 1; y <= engine::ArenaSize; ++y)
        for (int x = 1; x <= engine::ArenaSize; ++x)
            machines += Battle.Arena(x, y).Empty == 0;
    EXPECT_EQ(machines, 1);
}

TEST_F(PointerInput, SharedRectangleSetsNormalSpeedInAGameAndRunsATournamentOutsideOne)
{
    Load("sitter.prg");
    Load("sitter.prg");
    Press(436, 130); // run
    ASSERT_TRUE(Battle.Running);
    Press(436, 234); // fast
    Press(430, 180);
    EXPECT_TRUE(Battle.Running);
    EXPECT_FALSE(Form->Game().ResultShown()); // no tournament

    Press(436, 76); // clear: the table is empty, load again
    Load("sitter.prg");
    Load("sitter.prg");
    Press(430, 180);
    EXPECT_FALSE(Battle.Running);
    EXPECT_TRUE(Form->Game().ResultShown());
    EXPECT_TRUE(Battle.IsDraw);
    EXPECT_EQ(Battle.Cycles, 50000); // the totals stay on show
}

TEST_F(PointerInput, SpeedButtonsAndPauseAnswerOnlyDuringAGame)
{
    Load("sitter.prg"); // two sitters never meet: the game runs on without a result
    Load("sitter.prg");
    // The cycle timer's period, in milliseconds: 5 cycles a second at the normal speed,
    // 100 at the fast.
    const int normalPeriod = 1000 / 5, fastPeriod = 1000 / 100;
    Press(436, 234); // fast speed is not offered yet
    Press(436, 286);
    EXPECT_FALSE(Battle.Running);
    EXPECT_EQ(Form->Game().Interval(), normalPeriod);
    Press(436, 130);
    EXPECT_EQ(Form->Game().Interval(), normalPeriod);
    Press(452, 250); // fast, at its corner
    EXPECT_EQ(Form->Game().Interval(), fastPeriod);
    Press(436, 286); // pause
    EXPECT_TRUE(Battle.Running);
    const int cycles = Battle.Cycles;
    QTest::qWait(80);
    EXPECT_EQ(Battle.Cycles, cycles); // paused: no tick
    Press(436, 286); // resume at the fast speed
    QTRY_VERIFY_WITH_TIMEOUT(Battle.Cycles >= cycles + 3, 2000);
    Press(430, 180); // normal speed
    EXPECT_EQ(Form->Game().Interval(), normalPeriod);
    const int normal = Battle.Cycles;
    QTest::qWait(150);
    EXPECT_LE(Battle.Cycles, normal + 1);
}

TEST_F(PointerInput, PressWhileTheResultIsUpOnlyClosesIt)
{
    Load("sitter.prg");
    Load("sitter.prg");
    Press(430, 180);
    ASSERT_TRUE(Form->Game().ResultShown());
    EXPECT_FALSE(PressOpensDialog(436, 24)); // on the open button: only closes the box
    EXPECT_FALSE(Form->Game().ResultShown());
    EXPECT_TRUE(Battle.ResultAcknowledged);
    EXPECT_EQ(Battle.ProgramCount, 2);
    EXPECT_TRUE(PressOpensDialog(436, 24)); // the next press is a press again
}

TEST_F(PointerInput, PressesOffTheButtonsDoNothing)
{
    Load("hunter.prg");
    for (const auto& [x, y] : { std::pair { 200, 200 }, { 600, 40 }, { 436, 52 }, { 436, 320 } })
        Press(x, y);
    EXPECT_FALSE(Battle.Running);
    EXPECT_FALSE(Form->Game().ResultShown());
    EXPECT_EQ(Battle.ProgramCount, 1);
}

} // namespace
