// Each executable's man page lists the options its --help lists, no more and no fewer, and
// the battle runner's page in docs/ has a row for each of them.
#include "battle_run.h"

#include <gtest/gtest.h>
#include <regex>
#include <set>

namespace ternox::cli {
namespace {

using namespace ternox::tests;

const std::string SourceRoot = std::string(TERNOX_DOCS_DIR) + "/..";

// The options --help describes: the `--name` opening each line of its option table.
std::set<std::string> HelpOptions(const std::string& executable)
{
    TTempDir dir;
    const std::string out = dir.Path + "/help";
    EXPECT_EQ(std::system((executable + " --help > " + out).c_str()), 0) << executable;
    static const std::regex row(R"(^  (--[a-z-]+))");
    // The name and its value stand apart from the description by two blanks at least, or on
    // a line of their own.
    static const std::regex apart(R"(^  --[a-z-]+(=[^ ]+| [A-Z][A-Z,/.]*)?(  +[^ ].*)?$)");
    std::set<std::string> options;
    for (const std::string& line : Lines(Slurp(out))) {
        std::smatch found;
        if (std::regex_search(line, found, row)) {
            options.insert(found[1]);
            EXPECT_TRUE(std::regex_match(line, apart)) << executable << ": " << line;
        }
    }
    return options;
}

// The options a man page describes: each tagged paragraph of its OPTIONS section, `--name`
// written as `\-\-name` in roff.
std::set<std::string> ManOptions(const std::string& page)
{
    static const std::regex tag(R"(^\.B[IR]? (\\-\\-[a-z\\-]+))");
    std::set<std::string> options;
    bool inOptions = false;
    bool tagged = false;
    for (const std::string& line : Lines(Slurp(SourceRoot + "/packaging/" + page))) {
        if (line.rfind(".SH", 0) == 0)
            inOptions = line == ".SH OPTIONS";
        std::smatch found;
        if (inOptions && tagged && std::regex_search(line, found, tag))
            options.insert(std::regex_replace(found[1].str(), std::regex(R"(\\-)"), "-"));
        tagged = line == ".TP";
    }
    return options;
}

std::string Listed(const std::set<std::string>& options)
{
    std::string text;
    for (const std::string& option : options)
        text += option + " ";
    return text;
}

TEST(ManPageTest, listsTheOptionsThatHelpLists)
{
    std::vector<std::pair<std::string, std::string>> executables {
        { TERNOX_BATTLE, "ternox-battle.6" },
        { TERNOX_HILL, "ternox-hill.6" },
        { TERNOX_ASM, "ternox-asm.6" },
    };
#ifdef TERNOX_WINDOW
    executables.push_back({ "QT_QPA_PLATFORM=offscreen " TERNOX_WINDOW, "ternox.6" });
#endif
    for (const auto& [executable, page] : executables) {
        const std::set<std::string> help = HelpOptions(executable);
        EXPECT_GE(help.size(), 5u) << executable;
        EXPECT_EQ(Listed(ManOptions(page)), Listed(help)) << page << " against --help";
    }
}

TEST(ManPageTest, theRunnersOptionsAreEachARowOfItsPageInTheManual)
{
    const std::string page = Slurp(SourceRoot + "/docs/battle-runner.md");
    for (const std::string& option : HelpOptions(TERNOX_BATTLE))
        EXPECT_NE(page.find("| `" + option), std::string::npos) << option;
}

} // namespace
} // namespace ternox::cli
