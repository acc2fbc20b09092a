// `--dump` in text: the arena as a picture and one line per machine, the same machines as the
// JSON dump of the same battle.
#include "battle_run.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace ternox::cli {
namespace {

using tests::Battle;
using tests::Lines;
using tests::Number;
using tests::Numbers;
using tests::Sample;
using tests::TRun;

// Runs battles through the command line and compares the text dump with the JSON dump of the same
// battle, or with a layout worked out by hand. JsonMachines turns a round's JSON line into
// TMachine values, and ExpectSameArena builds from these the text lines it expects. The checks
// rest on fixed offsets: a round line, a column ruler, 20 arena rows, a table heading and then one
// line per machine. A change to that layout therefore shifts the indices in each test.
struct TMachine {
    long long X, Y, Owner, Dir, IP, Generation;
    std::vector<long long> Regs;
};

// The machines of a JSON round object's "machines" array.
std::vector<TMachine> JsonMachines(const std::string& round)
{
    std::vector<TMachine> machines;
    // Each search starts one character past the last match, so the loop moves on to the next
    // object and ends when none is left.
    for (size_t at = round.find("{\"x\":"); at != std::string::npos;
         at = round.find("{\"x\":", at + 1)) {
        // The object is cut at the first closing brace, which works only while a machine holds no
        // nested object. The register list is an array, so it does not end the cut early.
        const std::string object = round.substr(at, round.find('}', at) - at + 1);
        machines.push_back({ Number(object, "x"), Number(object, "y"), Number(object, "owner"),
            Number(object, "dir"), Number(object, "ip"), Number(object, "generation"),
            Numbers(object, "regs") });
    }
    return machines;
}

// Directions count from 1, so the empty entry at index 0 keeps 1 to 4 on left, up, right and down.
const std::vector<std::string> Arrows { "", "←", "↑", "→", "↓" };

// Checks a round's text dump (the lines after its round line) against its JSON machines.
void ExpectSameArena(const std::vector<std::string>& text, const std::vector<TMachine>& machines)
{
    // The ruler, 20 rows and the heading make 22 lines. Stopping here keeps the indexing below
    // inside the vector.
    ASSERT_GE(text.size(), 22 + machines.size());
    EXPECT_EQ(text[0], "   12345678901234567890");
    std::vector<std::string> picture(20, std::string(20, '.'));
    // Positions are 1-based, so X 1, Y 1 lands in the first character of the first row. The owner
    // picks a single character: 9 gives '9' and 10 gives 'a'.
    for (const TMachine& m : machines)
        picture[size_t(m.Y - 1)][size_t(m.X - 1)] = "0123456789abcdef"[m.Owner];
    for (int y = 1; y <= 20; ++y) {
        // Two digits, a space and the terminating null fill the four bytes exactly, so a row
        // number above 99 would be cut.
        char label[4];
        std::snprintf(label, sizeof label, "%2d ", y);
        EXPECT_EQ(text[size_t(y)], label + picture[size_t(y - 1)]) << "row " << y;
    }
    EXPECT_EQ(text[21], "   x   y   #  dir   ip    gen  registers 1..12");
    for (size_t i = 0; i < machines.size(); ++i) {
        const TMachine& m = machines[i];
        char head[64];
        // The arrow has no field width because printf counts bytes, and an arrow takes three in
        // UTF-8. A width would misalign the column.
        std::snprintf(head, sizeof head, "%4lld%4lld%4lld    %s%5lld%7lld ", m.X, m.Y, m.Owner,
            Arrows[size_t(m.Dir)].c_str(), m.IP, m.Generation);
        std::string line = head;
        for (const long long value : m.Regs) {
            line += ' ';
            line += std::to_string(value);
        }
        EXPECT_EQ(text[22 + i], line);
    }
}

TEST(DumpTextTest, drawsTheArenaAndListsTheMachinesTheJsonDumpHolds)
{
    // The beam builds a line of machines with growing generations; the sitter stands.
    const std::string battle = "--seed 3 --max-cycles 7 --dump " + Sample("beam") + " "
        + Sample("sitter") + " " + Sample("hunter");
    const TRun text = Battle(battle);
    const TRun json = Battle("--json " + battle);
    ASSERT_EQ(text.Status, 0) << text.Err;
    const auto machines = JsonMachines(Lines(json.Out)[0]);
    // Three machines are placed at the start, so eight or more prove that the comparison also
    // covers machines built during the battle.
    ASSERT_GE(machines.size(), 8u) << json.Out;
    const auto lines = Lines(text.Out);
    // Searching backwards from position 0 can match only at the start of the line, so this is a
    // prefix test.
    ASSERT_EQ(lines[1].rfind("Round 1 (seed 3): ", 0), 0u) << text.Out;
    ExpectSameArena(std::vector<std::string>(lines.begin() + 2, lines.end()), machines);
    // Two lines before the arena, 22 of the arena and its heading, then the machines: with 8
    // machines the blank line is at index 32.
    EXPECT_EQ(lines[2 + 22 + machines.size()], "") << "the summary follows a blank line";
}

TEST(DumpTextTest, atCycleZeroShowsTheArenaAsPlaced)
{
    const std::string battle = "--seed 3 --dump " + Sample("beam") + " " + Sample("sitter");
    const TRun placed = Battle("--max-cycles 0 " + battle);
    const TRun placedJson = Battle("--max-cycles 0 --json " + battle);
    ASSERT_EQ(placed.Status, 0) << placed.Err;
    const auto lines = Lines(placed.Out);
    EXPECT_EQ(lines[1], "Round 1 (seed 3): draw after 0 cycles");
    const std::string round = Lines(placedJson.Out)[0];
    EXPECT_EQ(Number(round, "cycles"), 0) << round;
    const auto machines = JsonMachines(round);
    ASSERT_EQ(machines.size(), 2u) << round;
    // A placed machine has run nothing yet, so its instruction pointer and generation are 1 and
    // its 12 registers are zero.
    for (const TMachine& m : machines) {
        EXPECT_EQ(m.IP, 1);
        EXPECT_EQ(m.Generation, 1);
        EXPECT_EQ(m.Regs, std::vector<long long>(12, 0));
    }
    ExpectSameArena(std::vector<std::string>(lines.begin() + 2, lines.end()), machines);

    // One cycle later the beam has built its first machine beside the placed one.
    const auto after = JsonMachines(Lines(Battle("--max-cycles 1 --json " + battle).Out)[0]);
    EXPECT_EQ(after.size(), 3u);
}

TEST(DumpTextTest, namesProgramsTenToFifteenInBase36)
{
    std::string sitters;
    for (int k = 0; k < 15; ++k)
        sitters += Sample("sitter") + " ";
    // A single cycle with 15 sitters leaves one machine per program, so each owner character
    // should appear once in the arena.
    const TRun run = Battle("--seed 1 --max-cycles 1 --dump " + sitters);
    ASSERT_EQ(run.Status, 0) << run.Err;
    const auto lines = Lines(run.Out);
    std::string shown;
    for (size_t y = 3; y < 23; ++y)
        shown += lines[y].substr(3);
    for (const char digit : std::string("123456789abcdef"))
        EXPECT_EQ(std::count(shown.begin(), shown.end(), digit), 1) << digit;
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '.'), 400 - 15);
}

TEST(DumpTextTest, followsEveryRoundOfAMelee)
{
    const TRun run = Battle("--melee --rounds 2 --seed 5 --max-cycles 3 --dump " + Sample("sitter")
        + " " + Sample("sitter"));
    ASSERT_EQ(run.Status, 0) << run.Err;
    const auto lines = Lines(run.Out);
    for (const size_t round : { 1u, 1u + 1 + 20 + 1 + 2 + 1 }) {
        ASSERT_LT(round + 1, lines.size());
        EXPECT_EQ(lines[round].rfind("Round ", 0), 0u) << lines[round];
        EXPECT_EQ(lines[round + 1], "   12345678901234567890");
    }
}

} // namespace
} // namespace ternox::cli
