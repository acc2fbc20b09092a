// Output files are replaced whole or not at all, and an output that names an input is refused.
#include "support/temp_dir.h"
#include "tool/output_file.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ternox::cli {
namespace {

using ternox::tests::Names;
using ternox::tests::TTempDir;

// Gives the bytes of the whole file. A file that cannot be opened gives "", so the tests check
// with Names that nothing is missing or left over.
std::string Read(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(file), {} };
}

// Files larger than `bytes` cannot be written while this lives: a write past it fails with
// EFBIG, as a full disk fails with ENOSPC.
class TFileSizeLimit {
public:
    // The limit holds for the whole process, so any other file written meanwhile is bound by it
    // too; keep the object's scope as small as the write under test.
    explicit TFileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &Old);
        // By default SIGXFSZ ends the process. It is ignored before the limit drops, so that the
        // write returns an error instead.
        OldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = Old;
        // Only the soft limit is lowered. The hard one stays, because a process without privileges
        // could not raise it again in the destructor.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~TFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &Old);
        // Comes after the limit is back, the reverse of the constructor, so the low limit is never
        // in force with the old handler.
        std::signal(SIGXFSZ, OldHandler);
    }

private:
    rlimit Old {};
    void (*OldHandler)(int) = nullptr;
};

TEST(OutputFilesTest, replaceTheirTargetsWholeKeepingTheirModeAndLeaveNothingElse)
{
    TTempDir dir;
    const std::string kept = dir.Write("kept.csv", "old\n");
    ::chmod(kept.c_str(), 0640);
    tool::TOutputFiles files;
    // The stream stays with the set: the test does not close it, and Commit has to bring the
    // buffered text into the file.
    std::fputs("new\n", files.Open(kept));
    files.Write(dir.Path + "/made.svg", "<svg/>");
    EXPECT_EQ(Read(kept), "old\n") << "nothing is replaced before the commit";
    files.Commit();
    EXPECT_EQ(Read(kept), "new\n");
    EXPECT_EQ(Read(dir.Path + "/made.svg"), "<svg/>");
    // The full list of names shows that no temporary file stays behind.
    EXPECT_EQ(Names(dir.Path), (std::vector<std::string> { "kept.csv", "made.svg" }));
    struct stat status { };
    ::stat(kept.c_str(), &status);
    // The mask drops the file type and keeps the permission bits. 0640 differs from the 0644 a new
    // file gets under the usual umask, so the mode must have been carried over.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST(OutputFilesTest, thatFailToBeWrittenLeaveEveryOldFileAsItWas)
{
    TTempDir dir;
    const std::string small = dir.Write("small.csv", "old csv\n");
    const std::string large = dir.Write("large.svg", "old svg\n");
    {
        TFileSizeLimit limit(4096);
        tool::TOutputFiles files;
        files.Write(small, "fits\n");
        // 100000 bytes against a limit of 4096 must fail, while the 5 bytes of the other file fit.
        files.Write(large, std::string(100000, 'x'));
        // Only Commit stands inside the try: the error is expected there, and one thrown by Write
        // would leave the test as a failure.
        try {
            files.Commit();
            ADD_FAILURE() << "a write past the limit was committed";
        } catch (const tool::TWriteError& error) {
            // The message names the target the user asked for, not a temporary file.
            EXPECT_EQ(std::string(error.what()), large + ": File too large");
        }
    }
    EXPECT_EQ(Read(small), "old csv\n") << "the files of one set are replaced all or none";
    EXPECT_EQ(Read(large), "old svg\n");
    EXPECT_EQ(Names(dir.Path), (std::vector<std::string> { "large.svg", "small.csv" }));
}

TEST(OutputFilesTest, notCommittedAreRemovedAndReplaceNothing)
{
    TTempDir dir;
    const std::string kept = dir.Write("kept.csv", "old\n");
    {
        // No Commit follows, so the end of this block, where the set is destroyed, has to clean
        // up.
        tool::TOutputFiles files;
        files.Write(kept, "half");
        files.Write(dir.Path + "/new.svg", "half");
    }
    EXPECT_EQ(Read(kept), "old\n");
    EXPECT_EQ(Names(dir.Path), (std::vector<std::string> { "kept.csv" }));
}

TEST(OutputFilesTest, writeDevicesStraightAndReplaceWhatALinkPointsTo)
{
    TTempDir dir;
    const std::string target = dir.Write("target.csv", "old\n");
    const std::string link = dir.Path + "/link.csv";
    // The link's text is relative, so it is resolved from the link's own folder and not from the
    // working directory.
    ASSERT_EQ(::symlink("target.csv", link.c_str()), 0);
    tool::TOutputFiles files;
    files.Write(link, "new\n");
    // A device must be written in place: putting a finished file over its name would replace the
    // device itself.
    files.Write("/dev/null", "gone");
    files.Commit();
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(Read(target), "new\n");

    // A second set, so that this failure cannot touch the commit checked above.
    tool::TOutputFiles full;
    full.Write("/dev/full", "x");
    EXPECT_THROW(
        try { full.Commit(); } catch (const tool::TWriteError& error) {
            EXPECT_EQ(std::string(error.what()), "/dev/full: No space left on device");
            // EXPECT_THROW looks only at the type, so the message is checked inside and the error
            // thrown on; without this line the macro would see no exception.
            throw;
        },
        tool::TWriteError);
}

TEST(OutputFilesTest, thatCannotBeStartedSayWhy)
{
    TTempDir dir;
    tool::TOutputFiles files;
    const std::string missing = dir.Path + "/no/such/folder.csv";
    try {
        // The reason must come from Open itself, before any work goes into output that could not
        // be kept.
        files.Open(missing);
        ADD_FAILURE() << "a file was started in a folder that does not exist";
    } catch (const tool::TWriteError& error) {
        EXPECT_EQ(std::string(error.what()), missing + ": No such file or directory");
    }
    EXPECT_THROW(files.Open(dir.Path), tool::TWriteError);
}

struct TSameFileCase {
    // Also becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    std::string Name;
    std::vector<std::string> Inputs; // in the test's folder, made before the check
    std::vector<std::string> Outputs;
    std::string Message; // "" when the outputs are accepted
};

void PrintTo(const TSameFileCase& run, std::ostream* out)
{
    *out << run.Name;
}

class SameFileTest : public ::testing::TestWithParam<TSameFileCase> { };

TEST_P(SameFileTest, isRefusedByDeviceAndInodeWhateverTheName)
{
    // The folder holds a.prg, b.prg, a hard link hard.prg to a.prg, a symbolic link soft.prg
    // to a.prg, and a subfolder sub; every path below is relative to it.
    TTempDir dir;
    dir.Write("a.prg", "A\n");
    dir.Write("b.prg", "B\n");
    ASSERT_EQ(::link((dir.Path + "/a.prg").c_str(), (dir.Path + "/hard.prg").c_str()), 0);
    ASSERT_EQ(::symlink("a.prg", (dir.Path + "/soft.prg").c_str()), 0);
    std::filesystem::create_directory(dir.Path + "/sub");
    // Works on its own copy of the list. "" and absolute paths pass unchanged, so an output not
    // asked for and /dev/null reach the check as they are.
    auto inFolder = [&](std::vector<std::string> paths) {
        for (std::string& path : paths)
            if (!path.empty() && path[0] != '/')
                path = dir.Path + "/" + path;
        return paths;
    };
    // Stays "" when nothing is thrown, which is how the accepted cases state their result.
    std::string message;
    try {
        tool::RefuseSameFiles(inFolder(GetParam().Inputs), inFolder(GetParam().Outputs));
    } catch (const tool::TSameFileError& error) {
        message = error.what();
    }
    std::string expected = GetParam().Message; // '@' stands for the folder
    // A message can hold several '@', as in the "also as" case. Each search starts from the
    // beginning, so the folder's path must not contain one itself.
    for (size_t at; (at = expected.find('@')) != std::string::npos;)
        expected.replace(at, 1, dir.Path);
    EXPECT_EQ(message, expected);
    EXPECT_EQ(Read(dir.Path + "/a.prg"), "A\n");
}

// Ends in the folder's '@/', so a case adds only the name of the input.
const std::string AsInput = ": an output cannot be the same file as the input @/";

// New files have no inode yet, so x.csv and sub/../x.csv must be matched by where their paths
// lead. The other spelling is added to the message only when the two differ. A device may be named
// twice, since nothing there is replaced.
INSTANTIATE_TEST_SUITE_P(Paths, SameFileTest,
    ::testing::Values(
        TSameFileCase { "distinct", { "a.prg", "b.prg" }, { "x.csv", "sub/x.csv", "" }, "" },
        TSameFileCase {
            "input", { "a.prg", "b.prg" }, { "x.csv", "b.prg" }, "@/b.prg" + AsInput + "b.prg" },
        TSameFileCase {
            "dotted", { "a.prg" }, { "sub/../a.prg" }, "@/sub/../a.prg" + AsInput + "a.prg" },
        TSameFileCase { "hardLink", { "a.prg" }, { "hard.prg" }, "@/hard.prg" + AsInput + "a.prg" },
        TSameFileCase {
            "symbolicLink", { "a.prg" }, { "soft.prg" }, "@/soft.prg" + AsInput + "a.prg" },
        TSameFileCase {
            "twiceExisting", {}, { "b.prg", "b.prg" }, "@/b.prg: named twice as an output" },
        TSameFileCase { "twiceNew", {}, { "x.csv", "sub/../x.csv" },
            "@/sub/../x.csv: named twice as an output (also as @/x.csv)" },
        TSameFileCase { "devicesTwice", { "a.prg" }, { "/dev/null", "/dev/null" }, "" }),
    [](const auto& info) { return info.param.Name; });

} // namespace
} // namespace ternox::cli
