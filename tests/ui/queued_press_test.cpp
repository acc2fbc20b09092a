#include "ui_support.h"

#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace ternox;

// What the game was doing when a press reached the window, before the press acted.
struct TArrival {
    int X, Y;
    bool InTournament;
    bool ResultShown;
    bool Running;
    int32_t Cycles;
};

// Notes every press that reaches the window, in the order the event loop hands them over.
class TPressLog final : public QObject {
public:
    explicit TPressLog(const game::TGame& game)
        : Game(game)
    {
    }
    std::vector<TArrival> Arrivals;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress) {
            const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
            const game::TBattle& battle = Game.Battle();
            Arrivals.push_back({ at.x(), at.y(), battle.TournamentMode, Game.ResultShown(),
                battle.Running, battle.Cycles });
        }
        return false;
    }

private:
    const game::TGame& Game;
};

class PressesDuringATournament : public testing::Test {
protected:
    PressesDuringATournament()
        : Form(tests::MakeWindow())
        , Battle(Form->Game().Battle())
        , Log(Form->Game())
    {
        Form->Game().SetFirstSeed(11);
        Form->Game().SetSpeed(game::FastInterval); // the speed a new game starts with
        Form->show();
        Form->installEventFilter(&Log);
        // Two programs that stand still never meet: every tournament is a draw at 50000.
        for (int i = 0; i < 2; ++i)
            engine::LoadProgram(Battle, (tests::ExeFolder() + "/sitter.prg").toStdString());
    }

    // A press as the window system queues it: handled when the event loop next runs.
    void QueuePress(int x, int y)
    {
        const QPointF at(x, y);
        QCoreApplication::postEvent(Form.get(),
            new QMouseEvent(QEvent::MouseButtonPress, at, Form->mapToGlobal(at), Qt::LeftButton,
                Qt::LeftButton, Qt::NoModifier));
    }

    std::unique_ptr<ui::TfrmMain> Form;
    game::TBattle& Battle;
    TPressLog Log;
};

TEST_F(PressesDuringATournament, AreHandledAfterItTheFirstOnlyClosingTheResult)
{
    const auto programs = Battle.Programs;
    QueuePress(436, 130); // run: only closes the tournament's result
    QueuePress(436, 182); // tournament: a second one
    QueuePress(600, 300); // off the buttons: closes its result
    QueuePress(436, 130); // run: starts a game
    QueuePress(436, 182); // the same rectangle is now normal speed: no tournament
    QTest::mouseClick(Form.get(), Qt::LeftButton, Qt::NoModifier, QPoint(436, 182));

    // The tournament held the loop: none of the queued presses has arrived yet.
    ASSERT_EQ(Log.Arrivals.size(), 1u);
    EXPECT_TRUE(Form->Game().ResultShown());
    EXPECT_TRUE(Battle.IsDraw);
    EXPECT_EQ(Battle.Cycles, 50000);

    QCoreApplication::sendPostedEvents(Form.get(), QEvent::MouseButtonPress);

    struct TExpected {
        bool ResultShown, Running;
        int32_t Cycles;
    };
    const TExpected expected[] = {
        { false, false, 0 }, // the direct press, on an idle game
        { true, false, 50000 }, // the tournament's totals are up
        { false, false, 0 }, // the box is closed; run did not start a game
        { true, false, 50000 }, // the second tournament's totals
        { false, false, 0 }, { false, true, 0 }, // the game the run press started
    };
    ASSERT_EQ(Log.Arrivals.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const TArrival& arrival = Log.Arrivals[i];
        EXPECT_FALSE(arrival.InTournament) << "press " << i;
        EXPECT_EQ(arrival.ResultShown, expected[i].ResultShown) << "press " << i;
        EXPECT_EQ(arrival.Running, expected[i].Running) << "press " << i;
        EXPECT_EQ(arrival.Cycles, expected[i].Cycles) << "press " << i;
    }
    // The last press set the speed of the running game and started no tournament.
    EXPECT_TRUE(Battle.Running);
    EXPECT_FALSE(Form->Game().ResultShown());
    EXPECT_EQ(Battle.Processes[1], 1);
    EXPECT_EQ(Battle.Processes[2], 1);
    for (int k = 1; k <= engine::MaxPrograms; ++k) {
        auto slot = Battle.Programs[size_t(k)];
        slot.MaxGeneration = programs[size_t(k)].MaxGeneration;
        EXPECT_TRUE(slot == programs[size_t(k)]) << "slot " << k;
    }

    // The window goes on: the game runs at the normal speed the last press chose.
    QTest::qWait(500);
    EXPECT_GE(Battle.Cycles, 1);
    EXPECT_LE(Battle.Cycles, 4) << "still at the fast speed";
}

} // namespace
