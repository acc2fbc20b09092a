// The guides' chapter on sources: every `tsm` block assembles without an error, a block quoted
// as a sample's source is that file, and a block named as a sample gives the sample's program.
#include "asm/assembler.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace ternox::assembler {
namespace {

namespace fs = std::filesystem;

using ternox::tests::Slurp;

TEST(GuideTest, everySourceInTheGuidesAssembles)
{
    for (const char* guide : { "language.en.md", "language.ru.md" }) {
        const std::string text = Slurp(fs::path(TERNOX_DOCS_DIR) / guide);
        ASSERT_FALSE(text.empty()) << guide;
        int blocks = 0, samples = 0;
        for (size_t at = text.find("\n```tsm\n"); at != std::string::npos;
             at = text.find("\n```tsm\n", at + 1)) {
            ++blocks;
            const size_t from = at + 8;
            const std::string source = text.substr(from, text.find("\n```\n", from) + 1 - from);
            const std::string where
                = std::string(guide) + ": block " + std::to_string(blocks) + "\n" + source;
            const TAssembly assembly = Assemble(source, "guide.tsm");
            std::string errors;
            for (const TDiagnostic& d : assembly.Diagnostics)
                errors += FormatDiagnostic("guide.tsm", d);
            ASSERT_FALSE(assembly.Failed()) << where << errors;
            EXPECT_EQ(errors, "") << where;
            // "`programs/NAME.tsm`:" just before the block quotes that file.
            const size_t line = text.rfind("\n`programs/", at);
            const size_t tick = line == std::string::npos ? line : text.find(".tsm`:\n", line);
            if (tick != std::string::npos && tick + 7 == at) {
                const std::string name = text.substr(line + 11, tick - line - 11);
                EXPECT_EQ(source, Slurp(fs::path(TERNOX_PROGRAMS_DIR) / (name + ".tsm"))) << where;
            }
            // A block that names a sample gives exactly the sample's program file.
            const std::string named = assembly.Program.substr(0, assembly.Program.find('\n'));
            std::string stem = named;
            for (char& c : stem)
                c = char(std::tolower(uint8_t(c)));
            const fs::path program = fs::path(TERNOX_PROGRAMS_DIR) / (stem + ".prg");
            if (fs::exists(program)) {
                EXPECT_EQ(assembly.Program, Slurp(program)) << where;
                ++samples;
            }
        }
        EXPECT_GE(blocks, 2) << guide;
        EXPECT_GE(samples, 2) << guide;
    }
}

} // namespace
} // namespace ternox::assembler
