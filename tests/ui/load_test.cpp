/*
 * Loads programs through the main window's open button and checks what lands in the battle's slots
 * and what the player is shown. The steps for the modal dialogs are queued in a TModalDriver
 * before the button is pressed, and by the time the press returns the dialogs have been dealt
 * with. Steps therefore copy what they see into locals of the test, and the expectations run
 * afterwards on those copies.
 */
#include "asm/messages.h"
#include "support/temp_dir.h"
#include "ui_support.h"

#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace ternox;

// Types a file name into the open dialog as a player does, and presses Return.
tests::TModalDriver::TStep TypeName(QString name, QString* folder = nullptr,
    QStringList* filters = nullptr, bool* native = nullptr, QString* selected = nullptr)
{
    // The step runs long after this function has returned, so the name and the pointers are
    // captured by value. What the pointers refer to must still exist when the dialog opens.
    return [=](QWidget& modal) {
        auto* dialog = qobject_cast<QFileDialog*>(&modal);
        ASSERT_NE(dialog, nullptr);
        if (folder)
            *folder = dialog->directory().absolutePath();
        if (filters)
            *filters = dialog->nameFilters();
        if (selected)
            *selected = dialog->selectedNameFilter();
        if (native)
            *native = !dialog->testOption(QFileDialog::DontUseNativeDialog);
        // This is the object name Qt gives the box inside its own widget dialog; a native dialog
        // would have no such child.
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!edit) {
            // The dialog is closed before failing, or the press that opened it would go on
            // waiting.
            dialog->reject();
            FAIL() << "no file name box";
        }
        edit->setFocus();
        QTest::keyClicks(edit, name);
        // Return acts on whatever the box holds, so the typed text is checked first.
        EXPECT_EQ(edit->text(), name);
        QTest::keyClick(edit, Qt::Key_Return);
    };
}

// Holds copies of what a message box showed, for checking after the box has closed.
struct TErrorBox {
    QString Title, Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    int Buttons = 0;
};

tests::TModalDriver::TStep PressOk(TErrorBox& seen)
{
    return [&seen](QWidget& modal) {
        auto* box = qobject_cast<QMessageBox*>(&modal);
        ASSERT_NE(box, nullptr);
        // Everything is read before the click, because pressing OK closes the box.
        seen = { box->windowTitle(), box->text(), box->icon(), int(box->buttons().size()) };
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    };
}

class LoadThroughTheDialog : public testing::Test {
protected:
    LoadThroughTheDialog()
        : Form(tests::MakeWindow())
        , Battle(Form->Game().Battle())
    {
        Form->show();
    }

    void PressOpen()
    {
        // The middle of the open button, which answers from 420 to 452 across and from 8 to 40
        // down.
        QTest::mouseClick(Form.get(), Qt::LeftButton, Qt::NoModifier, QPoint(436, 24));
    }

    // Form has to stay declared before Battle: members are initialised in this order, and Battle
    // refers to an object reached through Form.
    std::unique_ptr<ui::TfrmMain> Form;
    game::TBattle& Battle;
};

TEST_F(LoadThroughTheDialog, OpensInTheExecutablesFolderAndLoadsTheTypedProgram)
{
    QString folder;
    QStringList filters;
    QString selected;
    // Starts as true, so the false expected below can only come from the step having run.
    bool native = true;
    tests::TModalDriver driver({ TypeName("hunter.prg", &folder, &filters, &native, &selected) });
    PressOpen();
    EXPECT_FALSE(driver.TimedOut());
    EXPECT_EQ(folder, tests::ExeFolder());
    EXPECT_EQ(selected, QStringLiteral("Программы машин (*.prg)"));
    EXPECT_EQ(filters,
        (QStringList { QStringLiteral("Программы машин (*.prg)"),
            QStringLiteral("Исходные тексты программ (*.tsm)"),
            QStringLiteral("Программы и исходные тексты (*.prg *.tsm)") }));
    EXPECT_FALSE(native);
    // Slots count from 1, and the count is asserted because the next lines read that slot.
    ASSERT_EQ(Battle.ProgramCount, 1);
    EXPECT_EQ(Battle.Programs[1].Name.View(), "Hunter");
    EXPECT_EQ(Battle.Programs[1].Color, Battle.Palette[1]);

    // A full path typed in loads just as well, into the next slot.
    tests::TModalDriver second({ TypeName(tests::ExeFolder() + "/replicator.prg") });
    PressOpen();
    ASSERT_EQ(Battle.ProgramCount, 2);
    EXPECT_EQ(Battle.Programs[2].Name.View(), "Replicator");
}

// The endings of the files the dialog's list shows, once it has listed the folder.
QSet<QString> ListedEndings(QFileDialog& dialog)
{
    auto* list = dialog.findChild<QListView*>(QStringLiteral("listView"));
    QSet<QString> endings;
    if (!list)
        return endings;
    QElapsedTimer clock;
    clock.start();
    // No row count equals -1, so the first reading never counts as a repeat.
    int rows = -1;
    // The folder is listed in the background: wait until the list stops growing.
    for (int stable = 0; stable < 10 && clock.elapsed() < 4000;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const int now = list->model()->rowCount(list->rootIndex());
        // Ten equal, non-zero readings in a row end the wait; a change or an empty list starts the
        // count again. Counts of 0, 0, 3, 5, 5 leave it at 1. A list that stays empty runs to the
        // four-second limit.
        stable = now == rows && now > 0 ? stable + 1 : 0;
        rows = now;
    }
    for (int row = 0; row < rows; ++row) {
        const QString name = list->model()->index(row, 0, list->rootIndex()).data().toString();
        // Takes what follows the last dot, "prg" for "hunter.prg", and the set keeps each ending
        // once. A name without a dot would go in whole and so fail the comparison.
        endings << name.section(u'.', -1);
    }
    return endings;
}

TEST_F(LoadThroughTheDialog, ListsProgramsSourcesOrBothAsTheChosenFilterSays)
{
    std::vector<QSet<QString>> listed;
    tests::TModalDriver driver({ [&](QWidget& modal) {
        auto* dialog = qobject_cast<QFileDialog*>(&modal);
        ASSERT_NE(dialog, nullptr);
        for (const QString& filter : dialog->nameFilters()) {
            // One dialog serves all the filters, each selected in turn and given time to settle
            // before its endings are recorded.
            dialog->selectNameFilter(filter);
            listed.push_back(ListedEndings(*dialog));
        }
        dialog->reject();
    } });
    PressOpen();
    EXPECT_FALSE(driver.TimedOut());
    // The executable's folder holds the samples both as programs and as sources.
    const std::vector<QSet<QString>> expected { { "prg" }, { "tsm" }, { "prg", "tsm" } };
    // Comparing the vectors checks the order as well: programs, sources, then both.
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(Battle.ProgramCount, 0);
}

TEST_F(LoadThroughTheDialog, CancellingLoadsNothingButRedraws)
{
    tests::TModalDriver driver(
        { [](QWidget& modal) { qobject_cast<QDialog*>(&modal)->reject(); } });
    PressOpen();
    EXPECT_EQ(driver.Handled(), 1);
    EXPECT_EQ(Battle.ProgramCount, 0);
}

TEST_F(LoadThroughTheDialog, AMissingFileShowsTheStopBoxAndTakesNoSlot)
{
    TErrorBox seen;
    // Two steps for one press: the file dialog takes the name, then the failed load brings up the
    // message box.
    tests::TModalDriver driver({ TypeName("no-such-program.prg"), PressOk(seen) });
    PressOpen();
    EXPECT_FALSE(driver.TimedOut());
    EXPECT_EQ(driver.Handled(), 2);
    EXPECT_EQ(seen.Title, QStringLiteral("Тернокс"));
    EXPECT_EQ(seen.Text, QStringLiteral("File not found."));
    EXPECT_EQ(seen.Icon, QMessageBox::Critical);
    EXPECT_EQ(seen.Buttons, 1);
    EXPECT_EQ(Battle.ProgramCount, 0);

    // The window goes on: the next program loads into slot 1.
    tests::TModalDriver next({ TypeName("sitter.prg") });
    PressOpen();
    ASSERT_EQ(Battle.ProgramCount, 1);
    EXPECT_EQ(Battle.Programs[1].Name.View(), "Sitter");
}

// A source's errors, every one with its line and a caret, in a fixed-width box; its warnings in
// a notice that does not stop the load.
TEST_F(LoadThroughTheDialog, ASourceIsAssembledAndOneThatDoesNotShowsEveryErrorAndTakesNoSlot)
{
    ternox::tests::TTempDir dir;
    // The source has no .name line, which is what brings the warning and makes the program take
    // its name from the file.
    const std::string good = dir.Write("walker.tsm", "; walks\nloop: mov\n      jmp loop\n");
    tests::TModalDriver driver({ TypeName(QString::fromStdString(good)) });
    PressOpen();
    ASSERT_EQ(Battle.ProgramCount, 1);
    EXPECT_EQ(Battle.Programs[1].Name.View(), "walker");
    // The label is resolved relative to the jump: loop is instruction 0 and the jump is
    // instruction 1, so the operand is 0 - 1 = -1.
    EXPECT_EQ(Battle.Programs[1].Code[1], engine::ParseInstructionLine("jmp -1"));
    // The notice is not modal, so it needs no step in the driver and is read straight from the
    // window while still up.
    const platform::TReportBox& notice = Form->Notice();
    ASSERT_TRUE(notice.isVisible());
    EXPECT_FALSE(notice.isModal());
    EXPECT_EQ(notice.Kind(), platform::TReportBox::TKind::Warning);
    EXPECT_EQ(notice.Headline(),
        QStringLiteral("Загружено, но есть 1 предупреждение: «walker.tsm». Программа играет как "
                       "написано."));
    EXPECT_EQ(notice.Text(),
        QStringLiteral(
            "walker.tsm:1:1: warning: no .name line: the program is named 'walker' after its "
            "file"));

    // Four errors, one after a Cyrillic name: the caret stands under its character.
    const std::string bad = dir.Write("bad.tsm", ".name \"Бег\" x\n  MOV\n  jmp nowhere\n  kil\n");
    QString title, headline, text;
    QFont font;
    bool modal = false;
    tests::TModalDriver refused({ TypeName(QString::fromStdString(bad)), [&](QWidget& shown) {
                                     auto* box = dynamic_cast<platform::TReportBox*>(&shown);
                                     ASSERT_NE(box, nullptr);
                                     title = box->windowTitle();
                                     headline = box->Headline();
                                     text = box->Text();
                                     // Modality, text and font are all read before accept() closes
                                     // the box.
                                     modal = box->isModal();
                                     font = box->findChild<QPlainTextEdit*>()->font();
                                     box->accept();
                                 } });
    PressOpen();
    EXPECT_EQ(refused.Handled(), 2);
    EXPECT_EQ(title, QStringLiteral("Тернокс"));
    EXPECT_TRUE(modal);
    // The caret is placed with spaces, so it lines up only if every character has the same width.
    EXPECT_TRUE(QFontInfo(font).fixedPitch());
    EXPECT_EQ(headline, QStringLiteral("Программа «bad.tsm» не загружена: в ней 4 ошибки."));
    // The reported column counts UTF-8 bytes and the caret counts characters. Each of the three
    // Cyrillic letters takes two bytes, so x is at column 16 but is the 13th character, with 12
    // spaces before its caret.
    EXPECT_EQ(text.toStdString(),
        "bad.tsm:1:16: error: unexpected text after the name\n.name \"Бег\" x\n"
        "            ^\n"
        "bad.tsm:2:3: error: unknown operation 'MOV': operations are written in lower case, "
        "'mov'\n  MOV\n  ^\n"
        "bad.tsm:3:7: error: 'nowhere' is not defined\n  jmp nowhere\n      ^\n"
        "bad.tsm:4:3: error: unknown operation 'kil'; did you mean 'kll'?\n  kil\n  ^");
    // Still 1 from walker.tsm: the refused source has added nothing.
    EXPECT_EQ(Battle.ProgramCount, 1);
}

// The window in Russian, as it starts unless English is asked for: the assembler's messages in
// the box are Russian too.
TEST_F(LoadThroughTheDialog, ASourcesErrorsAreToldInTheWindowsLanguage)
{
    ternox::tests::TTempDir dir;
    const std::string bad = dir.Write("bad.tsm", ".name Bad\n  MOV\n  jmp nowhere\n");
    // The message language is set outside the window, so it does not go away with the fixture and
    // has to be put back by hand.
    ternox::messages::UseLanguage("ru");
    QString text;
    tests::TModalDriver refused({ TypeName(QString::fromStdString(bad)), [&](QWidget& shown) {
                                     // The text is taken only from a report box, but whichever
                                     // dialog appears is accepted, so the press returns and the
                                     // language is restored.
                                     if (auto* box = dynamic_cast<platform::TReportBox*>(&shown))
                                         text = box->Text();
                                     if (auto* dialog = qobject_cast<QDialog*>(&shown))
                                         dialog->accept();
                                 } });
    PressOpen();
    // English comes back before the checks, since other tests here expect English messages.
    ternox::messages::UseLanguage("en");
    EXPECT_EQ(text.toStdString(),
        "bad.tsm:2:3: ошибка: неизвестная операция «MOV»: операции пишутся строчными буквами, "
        "«mov»\n  MOV\n  ^\n"
        "bad.tsm:3:7: ошибка: «nowhere» не определено\n  jmp nowhere\n      ^");
    EXPECT_EQ(Battle.ProgramCount, 0);
}

} // namespace
