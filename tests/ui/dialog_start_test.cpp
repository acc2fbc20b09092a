/*
 * Checks which path the file dialog starts from, by growing one temporary install tree step by
 * step; each expectation relies on the files written before it.
 */
#include "support/temp_dir.h"
#include "ui/frm_main.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

using ternox::ui::DialogStart;

// An installed game: bin/ternox, and the samples in share/ternox/programs.
TEST(DialogStart, offersTheInstalledSamplesOnlyWhereTheExecutablesFolderHoldsNoPrograms)
{
    ternox::tests::TTempDir root;
    std::filesystem::create_directories(root.Path + "/bin");
    std::filesystem::create_directories(root.Path + "/share/ternox/programs");
    const std::string exe = root.Write("bin/ternox", "");
    // The samples folder exists but is empty, which must count as no samples.
    EXPECT_EQ(DialogStart(exe), exe) << "no samples installed yet";

    root.Write("share/ternox/programs/beam.prg", "Beam\ncrt 0,0\n");
    // Compared as text, so the result must be free of links and dot segments.
    EXPECT_EQ(DialogStart(exe),
        std::filesystem::canonical(root.Path + "/share/ternox/programs").string());

    root.Write("bin/mine.prg", "Mine\njmp 0\n"); // programs beside the game come first
    EXPECT_EQ(DialogStart(exe), exe);
}

} // namespace
