// ternox-asm as a player runs it: the program file written beside the source, errors that
// write nothing, an output that is its own input refused, and the disassembler's source.
#include "asm/assembler.h"
#include "support/temp_dir.h"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

// Spawns the assembler executable named by TERNOX_ASM and checks its exit status, its two output
// streams and the files it leaves on disk. Asm carries one command line through a whole process
// and hands back a TToolRun, while tests that need files keep them in a temporary folder of their
// own. The statuses told apart are 0 for success, warnings included, 1 for a source or file that
// fails, and 2 for a refused command line. POSIX leaves the declaration of environ to the program;
// posix_spawn takes it as the child's environment.
extern char** environ;

namespace {

using ternox::tests::TTempDir;

using ternox::tests::Slurp;

struct TToolRun {
    // Stays -1 when the process could not be started or was ended by a signal, which equals none
    // of the statuses the tests expect.
    int Status = -1;
    std::string Out;
    std::string Err;
};

TToolRun Asm(std::vector<std::string> arguments)
{
    // The captured streams go into a folder apart from the test's own, so a test can count the
    // files beside its source.
    TTempDir dir;
    const std::string out = dir.Path + "/out", err = dir.Path + "/err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Inserted before any pointer is taken: inserting moves the strings and may reallocate the
    // vector, which would leave argv pointing at old storage.
    arguments.insert(arguments.begin(), TERNOX_ASM);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    TToolRun run;
    pid_t pid = 0;
    // The child writes to files, not pipes, so it cannot block on a full pipe while this process
    // waits for it to end.
    if (posix_spawn(&pid, TERNOX_ASM, &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    run.Out = Slurp(out);
    run.Err = Slurp(err);
    return run;
}

TEST(AsmToolTest, writesTheProgramFileBesideTheSourceAndWarnsOnStderr)
{
    TTempDir dir;
    // mov is instruction 0 and jmp is instruction 1, so the jump to loop is written as 0 - 1 = -1.
    const std::string source = dir.Write("walker.tsm", ".name Walker\nloop: mov\n jmp loop\n");
    const TToolRun run = Asm({ source });
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err, "");
    EXPECT_EQ(Slurp(dir.Path + "/walker.prg"), "Walker\nmov\njmp -1\n");

    dir.Write("noname.tsm", "jmp 0\n");
    const TToolRun warned = Asm({ dir.Path + "/noname.tsm", "-o", dir.Path + "/other.prg" });
    EXPECT_EQ(warned.Status, 0);
    EXPECT_EQ(warned.Err,
        dir.Path
            + "/noname.tsm:1:1: warning: no .name line: the program is named 'noname' "
              "after its file\n");
    EXPECT_EQ(Slurp(dir.Path + "/other.prg"), "noname\njmp 0\n");
    EXPECT_EQ(Asm({ "--quiet", dir.Path + "/noname.tsm", "-o", "-" }).Err, "");
    EXPECT_EQ(Asm({ "-q", dir.Path + "/noname.tsm", "-o", "-" }).Out, "noname\njmp 0\n");
}

TEST(AsmToolTest, aSourceWithAnErrorWritesNothingAndLeavesTheOldFile)
{
    TTempDir dir;
    const std::string source = dir.Write("bad.tsm", ".name Bad\n  MOV\n  jmp nowhere\n");
    const std::string target = dir.Write("bad.prg", "Old\njmp 0\n");
    const TToolRun run = Asm({ source });
    EXPECT_EQ(run.Status, 1);
    // Both errors come from one run, so assembly goes on past the first. Columns count from 1: two
    // blanks put MOV at column 3, and two blanks plus 'jmp ' put nowhere at 7.
    EXPECT_EQ(run.Err,
        source
            + ":2:3: error: unknown operation 'MOV': operations are written in lower case, "
              "'mov'\n  MOV\n  ^\n"
            + source + ":3:7: error: 'nowhere' is not defined\n  jmp nowhere\n      ^\n");
    EXPECT_EQ(Slurp(target), "Old\njmp 0\n");
    // Nothing else was left beside it either.
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path))
        ++files;
    // These are bad.tsm and bad.prg; a temporary file left by the failed run would make it three.
    EXPECT_EQ(files, 2);
}

TEST(AsmToolTest, refusesAnOutputThatIsItsInputAndAFolderItCannotWrite)
{
    TTempDir dir;
    const std::string source = dir.Write("same.tsm", ".name Same\njmp 0\n");
    // The extra /./ makes the path differ as text while it names the same file, so comparing the
    // two strings would not catch it.
    const TToolRun same = Asm({ source, "-o", dir.Path + "/./same.tsm" });
    EXPECT_EQ(same.Status, 2);
    EXPECT_NE(same.Err.find("same.tsm"), std::string::npos) << same.Err;
    EXPECT_EQ(Slurp(source), ".name Same\njmp 0\n");
    const TToolRun nowhere = Asm({ source, "-o", dir.Path + "/no/such/dir/x.prg" });
    EXPECT_EQ(nowhere.Status, 1);
    EXPECT_NE(
        nowhere.Err.find("ternox-asm: " + dir.Path + "/no/such/dir/x.prg: "), std::string::npos)
        << nowhere.Err;
    const TToolRun missing = Asm({ dir.Path + "/missing.tsm" });
    EXPECT_EQ(missing.Status, 1);
    EXPECT_EQ(missing.Err, "ternox-asm: " + dir.Path + "/missing.tsm: File not found\n");
}

TEST(AsmToolTest, reportsEveryErrorWholeWithControlBytesShownAndNoneSentToTheTerminal)
{
    TTempDir dir;
    // The length is given because the text holds a NUL, at which a plain C string would end: 8
    // bytes for the first line, 2 for the second and 17 for the third.
    const std::string source
        = dir.Write("e\x1B[31m.tsm", std::string(".name E\n\0\njmp 1 \x1B]0;pwned\x07\n", 27));
    const TToolRun run = Asm({ source });
    EXPECT_EQ(run.Status, 1);
    const std::string replaced = "\xEF\xBF\xBD", file = dir.Path + "/e" + replaced + "[31m.tsm";
    EXPECT_EQ(run.Err,
        file + ":2:1: error: expected a label, an operation or a directive\n" + replaced + "\n^\n"
            + file + ":3:7: error: unexpected text after the operand: '" + replaced + "]0'\njmp 1 "
            + replaced + "]0;pwned" + replaced + "\n      ^\n");
    const TToolRun big
        = Asm({ dir.Write("big.tsm", std::string(ternox::assembler::MostSourceBytes + 1, '\n')) });
    EXPECT_EQ(big.Status, 1);
    EXPECT_EQ(
        big.Err, "ternox-asm: " + dir.Path + "/big.tsm: larger than a program can be (1 MiB)\n");
}

TEST(AsmToolTest, disassemblesToStandardOutputOrAFileAndAssemblesBackTheSameBytes)
{
    TTempDir dir;
    const std::string program = std::string(TERNOX_PROGRAMS_DIR) + "/breeder.prg";
    const TToolRun shown = Asm({ "--disassemble", program });
    EXPECT_EQ(shown.Status, 0) << shown.Err;
    EXPECT_NE(shown.Out.find(".name Breeder\n"), std::string::npos) << shown.Out;
    const std::string source = dir.Path + "/breeder.tsm";
    EXPECT_EQ(Asm({ "-d", program, "-o", source }).Status, 0);
    EXPECT_EQ(Slurp(source), shown.Out);
    // No -o here, so the program lands beside breeder.tsm in the temporary folder and the sample
    // itself is not overwritten.
    EXPECT_EQ(Asm({ source }).Status, 0);
    EXPECT_EQ(Slurp(dir.Path + "/breeder.prg"), Slurp(program));
}

TEST(AsmToolTest, tellsABadCommandLineWithStatusTwo)
{
    // The cases are no arguments, an unknown option, two sources, and -o without a value. The
    // first element spells out its type because none can be deduced from bare braces.
    for (const std::vector<std::string>& arguments : { std::vector<std::string> {},
             { "--frobnicate", "x.tsm" }, { "a.tsm", "b.tsm", "-o", "c" }, { "a.tsm", "-o" } }) {
        const TToolRun run = Asm(arguments);
        EXPECT_EQ(run.Status, 2) << run.Err;
        EXPECT_NE(run.Err.find("Try 'ternox-asm --help'."), std::string::npos) << run.Err;
    }
    const TToolRun typo = Asm({ "--disasemble", "x.prg" });
    EXPECT_NE(typo.Err.find("unknown option --disasemble; did you mean --disassemble?\n"),
        std::string::npos)
        << typo.Err;
    // An option given twice, in any of its spellings.
    for (const std::vector<std::string>& arguments :
        { std::vector<std::string> { "-o", "a.prg", "-o", "b.prg", "a.tsm" },
            { "--output=a.prg", "-o", "b", "a.tsm" }, { "-q", "--quiet", "a.tsm" },
            { "-d", "-d", "a.prg" } }) {
        const TToolRun run = Asm(arguments);
        EXPECT_EQ(run.Status, 2) << run.Err;
        EXPECT_NE(run.Err.find(" is given twice\nTry 'ternox-asm --help'."), std::string::npos)
            << run.Err;
    }
    const TToolRun help = Asm({ "--help" });
    EXPECT_EQ(help.Status, 0);
    EXPECT_EQ(help.Out.rfind("Usage: ternox-asm", 0), 0u);
}

} // namespace
