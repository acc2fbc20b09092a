// The hill's page: a colour for every program however many have come, and the pairings
// table headed by the programs' names.
#include "hill/page.h"

#include <gtest/gtest.h>
#include <set>

namespace ternox::hill {
namespace {

// Calls the page code directly, on values built in memory: one test sweeps program numbers through
// ProgramColour, the other fills in standings and one pairing by hand and searches the HTML that
// HillPage returns. The tests share no state.
TEST(ProgramColourTest, givesEveryProgramItsOwnColourPastTheGamesPalette)
{
    // Holds every colour so far, so a repeat of any earlier number's colour fails, not just a
    // neighbour's.
    std::set<uint32_t> seen;
    for (int64_t number = 1; number <= 50000; ++number)
        EXPECT_TRUE(seen.insert(ProgramColour(number)).second) << "program #" << number;
    // Programs close together are far apart: some channel differs by a third of the range.
    for (int64_t number = 16; number <= 2000; ++number) {
        const uint32_t a = ProgramColour(number), b = ProgramColour(number + 1);
        // The largest gap over the three low bytes. Each byte becomes an int before the
        // subtraction, so 10 - 200 gives -190 rather than wrapping round as unsigned.
        int widest = 0;
        for (int shift : { 0, 8, 16 })
            widest = std::max(widest, std::abs(int(a >> shift & 255) - int(b >> shift & 255)));
        EXPECT_GE(widest, 80) << "programs #" << number << " and #" << number + 1;
    }
}

TEST(HillPageTest, headsThePairingsColumnsWithTheProgramsNames)
{
    TSettings settings;
    std::vector<TStanding> standings(2);
    // The ids differ from the ranks 1 and 2 set below, so a heading numbered by rank would fail.
    // The name expected is the text's first line.
    const std::pair<int64_t, const char*> programs[]
        = { { 6, "Sitter\nkll\n" }, { 21, "A<b>\nmov\n" } };
    for (size_t k = 0; k < 2; ++k) {
        standings[k].Program.Id = programs[k].first;
        standings[k].Program.Text = programs[k].second;
        standings[k].Program.OnHill = true;
        standings[k].Rank = int64_t(k + 1);
    }
    std::vector<TPairingRow> pairings(1);
    pairings[0].First = 6;
    pairings[0].Second = 21;
    pairings[0].Rounds = 4;
    pairings[0].Score.FirstWins = 3;
    pairings[0].Score.SecondWins = 1;
    const std::string page = HillPage(settings, standings, pairings, "test");
    const size_t table = page.find("<table class=\"pairings\">");
    ASSERT_NE(table, std::string::npos);
    // Only the table's first row is searched, so a name elsewhere on the page cannot satisfy the
    // checks.
    const std::string head = page.substr(table, page.find("</tr>", table) - table);
    EXPECT_NE(head.find("#6<br><span class=\"name\">Sitter</span>"), std::string::npos) << head;
    // The name's angle brackets must arrive escaped, or a browser would read them as a tag.
    EXPECT_NE(head.find("#21<br><span class=\"name\">A&lt;b&gt;</span>"), std::string::npos)
        << head;
    EXPECT_NE(ProgramColour(6), ProgramColour(21));
}

} // namespace
} // namespace ternox::hill
