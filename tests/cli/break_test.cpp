// --break stops one round at the end of the first cycle in which a machine of the program took
// a turn at the slot: the cycle a trace shows, with the arena --max-cycles gives there.
#include "battle_run.h"
#include "cli/json_value.h"

#include <gtest/gtest.h>

namespace ternox::cli {
namespace {

using namespace tests;

// Hides the helper of the same name that the using-directive brings in, as a name found in this
// unnamed namespace ends the lookup. Lines below does the same.
std::string Sample(const char* name)
{
    return std::string(TERNOX_PROGRAMS_DIR) + "/" + name + ".prg";
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        // Without a final line end, end is npos and substr cuts the huge count to what is left, so
        // the last line is kept either way.
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// The first cycle in which program `program` took a turn at slot `slot`, by the trace.
uint64_t FirstTurnAt(const std::string& files, int program, int slot)
{
    TTempDir dir;
    // files must begin with a blank, as it is appended straight after the seed. The seed must be
    // that of the runs compared with this trace, or the cycle would belong to another battle.
    const TRun traced = Battle("--trace " + dir.Path + "/t.jsonl --trace-program "
        + std::to_string(program) + " --seed 9" + files);
    EXPECT_EQ(traced.Status, 0) << traced.Err;
    const std::vector<std::string> turns = Lines(Slurp(dir.Path + "/t.jsonl"));
    for (size_t i = 0; i + 1 < turns.size(); ++i) {
        const TJsonValue turn = ParseJson(turns[i]);
        // Only the slot is compared, so --trace-program is what keeps the other program's turns
        // out. The loop stops before the last line of the trace.
        if (turn["ip"] == slot)
            return turn["cycle"].get<uint64_t>();
    }
    return 0;
}

TEST(Break, stopsWhereTheTraceFirstShowsTheSlotWithTheArenaOfThatCycle)
{
    std::string files = " ";
    files.append(Sample("breeder")).append(" ").append(Sample("seeker"));
    const struct {
        int Program, Slot;
    } cases[] = { { 1, 3 }, { 2, 11 }, { 1, 5 }, { 2, 5 } };
    for (const auto& c : cases) {
        const std::string name = std::to_string(c.Program) + ":" + std::to_string(c.Slot);
        SCOPED_TRACE(name);
        const uint64_t cycle = FirstTurnAt(files, c.Program, c.Slot);
        // 0 would mean that the trace showed no turn at the slot, leaving no cycle to compare
        // with.
        ASSERT_GT(cycle, 1u);
        const TRun stopped = Battle("--json --dump --seed 9 --break " + name + files);
        ASSERT_EQ(stopped.Status, 0) << stopped.Err;
        const TJsonValue round = ParseJson(Lines(stopped.Out).front());
        EXPECT_EQ(round["result"].get<std::string>(), "break");
        EXPECT_EQ(round["break"].get<std::string>(), name);
        EXPECT_EQ(round["cycles"].get<uint64_t>(), cycle);
        // The reference arena is the same battle without a breakpoint, run for exactly the cycles
        // the trace gave. Machines and processes must both agree, so stopping at the right cycle
        // number with a different state still fails.
        const TJsonValue there = ParseJson(Lines(
            Battle("--json --dump --seed 9 --max-cycles " + std::to_string(cycle) + files).Out)
                                               .front());
        EXPECT_EQ(round["machines"].dump(), there["machines"].dump());
        EXPECT_EQ(round["processes"].dump(), there["processes"].dump());

        const TRun text = Battle("--seed 9 --break " + name + files);
        EXPECT_EQ(Lines(text.Out)[1],
            "Round 1 (seed 9): stopped at breakpoint " + name + " after " + std::to_string(cycle)
                + " cycles");
    }
    // Of several breakpoints the first reached stops the round.
    const TRun both = Battle("--json --seed 9 --break 2:11 --break 1:5" + files);
    // Each breakpoint is timed by a trace of its own and the earlier cycle is expected, whichever
    // option came first.
    const uint64_t first = std::min(FirstTurnAt(files, 2, 11), FirstTurnAt(files, 1, 5));
    EXPECT_EQ(ParseJson(Lines(both.Out).front())["cycles"].get<uint64_t>(), first);
    // A slot never reached leaves the round as it was.
    EXPECT_EQ(Battle("--seed 9 --break 1:99" + files).Out, Battle("--seed 9" + files).Out);
}

TEST(Break, refusesWhatIsNotOneRound)
{
    std::string files = " ";
    files.append(Sample("breeder")).append(" ").append(Sample("seeker"));
    // With two programs loaded, 3:1 is inside the range 1 to 15 and fails only on the number of
    // programs, while 0:5 and 1:101 each lie one step outside a range.
    const struct {
        const char* Arguments;
        const char* Message;
    } cases[] = {
        { "--break 1:3 --rounds 2", "--break stops a single battle" },
        { "--break 1:3 --melee", "--break stops a single battle" },
        { "--break 3:1", "there are only 2 programs" },
        { "--break 1", "--break wants PROGRAM:SLOT, not '1'" },
        { "--break 1:101", "--break must be 1 to 100" },
        { "--break 0:5", "--break must be 1 to 15" },
    };
    for (const auto& c : cases) {
        const TRun run = Battle(std::string(c.Arguments) + files);
        EXPECT_EQ(run.Status, 2) << c.Arguments;
        EXPECT_NE(run.Err.find(c.Message), std::string::npos) << c.Arguments << ": " << run.Err;
    }
}

} // namespace
} // namespace ternox::cli
