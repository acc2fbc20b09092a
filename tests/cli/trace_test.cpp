// --trace writes every turn of one round in the rules' order, and its last turns agree with
// the machines --dump shows at the same --max-cycles.
#include "battle_run.h"
#include "cli/json_value.h"
#include "support/random_programs.h"
#include "tool/output.h"

#include <gtest/gtest.h>
#include <map>
#include <set>

namespace ternox::cli {
namespace {

using namespace tests;

// The text of member `key` of a one-line object: a number, an array or an object.
std::string Member(const std::string& line, const std::string& key)
{
    // The first match in the line wins, even inside a nested object, so a caller needs the member
    // it wants to come before others of the same name. A missing member gives an empty string,
    // which callers use as a test for presence.
    const size_t at = line.find("\"" + key + "\":");
    if (at == std::string::npos)
        return {};
    // The 3 is for two quotes and the colon: in {"x":4,"y":7} the key x is found at 1 and its
    // value starts at 5.
    const size_t from = at + key.size() + 3;
    size_t end = from;
    // Depth counts the brackets opened within the value, so the comma in [3,4] does not end it.
    // Quotes have no meaning here: a string value keeps its quotes, and a comma or bracket inside
    // one is counted like any other.
    int depth = 0;
    for (; end < line.size(); ++end) {
        const char c = line[end];
        if (c == '[' || c == '{')
            ++depth;
        else if (c == ']' || c == '}')
            --depth;
        // Below zero is the bracket of the enclosing object, which is left out of the value.
        if (depth < 0 || (depth == 0 && c == ','))
            break;
        // Back at zero is the value's own closing bracket, which belongs to it, so end moves past
        // it.
        if (depth == 0 && (c == ']' || c == '}')) {
            ++end;
            break;
        }
    }
    return line.substr(from, end - from);
}

// The machines of a --dump array, each without its owner, by cell.
std::map<std::string, std::string> DumpedMachines(const std::string& round)
{
    std::map<std::string, std::string> machines;
    const std::string array = Member(round, "machines");
    // A machine holds no nested object, so the next closing brace is its end.
    for (size_t at = array.find('{'); at != std::string::npos; at = array.find('{', at + 1)) {
        std::string machine = array.substr(at, array.find('}', at) - at + 1);
        // The owner goes because the result is compared as text with a turn's "after", which has
        // none. The search for the next comma starts one further on, as the match itself begins
        // with a comma; the owner must therefore have a member on either side.
        const size_t owner = machine.find(",\"owner\":");
        machine.erase(owner, machine.find(',', owner + 1) - owner);
        machines[Member(machine, "x") + "," + Member(machine, "y")] = machine;
    }
    return machines;
}

TEST(Trace, theLastTurnOfEveryStandingMachineIsItsDumpOnRandomPrograms)
{
    TTempDir dir;
    int compared = 0;
    for (uint64_t seed = 1; seed <= 12; ++seed) {
        TProgramWriter writer(seed * 7919);
        std::string files;
        // From 2 to 5 programs: seed 4 gives 2, seed 3 gives 5.
        const int count = 2 + int(seed % 4);
        for (int k = 0; k < count; ++k)
            files.append(" ").append(dir.Write(
                std::string("p").append(std::to_string(k)).append(".prg"), writer.Program()));
        const std::string cycles = std::to_string(5 + seed * 13);
        // Both runs share these arguments, so the trace and the dump are of the same round,
        // stopped at the same cycle.
        const std::string common = " --seed " + std::to_string(seed) + " --max-cycles " + cycles;
        const TRun dumped = Battle("--json --dump" + common + files);
        ASSERT_EQ(dumped.Status, 0) << dumped.Err;
        const std::string round = Lines(dumped.Out).front();
        const TRun traced = Battle("--trace " + dir.Path + "/t.jsonl" + common + files);
        ASSERT_EQ(traced.Status, 0) << traced.Err;
        const std::vector<std::string> turns = Lines(Slurp(dir.Path + "/t.jsonl"));
        ASSERT_FALSE(turns.empty());
        EXPECT_EQ(turns.back(), round); // the round's own object comes last

        // The last cycle's turns: where each left its machine, unless a later turn of the
        // cycle killed it or made a new machine in its place.
        const std::string last = Member(round, "cycles") == cycles
            ? cycles
            : std::to_string(std::stoi(Member(round, "cycles")) + 1); // the deciding cycle
        std::map<std::string, std::string> after;
        // The last line is the round's object and not a turn, so the loop stops before it.
        for (size_t i = 0; i + 1 < turns.size(); ++i) {
            const std::string& turn = turns[i];
            if (Member(turn, "cycle") != last)
                continue;
            const std::string target = Member(turn, "target");
            // The target is written as [x,y]; without its brackets it is a key of the map. A move
            // is left out because its target is the cell where the machine itself arrives, which
            // is entered below.
            if (!target.empty() && Member(turn, "effect") != "\"move\"")
                after.erase(target.substr(1, target.size() - 2));
            const std::string machine = Member(turn, "after");
            after[Member(machine, "x") + "," + Member(machine, "y")] = machine;
        }
        for (const auto& [cell, machine] : DumpedMachines(round)) {
            const auto found = after.find(cell);
            if (found == after.end())
                continue; // made in the last cycle: it has had no turn
            EXPECT_EQ(found->second, machine) << "seed " << seed << ", cell " << cell;
            ++compared;
        }
    }
    // Machines without a turn are skipped above, so this keeps the test from passing with hardly
    // anything compared.
    EXPECT_GT(compared, 100);
}

TEST(Trace, aCellIsFollowedTurnByTurnAndAProgramTracesAllItsMachines)
{
    TTempDir dir;
    const std::string files
        = std::string(" ").append(Sample("seeker")).append(" ").append(Sample("breeder"));
    // With no cycles played, the dump shows where the seed placed the machines. The traces below
    // must keep seed 4 and the order of files, or the start cell would be wrong.
    const TRun placed = Battle("--json --dump --max-cycles 0 --seed 4" + files);
    ASSERT_EQ(placed.Status, 0) << placed.Err;
    const auto machines = DumpedMachines(Lines(placed.Out).front());
    ASSERT_EQ(machines.size(), 2u);
    const std::string array = Member(Lines(placed.Out).front(), "machines");
    // Owners are numbered from 1 in the order of the files, so this is the seeker. The text cut
    // out below runs on to the end of the array, but Member takes the first x and y, which are the
    // seeker's own.
    const size_t owner = array.find("\"owner\":1,");
    ASSERT_NE(owner, std::string::npos);
    const std::string seeker = array.substr(array.rfind('{', owner));
    const std::string start = Member(seeker, "x") + "," + Member(seeker, "y");

    const TRun cell = Battle("--trace " + dir.Path + "/cell.jsonl --trace-cell " + start
        + " --seed 4 --max-cycles 60" + files);
    ASSERT_EQ(cell.Status, 0) << cell.Err;
    const std::vector<std::string> turns = Lines(Slurp(dir.Path + "/cell.jsonl"));
    ASSERT_GT(turns.size(), 2u);
    std::string at = start;
    int moves = 0;
    for (size_t i = 0; i + 1 < turns.size(); ++i) {
        // One turn a cycle, each from where the one before left the machine.
        EXPECT_EQ(Member(turns[i], "cycle"), std::to_string(i + 1));
        // A turn's own x and y are the cell before it acts, and those in "after" the cell where it
        // ends, so each turn must begin where the last one ended.
        EXPECT_EQ(Member(turns[i], "x") + "," + Member(turns[i], "y"), at) << turns[i];
        EXPECT_EQ(Member(turns[i], "owner"), "1");
        const std::string machine = Member(turns[i], "after");
        at = Member(machine, "x") + "," + Member(machine, "y");
        moves += Member(turns[i], "effect") == "\"move\"";
    }
    // Without a move the trace would stay on one cell and following would not be tested.
    EXPECT_GT(moves, 0);

    const TRun program = Battle(
        "--trace " + dir.Path + "/p.jsonl --trace-program 2 --seed 4 --max-cycles 30" + files);
    ASSERT_EQ(program.Status, 0) << program.Err;
    const std::vector<std::string> breeders = Lines(Slurp(dir.Path + "/p.jsonl"));
    int made = 0;
    for (size_t i = 0; i + 1 < breeders.size(); ++i) {
        EXPECT_EQ(Member(breeders[i], "owner"), "2") << breeders[i];
        // The placed machine is of generation 1, so another number marks one made during the
        // battle.
        made += Member(Member(breeders[i], "after"), "generation") != "1";
    }
    EXPECT_GT(made, 0); // the queen's children are traced too
}

// The text trace is the JSON trace in aligned columns, line for line, chosen by a .txt name
// or by --trace-format; its last line is the round as the text output shows it.
TEST(Trace, asTextHasALineForEachTurnOfTheJsonTrace)
{
    TTempDir dir;
    TProgramWriter writer(2626);
    std::string files;
    for (int k = 0; k < 4; ++k)
        files.append(" ").append(dir.Write(std::to_string(k).append(".prg"), writer.Program()));
    files.append(" ").append(Sample("breeder")).append(" ").append(Sample("hunter"));
    const std::string common = " --seed 26 --max-cycles 60" + files;
    ASSERT_EQ(Battle("--trace " + dir.Path + "/t.jsonl" + common).Status, 0);
    ASSERT_EQ(Battle("--trace " + dir.Path + "/t.txt" + common).Status, 0);
    // The .log name says nothing of a format here, so this run tests the option, and its file must
    // equal the one chosen by name.
    ASSERT_EQ(Battle("--trace " + dir.Path + "/t.log --trace-format text" + common).Status, 0);
    const std::vector<std::string> json = Lines(Slurp(dir.Path + "/t.jsonl"));
    const std::vector<std::string> text = Lines(Slurp(dir.Path + "/t.txt"));
    EXPECT_EQ(Slurp(dir.Path + "/t.log"), Slurp(dir.Path + "/t.txt"));
    ASSERT_GT(text.size(), json.size()) << "a head, the turns, the round and its arena";
    EXPECT_EQ(text.front(), "  cycle  cell      #   ip  instruction         effect  target");
    std::set<std::string> effects;
    // The head is text[0], so JSON turn i is line i + 1 of the text.
    for (size_t i = 0; i + 1 < json.size(); ++i) {
        const TJsonValue turn = ParseJson(json[i]);
        const auto number
            = [&](const char* key) { return std::to_string(turn[key].get<uint64_t>()); };
        const std::string effect = turn["effect"].get<std::string>();
        effects.insert(effect);
        std::string cell = "(";
        cell.append(number("x")).append(",").append(number("y")).append(")");
        // The widths follow the head checked above: the cycle ends in column 7, and cell, owner,
        // ip, instruction and effect take 8, 3, 5, 20 and 8, with two blanks after the cycle and
        // after the ip.
        std::string want = tool::Pad(number("cycle"), 7, true);
        want.append("  ").append(tool::Pad(cell, 8)).append(tool::Pad(number("owner"), 3, true));
        want.append(tool::Pad(number("ip"), 5, true)).append("  ");
        want.append(tool::Pad(turn["instruction"].get<std::string>(), 20))
            .append(tool::Pad(effect, 8));
        if (turn.contains("target")) {
            const TJsonValue& target = turn["target"];
            want.append("(").append(std::to_string(target[0].get<uint64_t>())).append(",");
            want.append(std::to_string(target[1].get<uint64_t>())).append(")");
        }
        // A kill names the program whose machine died.
        EXPECT_EQ(turn.contains("victim"), effect == "kill") << json[i];
        if (turn.contains("victim")) {
            // Victims are numbered like owners, and the fixture has six programs: four random
            // ones, the breeder and the hunter.
            const uint64_t victim = turn["victim"].get<uint64_t>();
            EXPECT_TRUE(victim >= 1 && victim <= 6) << json[i];
            want.append(" of ").append(std::to_string(victim));
        }
        // A turn without a target would end in the padding of the effect column, which the text
        // trace does not write. The cycle's digits stop the loop before the string is empty.
        while (want.back() == ' ')
            want.pop_back();
        ASSERT_EQ(text[i + 1], want) << "turn " << i + 1;
    }
    EXPECT_EQ(effects.size(), 4u) << "the fixture wants every kind of effect";
    // json.size() is the number of turns plus one, so behind the head and the turns it is the
    // index of the round's line: with 5 turns, text[6]. Searching backwards from 0 tests only the
    // start of the line.
    EXPECT_EQ(text[json.size()].rfind("Round 1 (seed 26): ", 0), 0u) << text[json.size()];
}

TEST(Trace, refusesWhatIsNotOneTracedRound)
{
    TTempDir dir;
    const std::string files
        = std::string(" ").append(Sample("seeker")).append(" ").append(Sample("hunter"));
    const std::string trace = " --trace " + dir.Path + "/t.jsonl";
    struct TCase {
        std::string arguments;
        std::string message;
    };
    // Some cases lean on the fixture: two files make program 3 too high, and seed 4 leaves cell
    // 20,20 empty. The messages are parts of the error text, not the whole of it.
    const TCase cases[] = {
        { trace + " --rounds 2", "--trace records a single battle" },
        { " --trace-cell 3,4", "give --trace" },
        { trace + " --trace-cell 3,4 --trace-program 1", "exclude each other" },
        { trace + " --trace-cell 3", "--trace-cell wants a cell X,Y, not '3'" },
        { trace + " --trace-cell 0,4", "--trace-cell must be 1 to 20" },
        { trace + " --trace-program 3", "there are only 2 programs" },
        { trace + " --trace-cell 20,20 --seed 4", "no machine stands there" },
        { trace + " --trace-format xml", "--trace-format wants text or json" },
        { " --trace-format text", "give --trace" },
    };
    for (const auto& [arguments, message] : cases) {
        const TRun run = Battle(arguments + files);
        // Refused arguments end with status 2, while the trace that cannot be opened, below, is a
        // failure with status 1.
        EXPECT_EQ(run.Status, 2) << arguments;
        EXPECT_NE(run.Err.find(message), std::string::npos) << arguments << ": " << run.Err;
    }
    const TRun unwritable = Battle("--trace /nonexistent/t.jsonl" + files);
    EXPECT_EQ(unwritable.Status, 1);
}

} // namespace
} // namespace ternox::cli
