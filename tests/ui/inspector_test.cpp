#include "support/hand_set_arena.h"
#include "ui/artwork.h"
#include "ui/start_options.h"
#include "ui_support.h"

#include <QMessageBox>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

using namespace ternox;
using State = game::TMachineWatch::TState;
using tests::PixelAt;

constexpr platform::TColor Amber = engine::Rgb(255, 214, 120); // a slot a crt wrote

// The window shown on the offscreen screen, with a battle set up by hand and paused, so that
// nothing moves but what a test steps.
class Inspector : public testing::Test {
protected:
    Inspector()
        : Form(tests::MakeWindow())
        , Battle(Form->Game().Battle())
    {
        Form->Game().SetFirstSeed(7);
        Form->show();
    }
    ~Inspector() override
    {
        if (Form->Inspector())
            Form->Inspector()->close();
    }

    void Load(const char* file)
    {
        Form->Game().LoadProgram((tests::ExeFolder() + "/" + file).toStdString());
    }
    // A paused battle of two sitters, whose arena the test then sets by hand.
    void StartPaused()
    {
        Load("sitter.prg");
        Load("sitter.prg");
        Form->Game().StartEmulation();
        Form->Game().TogglePause();
        Battle.Arena.Reset();
        Battle.Processes = {};
        Battle.ProgramCount = 0;
        Load("sitter.prg");
        Load("sitter.prg");
    }
    // The arena was set by hand: the battle's timeline starts from it.
    void Placed() { Form->Game().Debugger().Started(Battle); }
    // Presses the middle of arena cell (x, y).
    void PressCell(int x, int y)
    {
        QTest::mouseClick(Form.get(), Qt::LeftButton, Qt::NoModifier,
            QPoint(10 + 20 * (x - 1) + 10, 10 + 20 * (y - 1) + 10));
    }
    ui::TfrmMachine& Shown()
    {
        ui::TfrmMachine* inspector = Form->Inspector();
        EXPECT_NE(inspector, nullptr);
        EXPECT_TRUE(inspector && inspector->isVisible());
        inspector->RenderInspector();
        return *inspector;
    }

    std::unique_ptr<ui::TfrmMain> Form;
    game::TBattle& Battle;
};

TEST_F(Inspector, aPressOnTheArenaOpensTheMachineWindowBesideTheMainOne)
{
    StartPaused();
    tests::PlaceMachine(Battle, 4, 6, engine::Down, 1, { "jmp 0" });
    EXPECT_EQ(Form->Inspector(), nullptr);
    PressCell(4, 6);
    ui::TfrmMachine& inspector = Shown();
    EXPECT_EQ(inspector.windowTitle(), "Машина");
    EXPECT_TRUE(inspector.isWindow());
    EXPECT_EQ(inspector.windowModality(), Qt::NonModal);
    EXPECT_NE(&inspector, static_cast<QWidget*>(Form.get()));
    const game::TInspection view = inspector.Content();
    EXPECT_EQ(view.State, State::Machine);
    EXPECT_EQ(view.Cell, "(4, 6)");
    EXPECT_EQ(view.Program, "1: Sitter");
    EXPECT_EQ(view.Direction, "вниз");

    // The arena's edges count; another cell replaces the first.
    QTest::mouseClick(Form.get(), Qt::LeftButton, Qt::NoModifier, QPoint(410, 410));
    EXPECT_EQ(inspector.Content().Cell, "(20, 20)");
    QTest::mouseClick(Form.get(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(inspector.Content().Cell, "(1, 1)");
    EXPECT_EQ(inspector.Content().State, State::EmptyCell);
}

TEST_F(Inspector, buttonsAndTheResultBoxNeverOpenIt)
{
    Load("sitter.prg");
    for (const auto& [x, y] : { std::pair { 436, 76 }, { 411, 200 }, { 200, 411 }, { 600, 40 } })
        QTest::mouseClick(Form.get(), Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
    EXPECT_EQ(Form->Inspector(), nullptr);

    Load("sitter.prg");
    Load("sitter.prg");
    Form->Game().StartEmulation();
    Form->Game().tmrMainTimer();
    ASSERT_FALSE(Form->Game().ResultShown());
    Form->Game().TogglePause();
    Battle.Processes[2] = 0; // the second program beaten: the next cycle finds the winner
    Battle.Processes[3] = 0;
    Form->Game().StepCycles(1);
    ASSERT_TRUE(Form->Game().ResultShown());
    PressCell(5, 5);
    EXPECT_EQ(Form->Inspector(), nullptr);
    EXPECT_FALSE(Form->Game().ResultShown()); // the press only closed the box
}

TEST_F(Inspector, showsAMachineWhoseCodeACrtRewroteWithItsRegistersAndIP)
{
    StartPaused();
    engine::TCell made = tests::MakeMachine(Battle, engine::Right, 2, { "mov", "crt -4,2" });
    made.Generation = 3;
    made.IP = 2;
    made.Prog.Regs = { 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7 };
    tests::Put(Battle, 9, 12, made);
    PressCell(9, 12);
    ui::TfrmMachine& inspector = Shown();
    const game::TInspection view = inspector.Content();
    EXPECT_EQ(view.Program, "2: Sitter");
    EXPECT_EQ(view.Generation, "3");
    EXPECT_EQ(view.Registers[0], "0");
    EXPECT_EQ(view.Registers[1], "255 (-1)");
    EXPECT_EQ(view.Registers[11], "7");
    EXPECT_EQ(view.Code[1].Text, "crt 252 (-4), 2");
    EXPECT_TRUE(view.Code[1].AtIP);
    EXPECT_TRUE(view.Code[0].Rewritten); // the sitter's file has "jmp 0" there
    EXPECT_TRUE(view.Code[1].Rewritten);
    EXPECT_FALSE(view.Code[2].Rewritten);

    // On screen: the swatch in the program's colour, the IP's slot on its bar, the rewritten
    // slots' numbers in amber.
    const platform::TBitmap& screen = inspector.Screen();
    EXPECT_EQ(PixelAt(screen, 15, 17), Battle.Palette[2]);
    const platform::TRect ipRow = inspector.CodeRow(2);
    EXPECT_EQ(PixelAt(screen, ipRow.Right - 3, ipRow.Top + 6), ui::MotifFill);
    EXPECT_EQ(PixelAt(screen, ipRow.Left, ipRow.Top + 6), platform::clWhite);
    const auto amberIn = [&](int slot) {
        const platform::TRect row = inspector.CodeRow(slot);
        int count = 0;
        for (int y = row.Top; y < row.Bottom; ++y)
            for (int x = row.Left; x < row.Left + 44; ++x)
                count += PixelAt(screen, x, y) == Amber;
        return count;
    };
    EXPECT_GT(amberIn(1), 0);
    EXPECT_EQ(amberIn(3), 0);
}

TEST_F(Inspector, anEmptyCellShowsTheStaleRecordItStillHolds)
{
    StartPaused();
    engine::TCell stale = tests::MakeMachine(Battle, engine::Up, 1, { "add 1,1", "jmp -1" });
    stale.Empty = 1;
    stale.Prog.Regs[0] = 128;
    Battle.Arena.Set(2, 3, stale);
    PressCell(2, 3);
    const game::TInspection view = Shown().Content();
    EXPECT_EQ(view.State, State::EmptyCell);
    EXPECT_EQ(view.Status, "Пустая клетка: след последней машины");
    EXPECT_EQ(view.Registers[0], "128 (-128)");
    EXPECT_EQ(view.Code[0].Text, "add 1, 1");
}

TEST_F(Inspector, theRightKeyStepsAPausedBattleAndTheInspectorFollowsTheMover)
{
    StartPaused();
    tests::PlaceMachine(Battle, 3, 3, engine::Right, 1, { "mov", "jmp -1" });
    tests::PlaceMachine(Battle, 18, 18, engine::Up, 2, { "jmp 0" });
    Placed();
    PressCell(3, 3);
    ui::TfrmMachine& inspector = Shown();
    Battle.Seconds = 4;
    QTest::keyClick(Form.get(), Qt::Key_Right);
    EXPECT_EQ(Battle.Cycles, 1);
    EXPECT_EQ(inspector.Content().Cell, "(4, 3)");
    QTest::keyClick(Form.get(), Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(Battle.Cycles, 11);
    EXPECT_EQ(inspector.Content().Cell, "(9, 3)"); // a move every other cycle
    EXPECT_EQ(Battle.Seconds, 4);
    QTest::keyClick(Form.get(), Qt::Key_Up); // other keys do nothing
    EXPECT_EQ(Battle.Cycles, 11);

    // Back by one and by ten, and to the start: the inspector goes back with its machine.
    QTest::keyClick(Form.get(), Qt::Key_Left);
    EXPECT_EQ(Battle.Cycles, 10);
    EXPECT_EQ(inspector.Content().Cell, "(8, 3)");
    QTest::keyClick(Form.get(), Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(Battle.Cycles, 0);
    EXPECT_EQ(inspector.Content().Cell, "(3, 3)");
    EXPECT_FALSE(Battle.Arena.Empty(3, 3));
    EXPECT_TRUE(Battle.Arena.Empty(9, 3));
    QTest::keyClick(Form.get(), Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(&inspector, Qt::Key_Right);
    EXPECT_EQ(Battle.Cycles, 11);
    EXPECT_EQ(inspector.Content().Cell, "(9, 3)");
    EXPECT_EQ(Battle.Seconds, 4);

    // The inspector's own button and key do the same.
    const platform::TRect step = inspector.Layout().Step;
    QTest::mouseClick(&inspector, Qt::LeftButton, Qt::NoModifier,
        QPoint((step.Left + step.Right) / 2, (step.Top + step.Bottom) / 2));
    EXPECT_EQ(Battle.Cycles, 12);
    QTest::keyClick(&inspector, Qt::Key_Right);
    EXPECT_EQ(Battle.Cycles, 13);
    EXPECT_EQ(inspector.Content().Cell, "(10, 3)");

    // Resumed, the key does nothing: the timer drives the battle.
    Form->Game().TogglePause();
    QTest::keyClick(Form.get(), Qt::Key_Right);
    EXPECT_EQ(Battle.Cycles, 13);
}

// The bars beside the slots count by slot, or, switched in the legend, by the code the turns
// ran: a mine layer's mine runs copies of slots 7 and 8 at its slots 1 and 2. The header tells
// whose machines the program killed.
TEST_F(Inspector, switchesItsBarsBetweenTheTurnsBySlotAndByCodeAndTellsTheKills)
{
    StartPaused();
    tests::PlaceMachine(Battle, 5, 5, engine::Right, 1,
        { "set 2,6", "crt 5,6", "trn 1", "jmp 0", "", "", "scn", "jmp -1" });
    tests::PlaceMachine(Battle, 12, 12, engine::Right, 2, { "kll", "jmp -1" });
    tests::PlaceMachine(Battle, 13, 12, engine::Up, 1, { "jmp 0" });
    Placed();
    PressCell(5, 5);
    ui::TfrmMachine& inspector = Shown();
    for (int k = 0; k < 3; ++k)
        QTest::keyClick(Form.get(), Qt::Key_Right, Qt::ShiftModifier);
    ASSERT_FALSE(Battle.Arena.Empty(6, 5)) << "the mine was not made";
    const auto barIn = [&](int slot) {
        inspector.RenderInspector();
        const platform::TRect row = inspector.CodeRow(slot);
        int count = 0;
        for (int x = row.Left; x < row.Right; ++x)
            count += PixelAt(inspector.Screen(), x, row.Top + 4) == engine::Rgb(168, 92, 52);
        return count;
    };
    EXPECT_FALSE(inspector.TurnsByCode());
    const int slotOne = barIn(1);
    EXPECT_GT(slotOne, 0);
    EXPECT_EQ(barIn(7), 0);
    const platform::TRect byCode = inspector.CodeSwitch();
    QTest::mouseClick(&inspector, Qt::LeftButton, Qt::NoModifier,
        QPoint((byCode.Left + byCode.Right) / 2, (byCode.Top + byCode.Bottom) / 2));
    EXPECT_TRUE(inspector.TurnsByCode());
    EXPECT_GT(barIn(7), 0);
    EXPECT_LT(barIn(1), slotOne);
    const platform::TRect bySlot = inspector.SlotSwitch();
    QTest::mouseClick(&inspector, Qt::LeftButton, Qt::NoModifier,
        QPoint((bySlot.Left + bySlot.Right) / 2, (bySlot.Top + bySlot.Bottom) / 2));
    EXPECT_FALSE(inspector.TurnsByCode());
    EXPECT_EQ(barIn(1), slotOne);

    // Program 2's killer struck a machine of program 1 once.
    EXPECT_EQ(
        ui::KillsText(Battle, Form->Game().Debugger().Profile(), 2), "убила: №1: 1 · убиты: никем");
    EXPECT_EQ(ui::KillsText(Battle, Form->Game().Debugger().Profile(), 1),
        "убила: никого · убиты: №2: 1");
}

// The map of the cells tints each cell the machines took turns in, the inspected program's
// only while the inspector shows one; M and the words under the counters switch it.
TEST_F(Inspector, theMapOfTheCellsTintsTheCellsTheMachinesTookTheirTurnsIn)
{
    StartPaused();
    tests::PlaceMachine(Battle, 3, 3, engine::Right, 1, { "mov", "jmp -1" });
    tests::PlaceMachine(Battle, 18, 18, engine::Up, 2, { "jmp 0" });
    Placed();
    QTest::keyClick(Form.get(), Qt::Key_Right, Qt::ShiftModifier);
    const auto corner = [&](int x, int y) {
        Form->RenderScreen();
        return PixelAt(Form->Screen(), 10 + 20 * (x - 1) + 2, 10 + 20 * (y - 1) + 2);
    };
    const platform::TColor plain[] = { corner(3, 3), corner(7, 3), corner(18, 18), corner(12, 9) };
    QTest::keyClick(Form.get(), Qt::Key_M);
    ASSERT_TRUE(Form->VisitsShown());
    // The mover's cells along its row, and the sitter's cell; not a cell no machine stood in.
    EXPECT_NE(corner(3, 3), plain[0]);
    EXPECT_NE(corner(7, 3), plain[1]);
    EXPECT_NE(corner(18, 18), plain[2]);
    EXPECT_EQ(corner(12, 9), plain[3]);
    // With the sitter inspected, only its cell.
    PressCell(18, 18);
    EXPECT_EQ(Form->VisitsProgram(), 2);
    EXPECT_EQ(corner(7, 3), plain[1]);
    EXPECT_NE(corner(18, 18), plain[2]);
    const platform::TRect words = ui::VisitsSwitch;
    QTest::mouseClick(Form.get(), Qt::LeftButton, Qt::NoModifier,
        QPoint(words.Left + 8, (words.Top + words.Bottom) / 2));
    EXPECT_FALSE(Form->VisitsShown());
    EXPECT_EQ(corner(18, 18), plain[2]);
}

// The inspector's buttons go back, its timeline goes to any cycle reached, a press on a slot
// sets a breakpoint that pauses the running battle, and the battle's facts are shown.
TEST_F(Inspector, itsButtonsGoBackAndAPressOnASlotSetsABreakpointThatPausesTheBattle)
{
    StartPaused();
    tests::PlaceMachine(Battle, 3, 3, engine::Right, 1, { "mov", "jmp -1", "jmp 0" });
    tests::PlaceMachine(Battle, 18, 18, engine::Up, 2, { "jmp 0" });
    Placed();
    PressCell(3, 3);
    ui::TfrmMachine& inspector = Shown();
    const auto click = [&](int x, int y) {
        QTest::mouseClick(&inspector, Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
    };
    const auto middle
        = [&](const platform::TRect& r) { click((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2); };
    const ui::TMachineLayout& layout = inspector.Layout();
    Form->Game().StepCycles(20);
    middle(layout.Back);
    EXPECT_EQ(Battle.Cycles, 19);
    middle(layout.BackTen);
    EXPECT_EQ(Battle.Cycles, 9);
    middle(layout.Home);
    EXPECT_EQ(Battle.Cycles, 0);
    click(layout.Timeline.Right, layout.Timeline.Top + 4); // the furthest cycle reached
    EXPECT_EQ(Battle.Cycles, 20);
    click((layout.Timeline.Left + layout.Timeline.Right) / 2, layout.Timeline.Top + 4);
    EXPECT_EQ(Battle.Cycles, 10);
    EXPECT_EQ(inspector.Content().Cell, "(8, 3)");

    // The breakpoint on slot 2 of program 1, marked in the code column.
    const platform::TRect row = inspector.CodeRow(2);
    click(row.Left + 60, row.Top + 6);
    EXPECT_TRUE(Form->Game().Debugger().Breakpoints().Has(1, 2));
    inspector.RenderInspector();
    int marked = 0;
    for (int y = row.Top; y < row.Bottom; ++y)
        for (int x = row.Left; x < row.Left + 30; ++x)
            marked += PixelAt(inspector.Screen(), x, y) == engine::Rgb(230, 40, 40);
    EXPECT_GT(marked, 10);
    // Running, the battle pauses at the end of the next cycle that runs slot 2.
    Form->Game().TogglePause();
    for (int tick = 0; tick < 5 && !Form->Game().Paused(); ++tick)
        Form->Game().tmrMainTimer();
    EXPECT_TRUE(Form->Game().Paused());
    EXPECT_EQ(Battle.Cycles, 12); // slot 2 runs in every even cycle
    inspector.RenderInspector();
    EXPECT_EQ(Form->Game().Facts(), "Посев 7 · цикл 12 · скорость обычная · пауза");
    // Off again by another press; an event's box sets the event for the inspected program.
    click(row.Left + 60, row.Top + 6);
    EXPECT_FALSE(Form->Game().Debugger().Breakpoints().Has(1, 2));
    middle(layout.EventBoxes[1]);
    EXPECT_EQ(Form->Game().Debugger().Breakpoints().EventProgram(), 1);
    EXPECT_TRUE(Form->Game().Debugger().Breakpoints().Events().Made);
}

// Made as small as it can be, the inspector shows its code in two columns that scroll: the
// wheel, the keys and the scroll bar bring every slot into view, a press on a slot scrolled to
// sets its breakpoint, and a step scrolls the IP's slot back into view.
TEST_F(Inspector, madeSmallItScrollsItsCodeToEverySlotAndFollowsTheIP)
{
    StartPaused();
    tests::PlaceMachine(Battle, 3, 3, engine::Right, 1, { "mov", "jmp -1" });
    Placed();
    PressCell(3, 3);
    ui::TfrmMachine& inspector = Shown();
    inspector.resize(ui::MachineMinWidth, ui::MachineMinHeight);
    QTRY_COMPARE(inspector.Layout().Width, ui::MachineMinWidth);
    const ui::TMachineLayout& layout = inspector.Layout();
    EXPECT_EQ(layout.CodeColumns, 2);
    ASSERT_GT(layout.MaxScroll(), 0);
    inspector.RenderInspector();
    EXPECT_EQ(inspector.Screen().Width(), ui::MachineMinWidth);
    EXPECT_EQ(inspector.Screen().Height(), ui::MachineMinHeight);
    const auto inView = [&](int slot) {
        const platform::TRect row = inspector.CodeRow(slot);
        return row.Top >= layout.CodeView.Top && row.Bottom <= layout.CodeView.Bottom;
    };
    const auto wheel = [&](int angle) {
        const QPoint at(100, layout.CodeView.Top + 10);
        QWheelEvent event(at, inspector.mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton,
            Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&inspector, &event);
    };
    EXPECT_TRUE(inView(1));
    EXPECT_FALSE(inView(50));
    // The wheel turned towards the player scrolls down, three rows a notch; half a notch
    // twice is one.
    wheel(-120);
    EXPECT_EQ(inspector.CodeScroll(), 3 * ui::CodeRowHeight);
    wheel(-60);
    EXPECT_EQ(inspector.CodeScroll(), 3 * ui::CodeRowHeight);
    wheel(-60);
    EXPECT_EQ(inspector.CodeScroll(), 6 * ui::CodeRowHeight);
    for (int turn = 0; turn < 40 && !inView(50); ++turn)
        wheel(-120);
    ASSERT_TRUE(inView(50));
    EXPECT_EQ(inspector.CodeScroll(), layout.MaxScroll());
    const platform::TRect last = inspector.CodeRow(100);
    QTest::mouseClick(&inspector, Qt::LeftButton, Qt::NoModifier,
        QPoint(last.Left + 60, (last.Top + last.Bottom) / 2));
    EXPECT_TRUE(Form->Game().Debugger().Breakpoints().Has(1, 100));
    // PageUp goes back a view at a time to the top; the scroll bar's foot goes to the end.
    for (int page = 0; page < 20 && inspector.CodeScroll() > 0; ++page)
        QTest::keyClick(&inspector, Qt::Key_PageUp);
    EXPECT_EQ(inspector.CodeScroll(), 0);
    const platform::TRect track = layout.ScrollTrack();
    QTest::mouseClick(
        &inspector, Qt::LeftButton, Qt::NoModifier, QPoint(track.Left + 3, track.Bottom - 1));
    EXPECT_EQ(inspector.CodeScroll(), layout.MaxScroll());
    EXPECT_FALSE(inView(1));
    // A step moves the IP: its slot comes back into view.
    QTest::keyClick(&inspector, Qt::Key_Right);
    inspector.RenderInspector();
    EXPECT_EQ(inspector.Content().IP, 2);
    EXPECT_TRUE(inView(2));
    const platform::TRect ipRow = inspector.CodeRow(2);
    EXPECT_EQ(PixelAt(inspector.Screen(), ipRow.Right - 3, ipRow.Top + 6), ui::MotifFill);
}

TEST_F(Inspector, aKilledMachineIsShownAsDestroyedWithItsCycle)
{
    StartPaused();
    tests::PlaceMachine(Battle, 5, 5, engine::Right, 1, { "kll", "jmp 0" });
    tests::PlaceMachine(Battle, 6, 5, engine::Down, 2, { "jmp 0" });
    tests::PlaceMachine(Battle, 6, 6, engine::Down, 2, { "jmp 0" });
    PressCell(6, 5);
    ui::TfrmMachine& inspector = Shown();
    QTest::keyClick(Form.get(), Qt::Key_Right);
    const game::TInspection view = inspector.Content();
    EXPECT_EQ(view.State, State::Killed);
    EXPECT_EQ(view.Status, "Машина уничтожена в цикле 1");
    EXPECT_EQ(view.Cell, "(6, 5)");
    EXPECT_EQ(view.Program, "2: Sitter");
}

TEST_F(Inspector, closingItChangesNothingInTheBattle)
{
    StartPaused();
    tests::PlaceMachine(Battle, 3, 3, engine::Right, 1, { "mov", "jmp -1" });
    tests::PlaceMachine(Battle, 18, 18, engine::Up, 2, { "jmp 0" });
    PressCell(3, 3);
    Shown().close();
    EXPECT_FALSE(Form->Inspector()->isVisible());
    QTest::keyClick(Form.get(), Qt::Key_Right);
    EXPECT_EQ(Battle.Cycles, 1);
    EXPECT_FALSE(Battle.Arena.Empty(4, 3));
    EXPECT_TRUE(Form->isVisible());
    PressCell(4, 3); // opens again on the pressed cell
    EXPECT_EQ(Shown().Content().Cell, "(4, 3)");
}

TEST_F(Inspector, escapeClosesIt)
{
    StartPaused();
    tests::PlaceMachine(Battle, 3, 3, engine::Right, 1, { "jmp 0" });
    PressCell(3, 3);
    ui::TfrmMachine& inspector = Shown();
    QTest::keyClick(&inspector, Qt::Key_Escape);
    EXPECT_FALSE(inspector.isVisible());
    EXPECT_TRUE(Form->isVisible());
    EXPECT_EQ(Battle.Cycles, 0);
}

// «удалить» takes the programs away, and with them the machine shown and the breakpoints set
// on them: the programs loaded next start afresh.
TEST_F(Inspector, clearingTheProgramsLeavesItShowingNoMachineAndNoBreakpoint)
{
    StartPaused();
    tests::PlaceMachine(Battle, 3, 3, engine::Right, 1, { "mov", "jmp -1" });
    Placed();
    PressCell(3, 3);
    ui::TfrmMachine& inspector = Shown();
    const platform::TRect row = inspector.CodeRow(2);
    QTest::mouseClick(
        &inspector, Qt::LeftButton, Qt::NoModifier, QPoint(row.Left + 60, row.Top + 6));
    ASSERT_TRUE(Form->Game().Debugger().Breakpoints().Has(1, 2));
    const platform::TRect clear = Form->Buttons()[ui::Clear];
    QTest::mouseClick(Form.get(), Qt::LeftButton, Qt::NoModifier,
        QPoint((clear.Left + clear.Right) / 2, (clear.Top + clear.Bottom) / 2));
    ASSERT_EQ(Battle.ProgramCount, 0);
    EXPECT_EQ(inspector.Content().State, State::None);
    EXPECT_EQ(inspector.Content().Program, "");
    EXPECT_FALSE(Form->Game().Debugger().Breakpoints().Has(1, 2));
    Load("sitter.prg");
    Load("sitter.prg");
    Form->Game().StartEmulation();
    EXPECT_EQ(inspector.Content().State, State::None);
}

// With «она создала машину» ticked, a crt pauses the battle on the machine that made one: the
// inspector stays on it with the box ticked, and offers the machine made, which a press shows.
TEST_F(Inspector, aMachineMadeKeepsTheMakerInViewAndOffersTheMachineMade)
{
    StartPaused();
    tests::PlaceMachine(Battle, 5, 5, engine::Right, 1, { "crt 3,3", "trn 1", "jmp -2", "jmp 0" });
    tests::PlaceMachine(Battle, 18, 18, engine::Up, 2, { "jmp 0" });
    Placed();
    PressCell(5, 5);
    ui::TfrmMachine& inspector = Shown();
    const ui::TMachineLayout& layout = inspector.Layout();
    const platform::TRect made = layout.EventBoxes[1];
    QTest::mouseClick(&inspector, Qt::LeftButton, Qt::NoModifier,
        QPoint((made.Left + made.Right) / 2, (made.Top + made.Bottom) / 2));
    ASSERT_TRUE(Form->Game().Debugger().Breakpoints().Events().Made);
    Form->Game().TogglePause();
    Form->Game().tmrMainTimer();
    ASSERT_TRUE(Form->Game().Paused());
    EXPECT_EQ(inspector.Content().Cell, "(5, 5)");
    EXPECT_EQ(Form->Game().Debugger().Breakpoints().EventProgram(), 1);
    EXPECT_TRUE(Form->Game().Debugger().Breakpoints().Events().Made);
    inspector.RenderInspector();
    // The box is drawn ticked: its white mark inside.
    int ticked = 0;
    for (int y = made.Top + 2; y < made.Bottom - 1; ++y)
        for (int x = made.Left + 2; x < made.Right - 1; ++x)
            ticked += PixelAt(inspector.Screen(), x, y) == platform::clWhite;
    EXPECT_GT(ticked, 2);
    // The offer, in amber after the reason: a press on it shows the machine made, at (6, 5).
    int offerX = 0;
    for (int x = layout.Stopped.X; x < layout.Width && !offerX; ++x)
        for (int y = layout.Stopped.Y; y < layout.Stopped.Y + 12 && !offerX; ++y)
            if (PixelAt(inspector.Screen(), x, y) == Amber)
                offerX = x;
    ASSERT_GT(offerX, 0);
    QTest::mouseClick(
        &inspector, Qt::LeftButton, Qt::NoModifier, QPoint(offerX + 10, layout.Stopped.Y + 6));
    EXPECT_EQ(inspector.Content().Cell, "(6, 5)");
    EXPECT_EQ(inspector.Content().Generation, "2");
}

// Running, the inspector is composed with the main window's screen, at the same cycle, however
// many cycles run between two paints.
TEST_F(Inspector, showsTheCycleTheMainWindowShows)
{
    StartPaused();
    tests::PlaceMachine(Battle, 3, 3, engine::Right, 1, { "mov", "jmp -1" });
    tests::PlaceMachine(Battle, 18, 18, engine::Up, 2, { "jmp 0" });
    Placed();
    PressCell(3, 3);
    ui::TfrmMachine& inspector = Shown();
    Form->Game().TogglePause();
    for (int tick = 1; tick <= 3; ++tick) {
        Form->Game().tmrMainTimer(); // no paint between the ticks
        EXPECT_EQ(inspector.ShownCycle(), Battle.Cycles);
    }
    QTest::keyClick(Form.get(), Qt::Key_Left); // nothing while running
    Form->Game().TogglePause();
    QTest::keyClick(Form.get(), Qt::Key_Left);
    EXPECT_EQ(inspector.ShownCycle(), 2);
}

TEST(StartOptions, readsTheCommandLineOrRefusesItWithALineNamingTheFault)
{
    using ui::TStartAction;
    using ui::TStartSpeed;
    const ui::TStartOptions full = ui::ParseStartOptions(
        { "--seed", "9", "--run", "--speed=fast", "--paused", "--watch", "a.prg", "--", "-b.prg" });
    EXPECT_EQ(full.Seed, 9u);
    EXPECT_TRUE(full.Watch);
    EXPECT_FALSE(ui::ParseStartOptions({ "a.prg" }).Watch);
    EXPECT_EQ(full.Action, TStartAction::Run);
    EXPECT_EQ(full.Speed, TStartSpeed::Fast);
    EXPECT_TRUE(full.Paused);
    EXPECT_EQ(full.Files, (std::vector<std::string> { "a.prg", "-b.prg" }));
    EXPECT_EQ(
        ui::ParseStartOptions({ "--tournament", "--speed", "normal" }).Speed, TStartSpeed::Normal);
    EXPECT_TRUE(ui::ParseStartOptions({ "--paused", "--help" }).Help); // help needs nothing else

    struct TCase {
        std::vector<std::string> arguments;
        std::string message;
    };
    const TCase refused[] = {
        { { "--seed" }, "--seed wants a value" },
        { { "--seed", "-1" }, "--seed wants a number from 0 to 2^64 - 1, not '-1'" },
        { { "--seed", "18446744073709551616" },
            "--seed wants a number from 0 to 2^64 - 1, not '18446744073709551616'" },
        { { "--speed", "slow" }, "--speed wants normal or fast, not 'slow'" },
        { { "--run", "--tournament" }, "--run and --tournament exclude each other" },
        { { "--run=1" }, "--run takes no value" },
        { { "--watch=a.prg" }, "--watch takes no value" },
        { { "--paused" }, "--paused pauses the battle that --run starts: give --run too" },
        { { "--fast" }, "unknown option --fast" },
        { { "--wacth" }, "unknown option --wacth; did you mean --watch?" },
        { { "--seed", "1", "--seed=2" }, "--seed is given twice" },
        { { "--run", "--run" }, "--run is given twice" },
        { std::vector<std::string>(16, "a.prg"), "at most 15 program files, not 16" },
    };
    for (const auto& [arguments, message] : refused) {
        try {
            ui::ParseStartOptions(arguments);
            ADD_FAILURE() << "accepted: " << message;
        } catch (const ui::TStartUsageError& error) {
            EXPECT_EQ(error.what(), message);
        }
    }
    EXPECT_EQ(ui::ParseStartOptions(std::vector<std::string>(15, "a.prg")).Files.size(), 15u);
}

TEST(StartUp, loadsTheFilesThenPressesTheButtonsAsAPlayerWould)
{
    const auto form = tests::MakeWindow();
    form->show();
    const std::string folder = tests::ExeFolder().toStdString();
    ui::TStartOptions options;
    options.Seed = 5;
    options.Action = ui::TStartAction::Run;
    options.Speed = ui::TStartSpeed::Fast;
    options.Paused = true;
    options.Files = { folder + "/hunter.prg", folder + "/missing.prg", folder + "/sitter.prg" };
    tests::TModalDriver driver({ [](QWidget& modal) {
        if (auto* box = qobject_cast<QMessageBox*>(&modal))
            box->accept();
    } });
    form->StartUp(options);
    EXPECT_EQ(driver.Handled(), 1); // the missing file's box, as the open dialog gives it
    EXPECT_EQ(driver.LastClass(), "QMessageBox");
    const game::TBattle& battle = form->Battle();
    EXPECT_EQ(battle.ProgramCount, 2);
    EXPECT_TRUE(battle.Running);
    EXPECT_TRUE(form->Game().Paused());
    EXPECT_EQ(form->Game().Interval(), 1000 / 100); // the fast speed: 100 cycles a second
    EXPECT_EQ(battle.Cycles, 0);

    auto expected = std::make_unique<game::TBattle>();
    game::ResetBattle(*expected, battle);
    game::StartGame(*expected, 5);
    for (int y = 1; y <= engine::ArenaSize; ++y)
        for (int x = 1; x <= engine::ArenaSize; ++x)
            EXPECT_EQ(battle.Arena.Empty(x, y), expected->Arena.Empty(x, y)) << x << "," << y;

    const auto tournament = tests::MakeWindow();
    ui::TStartOptions fight;
    fight.Action = ui::TStartAction::Tournament;
    fight.Files = { folder + "/replicator.prg", folder + "/hunter.prg" };
    tournament->StartUp(fight);
    EXPECT_TRUE(tournament->Game().ResultShown());
    EXPECT_FALSE(tournament->Battle().Running);
}

} // namespace
