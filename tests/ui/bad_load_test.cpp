#include "engine/instruction.h"
#include "game/display_text.h"
#include "ui_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace ternox;

constexpr int NameColumn = 520; // the list's name column starts here; the machine count at 620
constexpr int CountColumn = 620;

// The list row of program k starts at this height.
constexpr int ListRow(int k)
{
    return 15 + 15 * k;
}

// A copy of the screen with a text drawn on it as the list draws its texts.
QImage WithText(const QImage& screen, int x, int y, std::string_view text)
{
    QImage image = screen.copy();
    platform::TCanvas canvas(image);
    canvas.Font.SetColor(platform::clWhite);
    canvas.Font.SetSize(8);
    canvas.Brush.SetStyle(platform::TBrushStyle::Clear);
    canvas.TextOut(x, y, text);
    return image;
}

// Writes `bytes` as a file in `folder` and gives its full path.
QString WriteFile(const QString& folder, const QString& name, std::string_view bytes)
{
    const QString path = folder + u'/' + name;
    std::ofstream file(QFile::encodeName(path).toStdString(), std::ios::binary);
    file.write(bytes.data(), std::streamsize(bytes.size()));
    return path;
}

// The game's resident and peak memory in kB, from the kernel's status of this process.
long StatusKb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ':';
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(key.size()));
    return -1;
}

// Types as a player does, one key press per character, Cyrillic included.
void TypeText(QWidget& widget, const QString& text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(&widget, &press);
        QApplication::sendEvent(&widget, &release);
    }
}

// What the open dialog did with a typed name and Return.
struct TDialogSeen {
    bool Found = false; // the dialog and its file name box were there
    bool StayedOpen = false; // Return did not choose a file; the step then cancelled it
    QString Folder; // the folder it showed afterwards
    QElapsedTimer SinceChosen; // started when Return chose a file
};

tests::TModalDriver::TStep TypeAndReturn(QString typed, TDialogSeen& seen)
{
    return [typed, &seen](QWidget& modal) {
        auto* dialog = qobject_cast<QFileDialog*>(&modal);
        auto* edit
            = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
        if (!edit) {
            if (auto* other = qobject_cast<QDialog*>(&modal))
                other->reject();
            return;
        }
        seen.Found = true;
        edit->setFocus();
        TypeText(*edit, typed);
        EXPECT_EQ(edit->text(), typed);
        QTest::keyClick(edit, Qt::Key_Return);
        seen.StayedOpen = dialog->isVisible();
        seen.Folder = dialog->directory().absolutePath();
        if (seen.StayedOpen)
            dialog->reject();
        else
            seen.SinceChosen.start();
    };
}

// Reads the message box and presses its OK button.
tests::TModalDriver::TStep PressOk(std::optional<QString>& text)
{
    return [&text](QWidget& modal) {
        auto* box = qobject_cast<QMessageBox*>(&modal);
        if (!box) {
            text = QStringLiteral("(not a message box: %1)")
                       .arg(QString::fromLatin1(modal.metaObject()->className()));
            if (auto* dialog = qobject_cast<QDialog*>(&modal))
                dialog->reject();
            return;
        }
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Тернокс"));
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        text = box->text();
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    };
}

// The window with two programs loaded: whatever a bad load does, they stay as they are.
class BadLoad : public testing::Test {
protected:
    BadLoad()
        : Form(tests::MakeWindow())
        , Battle(Form->Game().Battle())
    {
        Form->show();
        LoadSample("hunter.prg");
        LoadSample("replicator.prg");
        Form->RenderScreen();
        EXPECT_TRUE(Folder.isValid());
    }

    void LoadSample(const char* file)
    {
        engine::LoadProgram(Battle, (tests::ExeFolder() + u'/' + file).toStdString());
    }

    void PressOpen()
    {
        QTest::mouseClick(Form.get(), Qt::LeftButton, Qt::NoModifier, QPoint(436, 24));
    }

    QImage ScreenNow() const { return Form->Screen().Image().copy(); }

    std::unique_ptr<ui::TfrmMain> Form;
    game::TBattle& Battle;
    QTemporaryDir Folder;
};

// How the window answers a typed name.
enum class TAnswer {
    Refused, // a stop box with this text; no slot taken
    DialogStays, // the dialog does not take the name: nothing reaches the loader
    Loads, // the program takes the next slot and the list shows this name
};

struct TBadLoad {
    const char* Case;
    // Makes the file in the given folder and gives what the player types.
    std::function<QString(const QString& folder)> Prepare;
    TAnswer Answer;
    QString Box = {}; // Refused: the box's text
    // Loads: the name in the list, as UTF-8; for random bytes, what DisplayName makes of them.
    std::optional<std::string> Shown = std::nullopt;
    bool DoesNothing = false; // Loads: every instruction is one that does nothing
};

void PrintTo(const TBadLoad& load, std::ostream* out)
{
    *out << load.Case;
}

QString MakeFifo(const QString& folder)
{
    const QString path = folder + QStringLiteral("/pipe.prg");
    EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    return path;
}

QString MakeFolder(const QString& folder)
{
    const QString path = folder + QStringLiteral("/folder.prg");
    EXPECT_TRUE(QDir().mkdir(path));
    return path;
}

// A PNG picture: its signature's second line starts with Ctrl+Z, which ends the file.
QString MakePicture(const QString& folder)
{
    QImage picture(48, 48, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x * 5, y * 5, (x ^ y) * 5));
    const QString png = folder + QStringLiteral("/picture.png");
    EXPECT_TRUE(picture.save(png));
    const QString path = folder + QStringLiteral("/picture.prg");
    EXPECT_TRUE(QFile::rename(png, path));
    return path;
}

// 64 kB of seeded random bytes: about 250 lines of noise, none of them an instruction. The
// first line is noise too, of at least 10 bytes.
QString MakeNoise(const QString& folder)
{
    std::mt19937 random(20240517);
    std::string bytes(65536, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        do
            bytes[i] = char(random() & 0xFF);
        while (i < 10 && (bytes[i] == '\n' || bytes[i] == '\r' || bytes[i] == '\x1A'));
    }
    return WriteFile(folder, QStringLiteral("noise.prg"), bytes);
}

// The test program itself, renamed: a large executable whose first line is its ELF header.
QString MakeExecutable(const QString& folder)
{
    const QString path = folder + QStringLiteral("/executable.prg");
    EXPECT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), path));
    return path;
}

// 100 MB without a line end: the whole file is the name line, and skipping it reads it all.
QString MakeHugeLine(const QString& folder)
{
    const QString path = folder + QStringLiteral("/huge-line.prg");
    std::ofstream file(QFile::encodeName(path).toStdString(), std::ios::binary);
    std::string block(1 << 20, '\0');
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = "Longline mov 1,2 "[i % 17];
    for (int i = 0; i < 100; ++i)
        file.write(block.data(), std::streamsize(block.size()));
    return path;
}

// 100 MB of lines: the loader stops after the name and 100 instruction lines.
QString MakeHugeLines(const QString& folder)
{
    std::string text = "ManyLines\n";
    for (int i = 0; i < 200; ++i)
        text += "xyz 1,1\n";
    const QString path = WriteFile(folder, QStringLiteral("huge-lines.prg"), text);
    EXPECT_EQ(::truncate(QFile::encodeName(path).constData(), 100 << 20), 0); // the rest: NULs
    return path;
}

QString Program(const QString& folder, std::string_view nameLine)
{
    return WriteFile(folder, QStringLiteral("named.prg"), std::string(nameLine) + "\njmp 0\n");
}

const TBadLoad BadLoads[] = {
    { "MissingFile",
        [](const QString& folder) { return folder + QStringLiteral("/no-such-program.prg"); },
        TAnswer::Refused, QStringLiteral("File not found.") },
    { "MissingFolder",
        [](const QString& folder) { return folder + QStringLiteral("/no-folder/program.prg"); },
        TAnswer::Refused, QStringLiteral("File not found.") },
    { "EmptyName", [](const QString&) { return QString(); }, TAnswer::DialogStays },
    { "Folder", MakeFolder, TAnswer::DialogStays },
    // Qt measures a name in characters against the folder's limit and keeps the dialog up.
    { "NameOfMoreThanNameMaxCharacters",
        [](const QString& folder) { return folder + u'/' + QString(300, u'a') + ".prg"; },
        TAnswer::DialogStays },
    // 154 characters pass that test but are 304 bytes, more than the system's 255.
    { "NameOfMoreThanNameMaxBytes",
        [](const QString& folder) { return folder + u'/' + QString(150, u'ж') + ".prg"; },
        TAnswer::Refused, QStringLiteral("Invalid filename.") },
    { "FolderNameOfMoreThanNameMax",
        [](const QString& folder) {
            return folder + u'/' + QString(300, u'b') + QStringLiteral("/program.prg");
        },
        TAnswer::Refused, QStringLiteral("Invalid filename.") },
    { "NamedPipe", MakeFifo, TAnswer::Refused, QStringLiteral("File access denied.") },
    { "DevZero", [](const QString&) { return QStringLiteral("/dev/zero"); }, TAnswer::Refused,
        QStringLiteral("File access denied.") },
    { "DevUrandom", [](const QString&) { return QStringLiteral("/dev/urandom"); }, TAnswer::Refused,
        QStringLiteral("File access denied.") },
    { "DevNull", [](const QString&) { return QStringLiteral("/dev/null"); }, TAnswer::Refused,
        QStringLiteral("File access denied.") },
    // A regular file whose reading fails: the kernel answers a read of unmapped memory so.
    { "FileThatCannotBeRead", [](const QString&) { return QStringLiteral("/proc/self/mem"); },
        TAnswer::Refused, QStringLiteral("I/O error 5.") },
    { "PictureRenamed", MakePicture, TAnswer::Loads, {}, "‰PNG", true },
    { "RandomBytes", MakeNoise, TAnswer::Loads, {}, std::nullopt, true },
    { "ExecutableRenamed", MakeExecutable, TAnswer::Loads, {}, "�ELF������", false },
    { "HundredMegabytesWithoutLineEnds", MakeHugeLine, TAnswer::Loads, {}, "Longline m", true },
    { "HundredMegabytesOfLines", MakeHugeLines, TAnswer::Loads, {}, "ManyLines", true },
    { "NameWithNulBytes",
        [](const QString& folder) { return Program(folder, std::string_view("Ab\0\0cd", 6)); },
        TAnswer::Loads, {}, "Ab��cd" },
    { "NameOfInvalidUtf8", [](const QString& folder) { return Program(folder, "\xC3(Bad\xFF"); },
        TAnswer::Loads, {}, "Г(Badя" },
    { "NameInWindows1251",
        [](const QString& folder) {
            return Program(folder, "\xD0\xE0\xE7\xE2\xE5\xE4\xF7\xE8\xEA");
        },
        TAnswer::Loads, {}, "Разведчик" },
    // A UTF-8 name cut by the 10-byte limit inside its sixth letter shows five letters.
    { "NameInUtf8CutInsideALetter",
        [](const QString& folder) { return Program(folder, "Разведчик"); }, TAnswer::Loads, {},
        "Разве" },
    { "CyrillicFileName",
        [](const QString& folder) {
            return WriteFile(folder, QStringLiteral("разведчик.prg"), "Scout\nmov\n");
        },
        TAnswer::Loads, {}, "Scout" },
};

class BadLoadTable : public BadLoad, public testing::WithParamInterface<TBadLoad> { };

TEST_P(BadLoadTable, GetsItsAnswerAndLeavesTheLoadedProgramsAsTheyWere)
{
    const TBadLoad& load = GetParam();
    const QString typed = load.Prepare(Folder.path());
    const auto programs = Battle.Programs;
    const auto processes = Battle.Processes;
    const QImage before = ScreenNow();
    const long residentBefore = StatusKb("VmRSS");
    {
        std::ofstream peak("/proc/self/clear_refs"); // the peak starts again from here
        peak << "5";
    }

    TDialogSeen seen;
    std::optional<QString> box;
    tests::TModalDriver driver({ TypeAndReturn(typed, seen), PressOk(box) }, 20000);
    PressOpen();
    const qint64 loadMs = seen.SinceChosen.isValid() ? seen.SinceChosen.elapsed() : 0;

    EXPECT_FALSE(driver.TimedOut());
    ASSERT_TRUE(seen.Found) << "no open dialog with a file name box";
    EXPECT_EQ(seen.StayedOpen, load.Answer == TAnswer::DialogStays);
    if (load.Answer == TAnswer::Refused) {
        EXPECT_EQ(box.value_or(QStringLiteral("(no box)")), load.Box);
    } else {
        EXPECT_EQ(box, std::nullopt);
    }
    EXPECT_EQ(Battle.Processes, processes);

    if (load.Answer != TAnswer::Loads) {
        // Nothing reached the table or the screen.
        EXPECT_EQ(Battle.ProgramCount, 2);
        EXPECT_TRUE(Battle.Programs == programs);
        EXPECT_TRUE(ScreenNow() == before);
        if (load.Answer == TAnswer::DialogStays && !typed.isEmpty()) {
            EXPECT_EQ(seen.Folder == typed, QFileInfo(typed).isDir());
        }
        return;
    }

    // The program took slot 3 and nothing else changed.
    ASSERT_EQ(Battle.ProgramCount, 3);
    for (int k = 1; k <= engine::MaxPrograms; ++k)
        if (k != 3) {
            EXPECT_TRUE(Battle.Programs[size_t(k)] == programs[size_t(k)]) << "slot " << k;
        }
    const engine::TProgramSlot& loaded = Battle.Programs[3];
    EXPECT_EQ(loaded.Color, engine::DefaultPalette[3]);
    const std::string shown = load.Shown.value_or(game::DisplayName(loaded.Name));
    EXPECT_EQ(game::DisplayName(loaded.Name), shown);
    EXPECT_LE(game::DisplayWidth(shown), size_t(engine::NameLength))
        << "more characters than bytes";
    if (load.DoesNothing) {
        for (int i = 0; i < engine::CodeSlots; ++i)
            EXPECT_EQ(engine::Decode(loaded.Code[size_t(i)]), engine::TOpCode::None)
                << "slot " << i + 1;
    }

    // In bounded time and memory, whatever the file's size.
    EXPECT_LT(loadMs, 5000);
    const long peak = StatusKb("VmHWM");
    EXPECT_LT(peak - residentBefore, 32 * 1024) << "kB more at the peak of the load";

    // The list: the rows above are as before, and row 3 holds exactly the name as text. The
    // marks over capitals (Й, Ё) may rise one pixel above their row.
    const QImage after = ScreenNow();
    const QRect above(484, 8, after.width() - 484, ListRow(3) - 1 - 8);
    EXPECT_TRUE(after.copy(above) == before.copy(above));
    const QImage expected = WithText(before, NameColumn, ListRow(3), shown);
    const QImage count = WithText(before, CountColumn, ListRow(3), "0");
    // Ten replacement characters are 102 pixels wide in a column of 100: the name is kept
    // to its column, and right of it the row shows the machine count and nothing else.
    const QRect rest(CountColumn, ListRow(3) - 2, 680 - CountColumn, 19); // up to the generation
    EXPECT_TRUE(after.copy(rest) == count.copy(rest)) << "the name runs into the machine count";
    const QRect name(NameColumn, ListRow(3), CountColumn - NameColumn, 15);
    EXPECT_TRUE(after.copy(name) == expected.copy(name)) << "the name is not drawn as text";
    EXPECT_TRUE(after.copy(name) != before.copy(name)) << "no name drawn";
}

INSTANTIATE_TEST_SUITE_P(TypedInTheOpenDialog, BadLoadTable, testing::ValuesIn(BadLoads),
    [](const testing::TestParamInfo<TBadLoad>& info) { return std::string(info.param.Case); });

TEST_F(BadLoad, ASixteenthProgramOpensNoDialogAndDoesNotRedraw)
{
    while (Battle.ProgramCount < engine::MaxPrograms)
        LoadSample("sitter.prg");
    Form->RenderScreen();
    const auto programs = Battle.Programs;
    Battle.Seconds = 4242; // shown only by a redraw
    const QImage before = ScreenNow();

    TDialogSeen seen;
    std::optional<QString> box;
    tests::TModalDriver driver({ TypeAndReturn(QStringLiteral("hunter.prg"), seen), PressOk(box) });
    PressOpen();
    QTest::qWait(300); // a dialog opened late would be found and cancelled by now

    EXPECT_EQ(driver.Handled(), 0);
    EXPECT_FALSE(seen.Found);
    EXPECT_EQ(Battle.ProgramCount, engine::MaxPrograms);
    EXPECT_TRUE(Battle.Programs == programs);
    EXPECT_TRUE(ScreenNow() == before) << "the press redrew the screen";
    Form->RenderScreen();
    EXPECT_TRUE(ScreenNow() != before) << "a redraw would have shown the seconds";
}

} // namespace
