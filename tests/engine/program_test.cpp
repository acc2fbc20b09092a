/*
 * Checks how program text is read and put into the program table. ReadProgram pulls bytes from a
 * TByteSource and returns a name, up to a hundred instructions and the number of lines read;
 * LoadProgram takes a source or a path and fills the slot after ProgramCount in a TState. Small
 * sources made here control how the bytes arrive: one at a time, ending in an error, or without
 * end. The loading tests share a fixture whose state lasts for one test, and compare the table
 * before and after loads that fail.
 */
#include "engine/arena.h"
#include "engine/program.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

using namespace std::literals;
using namespace ternox::engine;
using ternox::tests::TTempDir;

namespace {

// Hands out one byte per read, so that every line end falls across two reads.
class TByteByByteSource final : public TByteSource {
public:
    explicit TByteByByteSource(std::string_view bytes)
        : Bytes(bytes)
    {
    }
    size_t Read(uint8_t* buffer, size_t size) override
    {
        if (Bytes.empty() || size == 0)
            return 0;
        // A read shorter than the buffer is not the end of the input; only a return of 0 is. A
        // reader that confuses the two stops after one byte here.
        buffer[0] = uint8_t(Bytes[0]);
        Bytes.remove_prefix(1);
        return 1;
    }

private:
    std::string_view Bytes;
};

// Gives `bytes`, then fails the way a broken disk does.
class TFailingSource final : public TByteSource {
public:
    explicit TFailingSource(std::string_view bytes)
        : Bytes(bytes)
    {
    }
    size_t Read(uint8_t* buffer, size_t size) override
    {
        // Thrown only once the bytes are used up, so a reader has already received complete lines
        // when the failure comes.
        if (Bytes.empty())
            throw TInOutError("I/O error 5");
        const size_t count = std::min(size, Bytes.size());
        std::copy_n(Bytes.begin(), count, buffer);
        Bytes.remove_prefix(count);
        return count;
    }

private:
    std::string_view Bytes;
};

// Gives `bytes`, then an endless line of 'x': a reader that goes on past what it needs
// never stops. It gives up with an error after far more than any reader needs.
class TEndlessSource final : public TByteSource {
public:
    explicit TEndlessSource(std::string_view bytes)
        : Bytes(bytes)
    {
    }
    size_t Read(uint8_t* buffer, size_t size) override
    {
        if (!Bytes.empty()) {
            const size_t count = std::min(size, Bytes.size());
            std::copy_n(Bytes.begin(), count, buffer);
            Bytes.remove_prefix(count);
            return count;
        }
        // With the limit of 64 MiB a reader that does not stop ends in an exception instead of
        // hanging the test.
        if (Beyond > 64 * 1024 * 1024)
            throw TInOutError("read far beyond the 101st line");
        std::fill_n(buffer, size, uint8_t('x'));
        Beyond += size;
        return size;
    }
    size_t Beyond = 0; // bytes handed out after `bytes`

private:
    std::string_view Bytes;
};

std::string NameOf(const TProgramName& name)
{
    return std::string(name.View());
}

struct TFileCase {
    std::string_view Title;
    std::string_view Bytes;
    std::string_view Name;
    // Leaves out the name line. An empty string in the list is an empty line that was read as an
    // instruction, which is different from an empty list: "\n\n" gives one such entry, "\n" gives
    // none.
    std::vector<std::string_view> Lines; // the instruction lines' texts, in slot order
};

std::ostream& operator<<(std::ostream& out, const TFileCase& c)
{
    return out << c.Title;
}

// Checks the whole code array: the first LinesRead slots must equal the parsed lines, and the rest
// must still be empty instructions. The ASSERT leaves only this function, which has to return void
// for that, so the caller goes on to the next source.
void ExpectReads(const TProgramText& text, const TFileCase& c)
{
    EXPECT_EQ(NameOf(text.Name), c.Name);
    ASSERT_EQ(text.LinesRead, int(c.Lines.size()));
    for (size_t i = 0; i < c.Lines.size(); ++i)
        EXPECT_EQ(text.Code[i], ParseInstructionLine(c.Lines[i])) << "slot " << i + 1;
    for (size_t i = c.Lines.size(); i < text.Code.size(); ++i)
        EXPECT_EQ(text.Code[i], TInstruction {}) << "slot " << i + 1 << " was not read";
}

class ReadProgramTest : public testing::TestWithParam<TFileCase> { };

// The cases fix what CR and Ctrl+Z do. A CR is dropped wherever it stands, so
// "abcdefghijkl\rmov\rjmp 1\r" is a single line whose first ten characters become the name. Ctrl+Z
// at the start of a line ends the input; inside a line it ends only that line's text, so "kll" on
// the next line is still read.
TEST_P(ReadProgramTest, readsTheSameFromMemoryByteByByteAndFromAFile)
{
    const TFileCase& c = GetParam();
    {
        SCOPED_TRACE("memory");
        TMemorySource source(c.Bytes);
        ExpectReads(ReadProgram(source), c);
    }
    {
        SCOPED_TRACE("one byte per read");
        // A CR and its LF, or a line end and a following Ctrl+Z, arrive in separate reads here, so
        // the reader has to carry its place in the line from one read to the next.
        TByteByByteSource source(c.Bytes);
        ExpectReads(ReadProgram(source), c);
    }
    {
        SCOPED_TRACE("file");
        TTempDir folder;
        TFileSource source(folder.Write("case.prg", c.Bytes));
        ExpectReads(ReadProgram(source), c);
    }
}

// "jmp  -3" reads as 253 only when nothing follows the 3: a CR or Ctrl+Z left in the text
// would stop the digits and drop the sign, giving 3.
INSTANTIATE_TEST_SUITE_P(LineRules, ReadProgramTest,
    testing::Values(TFileCase { "LF", "prog\nmov\njmp  -3\n", "prog", { "mov", "jmp  -3" } },
        TFileCase { "CRLF", "prog\r\nmov\r\njmp  -3\r\n", "prog", { "mov", "jmp  -3" } },
        TFileCase { "MixedLineEnds", "prog\r\nmov\njmp  -3\r\n", "prog", { "mov", "jmp  -3" } },
        TFileCase { "LoneCrDropped", "pr\rog\nj\rmp  -3\n", "prog", { "jmp  -3" } },
        TFileCase { "LoneCrAtTheEnd", "prog\njmp  -3\r", "prog", { "jmp  -3" } },
        TFileCase { "CrBeforeCrLf", "prog\njmp  -3\r\r\n", "prog", { "jmp  -3" } },
        TFileCase { "CrOnlyFileIsOneLine", "abcdefghijkl\rmov\rjmp 1\r", "abcdefghij", {} },
        TFileCase { "CrDroppedBeforeTheNameIsCut", "abcd\refghijk\nmov", "abcdefghij", { "mov" } },
        TFileCase { "LastLineWithoutLineEnd", "prog\nmov\njmp  -3", "prog", { "mov", "jmp  -3" } },
        TFileCase { "FinalLineEndAddsNothing", "prog\nmov\n", "prog", { "mov" } },
        TFileCase { "FinalEmptyLineIsAnInstruction", "prog\nmov\n\n", "prog", { "mov", "" } },
        TFileCase { "FinalEmptyCrLfLine", "prog\r\nmov\r\n\r\n", "prog", { "mov", "" } },
        TFileCase { "EmptyLinesAreNotSkipped", "prog\n\nmov\n\n\nkll", "prog",
            { "", "mov", "", "", "kll" } },
        TFileCase {
            "CtrlZAtLineStartEndsTheFile", "prog\nmov\n\x1Ajmp 1\nkll\n", "prog", { "mov" } },
        TFileCase { "CtrlZAfterCrLfEndsTheFile", "prog\r\nmov\r\n\x1A\r\nkll", "prog", { "mov" } },
        TFileCase { "CtrlZInsideALineEndsItsText",
            "prog\njmp  -3\x1A"
            "9\nkll\n",
            "prog", { "jmp  -3", "kll" } },
        TFileCase { "CtrlZInsideACrLfLine",
            "prog\r\njmp  -3\x1A"
            "9,5\r\nkll\r\n",
            "prog", { "jmp  -3", "kll" } },
        TFileCase { "CtrlZAfterALoneCr", "prog\njmp  -3\r\x1A\nkll", "prog", { "jmp  -3", "kll" } },
        TFileCase { "CtrlZInsideTheName", "pr\x1Aogram\nmov\n", "pr", { "mov" } },
        TFileCase { "CtrlZStartingTheNameLine", "\x1Aprog\nmov\n", "", {} },
        TFileCase { "NameOf25CharactersKeepsTen", "abcdefghijklmnopqrstuvwxy\nmov", "abcdefghij",
            { "mov" } },
        TFileCase {
            "NameRestSkippedWithCrLf", "abcdefghijklmn\r\nmov\r\n", "abcdefghij", { "mov" } },
        TFileCase { "NameOfNineCharacters", "abcdefghi\nmov", "abcdefghi", { "mov" } },
        TFileCase { "NameOnly", "prog", "prog", {} },
        TFileCase { "NameOnlyWithLineEnd", "prog\n", "prog", {} },
        TFileCase { "EmptyFile", "", "", {} }, TFileCase { "OnlyALineEnd", "\n", "", {} },
        TFileCase { "EmptyNameAndOneEmptyLine", "\n\n", "", { "" } },
        TFileCase { "BytesAreKeptAsTheyAre", " Ab\xC0\xFF\t \0z\nMov 1\n"sv, " Ab\xC0\xFF\t \0z"sv,
            { "Mov 1" } }),
    [](const testing::TestParamInfo<TFileCase>& info) { return std::string(info.param.Title); });

// Line i carries i as its operand, so a slot shows which line it came from. An operand is one
// byte, so this works for counts up to 255. The dots behind the number do not change its value.
std::string ProgramOfLines(int count, std::string_view lineEnd)
{
    std::string bytes = "long";
    bytes += lineEnd;
    for (int i = 1; i <= count; ++i) {
        // Long lines carry the reads across several buffers of any reasonable size.
        bytes += "jmp " + std::to_string(i) + " " + std::string(200, '.');
        bytes += lineEnd;
    }
    return bytes;
}

TEST(ReadProgram, keepsTheFirstHundredOfAHundredAndFiftyLines)
{
    TTempDir folder;
    for (std::string_view lineEnd : { "\n"sv, "\r\n"sv }) {
        const std::string bytes = ProgramOfLines(150, lineEnd);
        TFileSource source(folder.Write("long.prg", bytes));
        const TProgramText text = ReadProgram(source);
        ASSERT_EQ(text.LinesRead, 100);
        for (int i = 1; i <= 100; ++i)
            EXPECT_EQ(int(text.Code[size_t(i - 1)].A), i) << "slot " << i;
    }
}

TEST(ReadProgram, readsExactlyAHundredLinesWhenTheFileHasAHundred)
{
    const std::string bytes = ProgramOfLines(100, "\n");
    TMemorySource source(bytes);
    const TProgramText text = ReadProgram(source);
    EXPECT_EQ(text.LinesRead, 100);
    EXPECT_EQ(int(text.Code[99].A), 100);
}

TEST(ReadProgram, stopsAfterTheHundredthLineEvenWhenTheFileNeverEnds)
{
    const std::string bytes = ProgramOfLines(100, "\n");
    TEndlessSource source(bytes);
    const TProgramText text = ReadProgram(source);
    EXPECT_EQ(text.LinesRead, 100);
    EXPECT_LE(source.Beyond, 1024u * 1024u) << "the reader went on past the 101st line";
}

TEST(ReadProgram, passesAReadFailureOn)
{
    // Both lines are complete before the failure, yet the reader must not return them as a
    // program.
    TFailingSource source("prog\nmov\n");
    EXPECT_THROW(ReadProgram(source), TInOutError);
}

// Palette colours as (red, green, blue), slot k gets colour k.
constexpr uint8_t PaletteRgb[15][3]
    = { { 194, 133, 115 }, { 160, 199, 41 }, { 18, 44, 130 }, { 108, 128, 163 }, { 82, 136, 109 },
          { 192, 0, 255 }, { 221, 52, 0 }, { 111, 0, 94 }, { 0, 0, 0 }, { 84, 95, 136 },
          { 211, 90, 58 }, { 153, 204, 102 }, { 204, 0, 102 }, { 153, 153, 51 }, { 255, 102, 0 } };

// Packs red into the lowest byte, then green, then blue: slot 1 with (194, 133, 115) gives
// 0x7385C2. Slots count from 1, so k must be 1 to 15.
uint32_t PaletteColour(int k)
{
    const uint8_t* rgb = PaletteRgb[k - 1];
    return uint32_t(rgb[0]) | uint32_t(rgb[1]) << 8 | uint32_t(rgb[2]) << 16;
}

class LoadProgramTest : public testing::Test {
protected:
    void Load(std::string_view bytes)
    {
        TMemorySource source(bytes);
        LoadProgram(State, source);
    }

    // The load failed with `text`, and the program table is exactly as it was before.
    void ExpectFailedLoad(const std::function<void()>& load, const std::string& text)
    {
        // Copies, taken before the load runs, since the load works on State itself.
        const auto programs = State.Programs;
        const auto processes = State.Processes;
        const int count = State.ProgramCount;
        // Only TInOutError is caught; another exception leaves the helper and fails the test.
        // ADD_FAILURE does not stop, so the table is compared even when the load went through.
        try {
            load();
            ADD_FAILURE() << "the load did not fail";
        } catch (const TInOutError& error) {
            EXPECT_EQ(std::string(error.what()), text);
        }
        EXPECT_EQ(State.ProgramCount, count);
        EXPECT_TRUE(State.Programs == programs) << "a failed load changed the program table";
        EXPECT_TRUE(State.Processes == processes);
    }

    // Programs are counted from 1: the first load goes to Programs[1] and Processes[1].
    TState State;
    TTempDir Folder;
};

TEST_F(LoadProgramTest, loadsIntoTheNextSlotWithItsPaletteColour)
{
    for (int k = 1; k <= 15; ++k) {
        Load("p" + std::to_string(k) + "\nmov\n");
        ASSERT_EQ(State.ProgramCount, k);
        EXPECT_EQ(State.Programs[size_t(k)].Color, PaletteColour(k)) << "slot " << k;
        EXPECT_EQ(NameOf(State.Programs[size_t(k)].Name), "p" + std::to_string(k));
        EXPECT_EQ(State.Processes[size_t(k)], 0);
    }
}

TEST_F(LoadProgramTest, loadsAFileFromItsPath)
{
    LoadProgram(State, Folder.Write("two.prg", "Two\r\nset 1,7\r\njmp -1\r\n"));
    ASSERT_EQ(State.ProgramCount, 1);
    const TProgramSlot& slot = State.Programs[1];
    EXPECT_EQ(NameOf(slot.Name), "Two");
    EXPECT_EQ(slot.Code[0], ParseInstructionLine("set 1,7"));
    EXPECT_EQ(slot.Code[1], ParseInstructionLine("jmp -1"));
    EXPECT_EQ(slot.Code[2], TInstruction {});
}

TEST_F(LoadProgramTest, writesAFreshSlotWhenReusedAfterClearing)
{
    // A long name and five instructions, so that leftovers of them would show up under the
    // one-line program loaded below.
    Load("Longer one\nset 1,1\nset 2,2\nset 3,3\nset 4,4\nset 5,5\n");
    State.Programs[1].MaxGeneration = 7;
    State.Programs[1].Regs[4] = 9; // by hand: a slot's registers are otherwise never written
    State.Processes[1] = 3;
    State.ProgramCount = 0; // clearing the table leaves the slots as they are

    Load("short\nkll\n");
    ASSERT_EQ(State.ProgramCount, 1);
    const TProgramSlot& slot = State.Programs[1];
    EXPECT_EQ(NameOf(slot.Name), "short");
    // View ends after "short", so the byte behind it is checked on its own; the longer name had an
    // 'r' there.
    EXPECT_EQ(slot.Name.Chars[5], 0) << "a byte of the longer name stayed";
    EXPECT_EQ(slot.Code[0], ParseInstructionLine("kll"));
    for (size_t i = 1; i < slot.Code.size(); ++i)
        EXPECT_EQ(slot.Code[i], TInstruction {}) << "slot " << i + 1 << " kept the old program";
    EXPECT_EQ(slot.MaxGeneration, 0);
    EXPECT_EQ(slot.Regs, (std::array<uint8_t, 12> {}));
    EXPECT_EQ(slot.Color, PaletteColour(1));
    EXPECT_EQ(State.Processes[1], 0);
}

TEST_F(LoadProgramTest, duringABattleLeavesTheArenaAndTheOtherProgramsAlone)
{
    Load("one\nmov\n");
    Load("two\nkll\n");
    TSplitMix64 random(7);
    SeedArena(State, random);
    // Copies made after seeding and before the late load; references would be compared with
    // themselves.
    const TArena arena = State.Arena;
    const TProgramSlot first = State.Programs[1];

    Load("late\nscn\n");
    EXPECT_EQ(State.ProgramCount, 3);
    EXPECT_EQ(State.Processes[1], 1);
    EXPECT_EQ(State.Processes[2], 1);
    EXPECT_EQ(State.Processes[3], 0);
    EXPECT_EQ(State.Programs[3].Color, PaletteColour(3));
    EXPECT_TRUE(State.Programs[1] == first);
    EXPECT_TRUE(State.Arena == arena);
}

TEST_F(LoadProgramTest, failsWithFileNotFoundAndTakesNoSlot)
{
    Load("one\nmov\n");
    // The load is passed as a lambda so that the helper can take its copies first and catch the
    // exception itself.
    ExpectFailedLoad([&] { LoadProgram(State, Folder.Path + "/missing.prg"); }, "File not found");
}

TEST_F(LoadProgramTest, failsWithTooManySymbolicLinksOnALoopAndTakesNoSlot)
{
    // The runner, the hill and the window all read a file through here.
    Load("one\nmov\n");
    const std::string first = Folder.Path + "/a.prg", second = Folder.Path + "/b.prg";
    // The first link points to a path that does not exist yet, which is allowed; the second closes
    // the loop.
    std::filesystem::create_symlink(second, first);
    std::filesystem::create_symlink(first, second);
    ExpectFailedLoad([&] { LoadProgram(State, first); }, "Too many symbolic links");
}

TEST_F(LoadProgramTest, failsWithFileAccessDeniedOnADirectoryAndTakesNoSlot)
{
    Load("one\nmov\n");
    const std::string directory = Folder.Path + "/folder.prg";
    std::filesystem::create_directory(directory);
    ExpectFailedLoad([&] { LoadProgram(State, directory); }, "File access denied");
}

TEST_F(LoadProgramTest, failsWithFileAccessDeniedOnAnUnreadableFile)
{
    // File permissions do not stop the superuser from opening the file, so the load would succeed
    // and the test would fail.
    if (::geteuid() == 0)
        GTEST_SKIP() << "every file is readable for the superuser";
    const std::string path = Folder.Write("locked.prg", "locked\nmov\n");
    std::filesystem::permissions(path, std::filesystem::perms::none);
    ExpectFailedLoad([&] { LoadProgram(State, path); }, "File access denied");
}

TEST_F(LoadProgramTest, failingHalfwayThroughTakesNoSlotAndKeepsTheSlotItWouldHaveUsed)
{
    Load("Longer one\nset 1,1\nset 2,2\nset 3,3\n");
    // Slot 1 becomes the next one to fill while still holding the old program, so writing into it
    // before the read is complete would be noticed.
    State.ProgramCount = 0;
    ExpectFailedLoad(
        [&] {
            TFailingSource source("broken\nkll\n");
            LoadProgram(State, source);
        },
        "I/O error 5");
    EXPECT_EQ(NameOf(State.Programs[1].Name), "Longer one");
}

} // namespace
