// The one escaping of text in the chart's SVG and the hill's page.
#include "tool/markup.h"

#include <gtest/gtest.h>

namespace ternox::cli {
namespace {

TEST(MarkupTextTest, writesWhatMarkupGivesAMeaningAsReferencesAndKeepsTheRest)
{
    const std::pair<std::string, std::string> cases[] = {
        { "Replicator", "Replicator" },
        { "<b>&amp;</b>", "&lt;b&gt;&amp;amp;&lt;/b&gt;" },
        { "a\"b'c", "a&quot;b&#39;c" }, // safe inside either quotes of an attribute
        { "\xD0\x96\xD1\x83\xD0\xBA", "\xD0\x96\xD1\x83\xD0\xBA" }, // UTF-8 as it is
        { "tab\there\nand\rthere", "tab\there\nand\rthere" },
        { std::string("\x01\x1B[2J\0x", 7), "\xEF\xBF\xBD\xEF\xBF\xBD[2J\xEF\xBF\xBDx" },
        { "", "" },
    };
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(tool::MarkupText(text), shown) << text;
}

} // namespace
} // namespace ternox::cli
