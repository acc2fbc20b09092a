// What the runner answers to files of every kind: a clear message and exit code, in
// bounded time and memory, and valid output whatever bytes a program holds.
#include "battle_run.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace ternox::cli {
namespace {

using namespace ternox::tests;

const std::string Sitter = std::string(TERNOX_PROGRAMS_DIR) + "/sitter.prg";

TEST(BadInputTest, filesThatAreNotRegularFilesAreRefusedAtOnce)
{
    TTempDir dir;
    const std::string pipe = dir.Path + "/pipe.prg";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // A pipe would block the open and a device never ends: both are refused.
    for (const std::string& file : { pipe, std::string("/dev/zero"), std::string("/dev/urandom"),
             std::string("/dev/null"), dir.Path }) {
        const TRun run = BattleProcess({ Sitter, file });
        EXPECT_EQ(run.Status, 1) << file;
        EXPECT_EQ(run.Err, "ternox-battle: " + file + ": File access denied\n");
        EXPECT_TRUE(run.Out.empty());
        EXPECT_LT(run.Seconds, 5.0);
    }
}

TEST(BadInputTest, aHundredMegabyteFileIsReadOnlyAsFarAsTheGameNeeds)
{
    TTempDir dir;
    const std::string chunk(1 << 20, 'a');
    std::string lines;
    while (lines.size() < chunk.size())
        lines += "mov\n";
    // The same battle between two small files: what the runner needs whatever it reads (more
    // in a sanitized build than in a plain one). One job each, as every job thread holds a
    // battle of its own and the machine's cores are not the test's to count.
    const TRun small
        = BattleProcess({ "--jobs", "1", "--max-cycles", "10", "--seed", "1", Sitter, Sitter });
    ASSERT_EQ(small.Status, 0) << small.Err;
    ASSERT_GE(small.BytesRead, 0) << "the system does not count the bytes a process reads";
    for (const bool lineEnds : { true, false }) {
        const std::string path = dir.Path + (lineEnds ? "/lines.prg" : "/one-line.prg");
        {
            std::ofstream file(path, std::ios::binary);
            file << "Big\n";
            for (int i = 0; i < 100; ++i)
                file << (lineEnds ? lines : chunk);
        }
        const long long size = 4 + 100 * (1 << 20);
        const TRun run
            = BattleProcess({ "--jobs", "1", "--max-cycles", "10", "--seed", "1", Sitter, path });
        const char* const kind = lineEnds ? "with line ends" : "without line ends";
        EXPECT_EQ(run.Status, 0) << run.Err;
        EXPECT_NE(run.Out.find("draw after 10 cycles"), std::string::npos) << run.Out;
        // One long line is streamed through the parser, not kept: the 100 MB cost at most a few
        // megabytes more than two small files, and the runner stays under 20 MB.
        EXPECT_LT(run.PeakKilobytes, small.PeakKilobytes + 4 * 1024) << kind;
#if !defined(__SANITIZE_ADDRESS__)
        EXPECT_LT(run.PeakKilobytes, 20 * 1024) << kind;
#endif
        // With line ends the game reads the name and 100 lines, and the lines after them are
        // counted for a warning in 1 MiB more: not the file's 100 MB. The one long line is
        // read through once, to its end. What the runner reads besides the programs varies a
        // little from run to run (a sanitized build reads its own memory map), so either bound
        // leaves 1 MiB to spare: reading the file a second time would be 100 MB more.
        constexpr long long Spare = 1 << 20;
        if (lineEnds)
            EXPECT_LT(run.BytesRead, small.BytesRead + (1 << 20) + Spare) << kind;
        else
            EXPECT_LE(run.BytesRead, size + small.BytesRead + Spare) << kind;
        // Processor time, not the wall clock, which a loaded machine stretches: a parser that
        // went back over its line would take minutes, not the second or so of a sanitized run.
        EXPECT_LT(run.CpuSeconds, 5.0) << kind;
        RecordProperty(
            lineEnds ? "lines_peak_kb" : "one_line_peak_kb", std::to_string(run.PeakKilobytes));
    }
}

TEST(BadInputTest, binaryDataLoadsAsInstructionsThatMostlyDoNothing)
{
    TTempDir dir;
    std::string binary = "\x7f"
                         "ELF\x02\x01\x01";
    for (int i = 0; i < 20000; ++i)
        binary += char((i * 7919) % 256);
    const std::string path = dir.Write("program.prg", binary);
    const TRun run = Battle({ "--max-cycles", "100", "--seed", "3", "--json", Sitter, path });
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_NE(run.Out.find("\"summary\":true"), std::string::npos);
    EXPECT_LT(run.Seconds, 5.0);
}

struct TOddName {
    std::string Bytes;
    std::string Shown; // as text, in UTF-8
    std::string Json; // as a JSON string's contents
};

class OddNamesTest : public ::testing::TestWithParam<TOddName> { };

TEST_P(OddNamesTest, areShownWithoutGarblingTheOutput)
{
    TTempDir dir;
    const std::string path = dir.Write("odd.prg", GetParam().Bytes + "\njmp 0\n");
    const TRun text = Battle({ "--max-cycles", "1", "--seed", "1", Sitter, path });
    EXPECT_EQ(text.Status, 0) << text.Err;
    EXPECT_NE(text.Out.find(" 2  " + GetParam().Shown), std::string::npos) << text.Out;
    const TRun json = Battle({ "--max-cycles", "1", "--seed", "1", "--json", Sitter, path });
    EXPECT_NE(
        json.Out.find("\"programs\":[\"Sitter\",\"" + GetParam().Json + "\"]"), std::string::npos)
        << json.Out;
}

INSTANTIATE_TEST_SUITE_P(Names, OddNamesTest,
    ::testing::Values(
        // UTF-8 Cyrillic, cut inside its sixth letter by the 10-byte limit.
        TOddName { "\xD0\xA2\xD0\xB5\xD1\x80\xD0\xBD\xD0\xBE\xD0\xBA\xD1\x81",
            "\xD0\xA2\xD0\xB5\xD1\x80\xD0\xBD\xD0\xBE",
            "\xD0\xA2\xD0\xB5\xD1\x80\xD0\xBD\xD0\xBE" },
        // Windows-1251 "Тернокс".
        TOddName { "\xD2\xE5\xF0\xED\xEE\xEA\xF1",
            "\xD0\xA2\xD0\xB5\xD1\x80\xD0\xBD\xD0\xBE\xD0\xBA\xD1\x81",
            "\xD0\xA2\xD0\xB5\xD1\x80\xD0\xBD\xD0\xBE\xD0\xBA\xD1\x81" },
        // A NUL and an escape: shown as replacement characters.
        TOddName { std::string("a\0b\x1b", 4),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD",
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD" },
        // A quote and a backslash stay themselves, escaped in JSON.
        TOddName { "q\"\\", "q\"\\", "q\\\"\\\\" },
        // Windows-1251 whose tenth byte could start a UTF-8 character: nothing was cut, so the
        // name is Windows-1251 and keeps its last letter ("SuperTankВ"), whether the line ends
        // there or goes on with a byte that does not continue a UTF-8 character.
        TOddName { "SuperTank\xC2", "SuperTank\xD0\x92", "SuperTank\xD0\x92" },
        TOddName { "SuperTank\xC2\x32", "SuperTank\xD0\x92", "SuperTank\xD0\x92" }));

TEST(BadInputTest, writingIntoAClosedPipeEndsQuietly)
{
    TTempDir dir;
    const std::string command = std::string(TERNOX_BATTLE) + " --rounds 200000 --max-cycles 5 "
        + Sitter + " " + Sitter + " 2>" + dir.Path + "/err | head -n 1 >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(Slurp(dir.Path + "/err"), "");
}

} // namespace
} // namespace ternox::cli
