// The README and the manual in docs/ show what the tools really do: every transcript is run and
// its output compared, every other command names the test that runs it, every link resolves,
// and the README stays a front page.
#include "battle_run.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>

namespace ternox::cli {
namespace {

using namespace ternox::tests;
namespace fs = std::filesystem;

const fs::path SourceRoot = fs::path(TERNOX_DOCS_DIR).parent_path();

// The documents a player reads: the README, every page of docs/, and the samples' page.
std::vector<std::string> Documents()
{
    std::vector<std::string> documents { "README.md", "programs/README.md" };
    for (const auto& entry : fs::directory_iterator(SourceRoot / "docs"))
        if (entry.path().extension() == ".md")
            documents.push_back("docs/" + entry.path().filename().string());
    std::sort(documents.begin() + 2, documents.end());
    return documents;
}

// A fenced block of a document: its info string, the lines inside, and the comment above it.
struct TBlock {
    int Line = 0; // of the opening fence, from 1
    std::string Info;
    std::vector<std::string> Lines;
    std::string Note; // the text of an HTML comment on the line before the fence
};

std::vector<TBlock> Blocks(const std::vector<std::string>& lines)
{
    std::vector<TBlock> blocks;
    for (size_t at = 0; at < lines.size(); ++at) {
        if (lines[at].rfind("```", 0) != 0)
            continue;
        TBlock block;
        block.Line = int(at) + 1;
        block.Info = lines[at].substr(3);
        if (at > 0 && lines[at - 1].rfind("<!--", 0) == 0)
            block.Note = lines[at - 1];
        for (++at; at < lines.size() && lines[at].rfind("```", 0) != 0; ++at)
            block.Lines.push_back(lines[at]);
        blocks.push_back(block);
    }
    return blocks;
}

// One command of a transcript and the output shown for it.
struct TStep {
    std::string Command;
    std::vector<std::string> Shown;
};

std::vector<TStep> Steps(const TBlock& block)
{
    std::vector<TStep> steps;
    for (const std::string& line : block.Lines) {
        if (line.rfind("$ ", 0) == 0)
            steps.push_back({ line.substr(2), {} });
        else if (!steps.empty())
            steps.back().Shown.push_back(line);
    }
    return steps;
}

// Whether `actual` is what a transcript shows: line for line, where a line `...` stands for
// any number of lines (none included) and a time of day for any time.
bool Matches(std::vector<std::string> shown, std::vector<std::string> actual)
{
    static const std::regex time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)");
    for (auto* lines : { &shown, &actual })
        for (std::string& line : *lines)
            line = std::regex_replace(line, time, "TIME");
    // Matching with gaps, by the table of which prefixes of one match which of the other.
    std::vector<std::vector<char>> can(shown.size() + 1, std::vector<char>(actual.size() + 1, 0));
    can[shown.size()][actual.size()] = 1;
    for (size_t s = shown.size(); s-- > 0;)
        for (size_t a = actual.size() + 1; a-- > 0;) {
            if (shown[s] == "...")
                can[s][a] = can[s + 1][a] || (a < actual.size() && can[s][a + 1]);
            else
                can[s][a] = a < actual.size() && shown[s] == actual[a] && can[s + 1][a + 1];
        }
    return can[0][0];
}

// Runs a command line with bash in `folder`, the built executables first on the path; stdout
// and stderr together.
TRun Shell(const std::string& command, const fs::path& folder)
{
    const std::string bin = fs::path(TERNOX_BATTLE).parent_path().string();
    const std::string script = folder.string() + "/.command";
    std::ofstream(script) << "cd '" << folder.string() << "' || exit 99\nexport PATH='" << bin
                          << "':\"$PATH\"\n"
                          << command << "\n";
    const std::string out = folder.string() + "/.output";
    TRun run;
    const int status = std::system(("bash '" + script + "' > '" + out + "' 2>&1").c_str());
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.Out = Slurp(out);
    fs::remove(script);
    fs::remove(out);
    return run;
}

// Every file a transcript wrote under docs/ must be the one in the repository, so a picture
// the manual shows is what its command draws today.
void ExpectSameAsRepository(const fs::path& folder, const std::string& where)
{
    if (!fs::exists(folder / "docs"))
        return;
    for (const auto& entry : fs::recursive_directory_iterator(folder / "docs")) {
        if (!entry.is_regular_file())
            continue;
        const fs::path relative = fs::relative(entry.path(), folder);
        EXPECT_EQ(Slurp(entry.path().string()), Slurp((SourceRoot / relative).string()))
            << where << ": " << relative.string() << " is not what the command writes";
    }
}

class DocumentTest : public ::testing::TestWithParam<std::string> { };

// A `console` block is a transcript: each `$ ` line is run in a fresh folder holding the
// samples, and what it prints must be what follows it.
TEST_P(DocumentTest, transcriptsPrintWhatTheyShow)
{
#ifdef TERNOX_SANITIZED_BUILD
    GTEST_SKIP()
        << "the release build runs the transcripts; under the sanitizers they take minutes";
#endif
    const std::vector<std::string> lines = Lines(Slurp((SourceRoot / GetParam()).string()));
    for (const TBlock& block : Blocks(lines)) {
        if (block.Info != "console")
            continue;
        // A transcript that needs a server running beside it is run by the test it names.
        static const std::regex runBy(R"(<!-- run by: (\S+) -->)");
        std::smatch named;
        if (std::regex_match(block.Note, named, runBy)) {
            EXPECT_TRUE(fs::exists(SourceRoot / named[1].str()))
                << GetParam() << ":" << block.Line << ": " << named[1] << " does not exist";
            continue;
        }
        TTempDir folder;
        fs::create_symlink(SourceRoot / "programs", fs::path(folder.Path) / "programs");
        fs::create_directories(fs::path(folder.Path) / "docs/images");
        const std::vector<TStep> steps = Steps(block);
        EXPECT_FALSE(steps.empty()) << GetParam() << ":" << block.Line << ": no command";
        for (const TStep& step : steps) {
            const std::string where = GetParam() + ":" + std::to_string(block.Line);
            const TRun run = Shell(step.Command, folder.Path);
            // A failing command must show the message it fails with.
            const bool showsError
                = std::any_of(step.Shown.begin(), step.Shown.end(), [](const std::string& line) {
                      return line.rfind("ternox", 0) == 0 && line.find(": ") != std::string::npos;
                  });
            if (!showsError) {
                EXPECT_EQ(run.Status, 0) << where << ": $ " << step.Command << "\n" << run.Out;
            }
            EXPECT_TRUE(Matches(step.Shown, Lines(run.Out)))
                << where << ": $ " << step.Command << "\nprints:\n"
                << run.Out;
        }
        ExpectSameAsRepository(folder.Path, GetParam() + ":" + std::to_string(block.Line));
    }
}

// A command that cannot run here (it installs, opens the window, needs a cluster) is in an
// `sh` block below `<!-- run by: FILE -->`, and FILE runs its program with every option it
// shows.
TEST_P(DocumentTest, otherCommandsNameTheTestThatRunsThem)
{
    static const std::regex option(R"(--[a-z][a-z-]*)");
    const std::vector<std::string> lines = Lines(Slurp((SourceRoot / GetParam()).string()));
    for (const TBlock& block : Blocks(lines)) {
        const std::string where = GetParam() + ":" + std::to_string(block.Line);
        // A block of another kind holds no command: a program, a synopsis (whose words in
        // capitals stand for what the player gives), a layout.
        static const std::regex placeholder(R"(\[|[A-Z]{2,})");
        if (block.Info != "sh" && block.Info != "console") {
            for (const std::string& line : block.Lines) {
                const bool command = line.rfind("$ ", 0) == 0
                    || (line.rfind("ternox", 0) == 0 && !std::regex_search(line, placeholder));
                EXPECT_FALSE(command)
                    << where << ": a command outside a `console` or `sh` block: " << line;
            }
        }
        if (block.Info != "sh")
            continue;
        static const std::regex note(R"(<!-- run by: (\S+) -->)");
        std::smatch found;
        ASSERT_TRUE(std::regex_match(block.Note, found, note))
            << where << ": no `<!-- run by: FILE -->` above the block";
        const std::string runner = Slurp((SourceRoot / found[1].str()).string());
        ASSERT_FALSE(runner.empty()) << where << ": " << found[1] << " does not exist";
        std::vector<std::string> commands;
        for (size_t at = 0; at < block.Lines.size(); ++at) { // a line ending in \ goes on
            std::string command = block.Lines[at];
            while (!command.empty() && command.back() == '\\' && at + 1 < block.Lines.size())
                command = command.substr(0, command.size() - 1) + block.Lines[++at];
            commands.push_back(command.substr(0, command.find(" #")));
        }
        for (const std::string& command : commands) {
            const std::vector<std::string> words = Words(command);
            if (words.empty())
                continue;
            const std::string program = fs::path(words[0]).filename().string();
            EXPECT_NE(runner.find(program), std::string::npos)
                << where << ": " << found[1] << " does not run " << program;
            for (std::sregex_iterator it(command.begin(), command.end(), option), end; it != end;
                 ++it) {
                EXPECT_NE(runner.find(it->str()), std::string::npos)
                    << where << ": " << found[1] << " does not use " << it->str();
            }
        }
    }
}

// GitHub's anchor for a heading: lower case, punctuation dropped, blanks as hyphens.
std::string Anchor(std::string heading)
{
    std::string anchor;
    for (unsigned char c : heading) {
        if (std::isalnum(c) || c == '-' || c == '_' || c >= 0x80)
            anchor += char(std::tolower(c));
        else if (c == ' ')
            anchor += '-';
    }
    return anchor;
}

std::vector<std::string> Anchors(const fs::path& document)
{
    std::vector<std::string> anchors;
    bool fenced = false;
    for (const std::string& line : Lines(Slurp(document.string()))) {
        if (line.rfind("```", 0) == 0)
            fenced = !fenced;
        else if (!fenced && line.rfind("#", 0) == 0)
            anchors.push_back(Anchor(line.substr(line.find_first_not_of('#') + 1)));
    }
    return anchors;
}

// Every link to a file of the repository, picture or page, and every anchor it names exists.
TEST_P(DocumentTest, everyLinkAndPictureResolves)
{
    static const std::regex link(R"(\]\(([^)\s]+)\))");
    const fs::path document = SourceRoot / GetParam();
    const std::string text = Slurp(document.string());
    for (std::sregex_iterator it(text.begin(), text.end(), link), end; it != end; ++it) {
        const std::string target = (*it)[1];
        if (target.rfind("http", 0) == 0)
            continue;
        const size_t hash = target.find('#');
        const fs::path file
            = hash == 0 ? document : document.parent_path() / target.substr(0, hash);
        EXPECT_TRUE(fs::exists(file)) << GetParam() << ": " << target;
        if (hash != std::string::npos && fs::exists(file)) {
            const auto anchors = Anchors(file);
            EXPECT_NE(
                std::find(anchors.begin(), anchors.end(), target.substr(hash + 1)), anchors.end())
                << GetParam() << ": " << target;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Documents, DocumentTest, ::testing::ValuesIn(Documents()), [](const auto& info) {
        std::string name = info.param;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

TEST(ReadmeTest, isAFrontPageOfAtMost250Lines)
{
    const std::vector<std::string> lines = Lines(Slurp((SourceRoot / "README.md").string()));
    EXPECT_LE(lines.size(), 250u);
    // It leads to every page of the manual.
    const std::string text = Slurp((SourceRoot / "README.md").string());
    for (const std::string& page : Documents()) {
        if (page.rfind("docs/", 0) == 0) {
            EXPECT_NE(text.find("](" + page + ")"), std::string::npos) << page;
        }
    }
}

} // namespace
} // namespace ternox::cli
