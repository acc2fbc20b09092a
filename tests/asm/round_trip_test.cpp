// Disassembling a program file and assembling the source again gives the same instructions,
// slot for slot: for every sample and for a thousand generated programs, odd lines included.
#include "asm/assembler.h"
#include "support/random_programs.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace ternox::assembler {
namespace {

using ternox::tests::Slurp;

// Disassembles `bytes`, assembles the source and checks that the game reads the same program.
void ExpectRoundTrip(const std::string& bytes, const std::string& what)
{
    const TProgramFile original = ReadProgramBytes("p.prg", bytes);
    const std::string source = Disassemble(original);
    const TAssembly assembly = Assemble(source, "p.tsm");
    std::string errors;
    for (const TDiagnostic& d : assembly.Diagnostics)
        if (d.Kind == TDiagnostic::TKind::Error)
            errors += FormatDiagnostic("p.tsm", d);
    ASSERT_FALSE(assembly.Failed()) << what << "\n" << errors << source;
    const TProgramFile again = ReadProgramBytes("p.prg", assembly.Program);
    ASSERT_EQ(again.Text.LinesRead, original.Text.LinesRead) << what << "\n" << source;
    for (int slot = 1; slot <= original.Text.LinesRead; ++slot)
        ASSERT_EQ(again.Text.Code[size_t(slot - 1)], original.Text.Code[size_t(slot - 1)])
            << what << ": slot " << slot << "\n"
            << source;
    if (original.Text.Name.Length > 0) {
        EXPECT_EQ(again.Text.Name.View(), original.Text.Name.View()) << what << "\n" << source;
    }
    // The source's own program file is one line an instruction, as a player writes it: it
    // comes back byte for byte.
    const std::string twice = Assemble(Disassemble(again), "p.tsm").Program;
    EXPECT_EQ(twice, assembly.Program) << what;
}

TEST(RoundTripTest, givesEverySampleBackSlotForSlot)
{
    int samples = 0;
    for (const auto& entry : std::filesystem::directory_iterator(TERNOX_PROGRAMS_DIR)) {
        if (entry.path().extension() != ".prg")
            continue;
        ++samples;
        const std::string bytes = Slurp(entry.path().string());
        ExpectRoundTrip(bytes, entry.path().filename().string());
        // A sample is written as a player writes: its program file is what it assembles to.
        EXPECT_EQ(Assemble(Disassemble(ReadProgramBytes("p.prg", bytes)), "p.tsm").Program, bytes)
            << entry.path();
    }
    EXPECT_GE(samples, 10);
}

TEST(RoundTripTest, givesAThousandGeneratedProgramsBackSlotForSlot)
{
    tests::TProgramWriter writer(2026);
    for (int i = 0; i < 1000; ++i) {
        ExpectRoundTrip(writer.Program(), "program " + std::to_string(i));
        if (testing::Test::HasFatalFailure())
            return;
    }
}

TEST(RoundTripTest, keepsOddLinesAndNamesVerbatim)
{
    const std::string odd[] = {
        "Odd\nmov 7\njmp 5 back\nMov 1\nmo\n\nset 0,3\ncmp #13,#0\ntrn 1,2\ncrt #1,#2\n",
        "  blank ;\njmp 0\n", // a name with blanks and a semicolon is quoted
        "\"quoted\\\njmp 0\n",
        "\xCF\xE5\xF0\xE5\xE4\njmp 0\n", // Windows-1251 bytes, not UTF-8
        "tab\there\njm\tx\n\x01\x02\x03 9\n",
        "Cut\xD0\nmov\n", // a name that ends inside a character
        "\njmp -1\n", // no name at all
        "Jumps\njmp 100\njmp -100\njmp #3\ncrt -5,120\nkll\n",
    };
    for (const std::string& bytes : odd)
        ExpectRoundTrip(bytes, bytes);
}

TEST(RoundTripTest, givesAProgramFileBackByteForByte)
{
    const std::string files[] = {
        "Neg\nset 3,-1\nset 3,255\njmp -2\n", // the same instructions, written two ways
        "\nmov\n", // an empty name line stays empty
        "Hand\nset 1, 2\njmp 254\ncrt -1,+2\nmov \njmp 007\n\n", // written otherwise
        "Far\njmp 1\nkll 5\njmp -1\ncrt #1,0\n",
    };
    for (const std::string& bytes : files) {
        const std::string source = Disassemble(ReadProgramBytes("p.prg", bytes));
        const TAssembly assembly = Assemble(source, "p.tsm");
        EXPECT_FALSE(assembly.Failed()) << source;
        EXPECT_EQ(assembly.Program, bytes) << source;
    }
    tests::TProgramWriter writer(36);
    for (int i = 0; i < 200; ++i) {
        const std::string bytes = writer.Program();
        const TProgramFile program = ReadProgramBytes("p.prg", bytes);
        // A file the source language cannot hold byte for byte: a line end other than LF, a
        // name line beyond 10 bytes, a line longer than the reader keeps, lines past the 100th.
        const bool exact = bytes.find_first_of("\r\x1A") == std::string::npos && !bytes.empty()
            && bytes.back() == '\n' && program.NameLineBytes <= 10
            && std::none_of(program.Cut.begin(), program.Cut.end(), [](bool cut) { return cut; })
            && program.LinesNotRead == 0 && program.Bytes == bytes.size();
        if (!exact)
            continue;
        EXPECT_EQ(Assemble(Disassemble(program), "p.tsm").Program, bytes) << i;
    }
}

TEST(DisassemblerTest, labelsEveryTargetAndNumbersEverySlot)
{
    const TProgramFile program = ReadProgramBytes("r.prg", "Repl\nscn\ncrt -1,2\ntrn 1\njmp -3\n");
    EXPECT_EQ(Disassemble(program),
        ".name Repl\n"
        "\n"
        "slot1:\n"
        "    scn                         ; 1\n"
        "    crt slot1, slot4            ; 2\n"
        "    trn 1                       ; 3\n"
        "slot4:\n"
        "    jmp slot1                   ; 4\n");
}

} // namespace
} // namespace ternox::assembler
