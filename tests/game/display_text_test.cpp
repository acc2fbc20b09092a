// A program's name is shown as text that cannot take over a terminal, a JSON reader or a page.
#include "game/display_text.h"

#include <gtest/gtest.h>

namespace ternox::game {
namespace {

const std::string Shown = "\xEF\xBF\xBD"; // U+FFFD

TEST(DisplayTextTest, showsEveryControlAndInvisibleCharacterAsAReplacementAndKeepsTheRest)
{
    const std::pair<std::string, std::string> cases[] = {
        { "Replicator", "Replicator" },
        { "\xD0\x96\xD1\x83\xD0\xBA", "\xD0\x96\xD1\x83\xD0\xBA" }, // Жук in UTF-8
        { "\xC6\xF3\xEA", "\xD0\x96\xD1\x83\xD0\xBA" }, // Жук in Windows-1251
        { "a\x1B[2Jb", "a" + Shown + "[2Jb" }, // ESC
        { "a\x7F", "a" + Shown }, // DEL
        { "a\xC2\x9B"
          "2Jb",
            "a" + Shown + "2Jb" }, // U+009B, the C1 CSI
        { "\xC2\x85x", Shown + "x" }, // U+0085, next line
        { "ab\xE2\x80\xAE"
          "cd",
            "ab" + Shown + "cd" }, // U+202E, right-to-left override
        { "\xE2\x81\xA6x\xE2\x81\xA9", Shown + "x" + Shown }, // U+2066 .. U+2069, isolates
        { "a\xE2\x80\x8B"
          "b",
            "a" + Shown + "b" }, // U+200B, zero width space
        { "a\xE2\x80\x8F", "a" + Shown }, // U+200F, right-to-left mark
        { "\xEF\xBB\xBFx", Shown + "x" }, // U+FEFF, a byte-order mark
        { "a\xE2\x80\xA8", "a" + Shown }, // U+2028, line separator
        { "\xE2\x80\x94", "\xE2\x80\x94" }, // U+2014, an em dash, is a character
    };
    for (const auto& [bytes, shown] : cases)
        EXPECT_EQ(DisplayText(bytes, false), shown) << bytes;
}

} // namespace
} // namespace ternox::game
