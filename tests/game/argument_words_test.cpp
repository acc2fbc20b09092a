// A mistyped word of a command line: the known word it most likely meant, or none.
#include "game/argument_words.h"

#include <gtest/gtest.h>

namespace ternox::game {
namespace {

TEST(ArgumentWords, suggestTheWordAMistypedOneMostLikelyMeant)
{
    const std::vector<std::string> options { "--rounds", "--seed", "--jobs", "--json", "--list",
        "--trace", "--trace-cell", "--trace-program", "--max-cycles", "-h" };
    const std::pair<const char*, const char*> cases[] = {
        { "--round", "--rounds" }, // the only one it begins
        { "--trace-c", "--trace-cell" },
        { "--trace-", "--trace" }, // begins two: the nearest
        { "--jbos", "--jobs" }, // two letters swapped
        { "-seed", "--seed" },
        { "--max-cylces", "--max-cycles" },
        { "--maxcycles", "--max-cycles" },
        { "--fast", nullptr }, // two letters from --list: too far for a word of four
        { "--frobnicate", nullptr },
        { "--", nullptr },
        { "-x", nullptr },
    };
    for (const auto& [word, meant] : cases) {
        const std::optional<std::string> near = NearestWord(word, options);
        EXPECT_EQ(near.value_or("(none)"), meant ? meant : "(none)") << word;
    }
    EXPECT_EQ(DidYouMean("--round", options), "; did you mean --rounds?");
    EXPECT_EQ(DidYouMean("--fast", options), "");
    EXPECT_EQ(NearestWord(std::string(100000, 'x'), options), std::nullopt);
}

} // namespace
} // namespace ternox::game
