// Every sample is a commented source, and the program file committed beside it is exactly what
// it assembles to, so the hill's standings and the bench signature stay what they were.
#include "asm/assembler.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace ternox::assembler {
namespace {

namespace fs = std::filesystem;

using ternox::tests::Slurp;

TEST(SamplesTest, eachProgramFileIsWhatItsSourceAssemblesTo)
{
    int samples = 0;
    for (const auto& entry : fs::directory_iterator(TERNOX_PROGRAMS_DIR)) {
        if (entry.path().extension() != ".prg")
            continue;
        ++samples;
        fs::path source = entry.path();
        source.replace_extension(".tsm");
        ASSERT_TRUE(fs::exists(source)) << entry.path() << " has no source";
        const TAssembly assembly = Assemble(Slurp(source), source.string());
        std::string warnings;
        for (const TDiagnostic& d : assembly.Diagnostics)
            warnings += FormatDiagnostic(source.filename().string(), d);
        ASSERT_FALSE(assembly.Failed()) << warnings;
        EXPECT_EQ(assembly.Program, Slurp(entry.path())) << source;
        // A sample explains itself, and says nothing wrong: the Beam's one warning, that a
        // machine stands still once it has built, is its idea.
        EXPECT_EQ(warnings,
            source.stem() == "beam" ? "beam.tsm:13:9: warning: goes on to slot 2, which holds "
                                      "nothing: the machine stands still there\n"
                                      "grow:   crt grow, grow          ; copy this one slot into "
                                      "a new machine in front\n"
                                      "        ^\n"
                                    : "")
            << source;
        EXPECT_EQ(Slurp(source).rfind("; ", 0), 0u) << source << " starts with its idea";
    }
    EXPECT_EQ(samples, 12);
}

TEST(SamplesTest, theBuildMakesTheProgramFilesFromTheSources)
{
    // The executables' folder, where the build assembles the samples.
    const fs::path built = fs::path(TERNOX_ASM).parent_path();
    for (const auto& entry : fs::directory_iterator(TERNOX_PROGRAMS_DIR)) {
        if (entry.path().extension() != ".tsm")
            continue;
        fs::path program = built / entry.path().filename();
        program.replace_extension(".prg");
        EXPECT_EQ(Slurp(program), Assemble(Slurp(entry.path()), entry.path().string()).Program)
            << program;
        EXPECT_EQ(Slurp(built / entry.path().filename()), Slurp(entry.path()));
    }
}

} // namespace
} // namespace ternox::assembler
