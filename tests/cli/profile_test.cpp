// --profile adds up, per program and slot, the turns of every round of a run: the same for
// every job count, the sum of its rounds, and every turn the run took.
#include "battle_run.h"
#include "cli/json_value.h"

#include <gtest/gtest.h>
#include <regex>

namespace ternox::cli {
namespace {

using namespace tests;

const std::string Programs = std::string(TERNOX_PROGRAMS_DIR) + "/";

std::string Samples(std::initializer_list<const char*> names)
{
    std::string files;
    for (const char* name : names)
        files += " " + Programs + name + ".prg";
    return files;
}

// The profile object of a --json run.
TJsonValue ProfileOf(const std::string& out)
{
    const size_t at = out.find("{\"profile\":true");
    EXPECT_NE(at, std::string::npos) << out;
    return ParseJson(out.substr(at, out.find('\n', at) - at));
}

uint64_t StatsTurns(const std::string& err)
{
    std::smatch match;
    EXPECT_TRUE(std::regex_search(err, match, std::regex("machine instructions ([0-9]+)"))) << err;
    return std::stoull(match[1]);
}

uint64_t Number(const TJsonValue& object, const char* key)
{
    EXPECT_TRUE(object.contains(key)) << key;
    return object.contains(key) ? object[key].get<uint64_t>() : 0;
}

// Every mode that fights battles: the profile is the same with one job and with four, and a
// program's slots add up to its turns, which add up to every turn the run took.
TEST(Profile, isTheSameForEveryJobCountAndCountsEveryTurnOfTheRun)
{
    const std::string runs[] = {
        "--rounds 12 --seed 3" + Samples({ "breeder", "seeker" }),
        "--melee --rounds 6 --seed 4" + Samples({ "replicator", "hunter", "bomber", "plague" }),
        "--hill --rounds 3 --seed 5" + Samples({ "guard", "hunter", "spinner", "swarm" }),
        "--rounds 4 --seed 6 --max-cycles 300 --dump" + Samples({ "swarm", "wallrunner" }),
        // A hill of more programs than a battle holds: the kills by every one of them.
        "--hill --rounds 1 --seed 7 --max-cycles 200"
            + Samples({ "beam", "bomber", "breeder", "guard", "hunter", "plague", "replicator",
                "seeker", "sitter", "spinner", "swarm", "wallrunner", "beam", "bomber", "breeder",
                "guard" }),
    };
    for (const std::string& run : runs) {
        SCOPED_TRACE(run);
        const TRun one = Battle("--json --profile --stats --jobs 1 " + run);
        const TRun four = Battle("--json --profile --stats --jobs 4 " + run);
        ASSERT_EQ(one.Status, 0) << one.Err;
        EXPECT_EQ(one.Out, four.Out);
        // The profile stands before the summary, which stays the last line.
        EXPECT_NE(one.Out.rfind("{\"summary\":true"), std::string::npos);
        EXPECT_LT(one.Out.find("{\"profile\":true"), one.Out.rfind("{\"summary\":true"));
        const TJsonValue profile = ProfileOf(one.Out);
        uint64_t all = 0;
        const TJsonValue& programs = profile["programs"];
        const auto sum = [](const TJsonValue& counts) {
            uint64_t total = 0;
            for (const TJsonValue& count : counts)
                total += count.is_array() ? 0 : count.get<uint64_t>();
            return total;
        };
        for (size_t p = 0; p < programs.size(); ++p) {
            const TJsonValue& program = programs[p];
            const uint64_t slots = Number(program, "outside") + sum(program["slots"]);
            EXPECT_EQ(slots, Number(program, "turns")) << program.dump();
            // By code and by cell, the same turns again.
            EXPECT_EQ(Number(program, "by_code_other") + sum(program["by_code"]), slots);
            uint64_t cells = 0;
            ASSERT_EQ(program["cells"].size(), 20u);
            for (const TJsonValue& row : program["cells"]) {
                EXPECT_EQ(row.size(), 20u);
                cells += sum(row);
            }
            EXPECT_EQ(cells, slots);
            // Kills by program: what p made of q's is what q suffered by p.
            EXPECT_EQ(sum(program["kills_of"]), Number(program, "kills"));
            EXPECT_EQ(sum(program["killed_by"]), Number(program, "killed"));
            for (size_t q = 0; q < programs.size(); ++q)
                EXPECT_EQ(program["kills_of"][q], programs[q]["killed_by"][p]) << p << " " << q;
            all += slots;
        }
        EXPECT_EQ(all, StatsTurns(one.Err));
    }
}

// A run's profile is its rounds' profiles added up: each round fought alone by its seed.
TEST(Profile, ofARunIsTheSumOfItsRoundsFoughtAlone)
{
    const std::string files = Samples({ "replicator", "plague", "bomber" });
    const TJsonValue whole = ProfileOf(Battle("--json --profile --rounds 3 --seed 40" + files).Out);
    std::vector<std::vector<uint64_t>> sum(3, std::vector<uint64_t>(100));
    std::vector<uint64_t> kills(3), killed(3), made(3);
    for (int round = 0; round < 3; ++round) {
        const TJsonValue part = ProfileOf(
            Battle("--json --profile --seed " + std::to_string(40 + round) + files).Out);
        for (size_t p = 0; p < 3; ++p) {
            const TJsonValue& program = part["programs"][p];
            for (size_t s = 0; s < 100; ++s)
                sum[p][s] += program["slots"][s].get<uint64_t>();
            kills[p] += Number(program, "kills");
            killed[p] += Number(program, "killed");
            made[p] += Number(program, "made");
        }
    }
    for (size_t p = 0; p < 3; ++p) {
        const TJsonValue& program = whole["programs"][p];
        for (size_t s = 0; s < 100; ++s)
            EXPECT_EQ(program["slots"][s].get<uint64_t>(), sum[p][s]) << "slot " << s + 1;
        EXPECT_EQ(Number(program, "kills"), kills[p]);
        EXPECT_EQ(Number(program, "killed"), killed[p]);
        EXPECT_EQ(Number(program, "made"), made[p]);
    }
}

// The text form: a line of totals per program, then a row per slot with its instruction.
TEST(Profile, asTextShowsTheTotalsAndARowPerSlotWithABar)
{
    const TRun run = Battle("--profile --seed 9" + Samples({ "breeder", "seeker" }));
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_TRUE(std::regex_search(run.Out,
        std::regex("\n1 Breeder: [0-9]+ turns, [0-9]+ moves, [0-9]+ kills made, [0-9]+ "
                   "suffered, [0-9]+ machines made, [0-9]+ crt without room\n"
                   "kills made: [0-9]+ of 2 Seeker; suffered: none\n")))
        << run.Out;
    // The busiest slot has the whole bar, 24 columns. The children run slots 8 to 14 as their
    // 1 to 7: by code, those turns are the turns of slots 8 to 14.
    EXPECT_TRUE(std::regex_search(run.Out,
        std::regex("\n     1  scn                  +[0-9]+ +[0-9.]+ +[0-9]+ +[0-9.]+  (█){24}\n")))
        << run.Out;
    EXPECT_TRUE(std::regex_search(
        run.Out, std::regex("\n    12  mov                  +0 +0.0 +[1-9][0-9]* +[0-9.]+\n")))
        << run.Out;
    EXPECT_NE(run.Out.find("  slot  instruction                turns      %     by code      %\n"),
        std::string::npos);
    // The map of the cells: 20 rows of 20 cells, two columns each.
    std::smatch map;
    ASSERT_TRUE(std::regex_search(run.Out, map,
        std::regex("\ncells: the turns taken in each, the busiest [0-9]+ .*\n.*\n((   ?[0-9]+  "
                   "(( ·)|░░|▒▒|▓▓|██){20}\n){20})")))
        << run.Out;
    EXPECT_NE(map[1].str().find("██"), std::string::npos);
    // Without --profile the output has none of it.
    EXPECT_EQ(Battle("--seed 9" + Samples({ "breeder", "seeker" })).Out.find("Profile"),
        std::string::npos);
}

// A program loaded from a source names the source line of each slot, in text and JSON, in a
// plain run and in a hill alike; a program file has no line column.
TEST(Profile, namesEachSlotsSourceLineForAProgramFromASource)
{
    TTempDir dir;
    const std::string source = dir.Write("spin.tsm",
        "; turns and kills\n.name Spinner\n\nagain: kll\n       trn 1 ; clockwise\n"
        "       jmp again\n");
    const std::string files = " " + source + Samples({ "hunter" });
    for (const std::string mode : { "--seed 2", "--hill --seed 2" }) {
        SCOPED_TRACE(mode);
        const TRun text = Battle("--profile " + mode + files);
        ASSERT_EQ(text.Status, 0) << text.Err;
        EXPECT_TRUE(std::regex_search(text.Out,
            std::regex("\n1 Spinner: .*\n.*\n  slot  line  instruction +turns +% +by code +%\n"
                       "     1     4  kll +[0-9]+ +[0-9.]+ +[0-9]+ +[0-9.]+  █+.*\n     2     5  "
                       "trn 1 .*\n     3     6  jmp 254 ")))
            << text.Out;
        EXPECT_TRUE(std::regex_search(text.Out,
            std::regex("\n2 Hunter: .*\n.*\n  slot  instruction +turns +% +by code +%\n")))
            << text.Out;
        const TJsonValue profile = ProfileOf(Battle("--json --profile " + mode + files).Out);
        const TJsonValue& spinner = profile["programs"][0];
        ASSERT_TRUE(spinner.contains("lines"));
        EXPECT_EQ(spinner["lines"][0].get<uint64_t>(), 4u);
        EXPECT_EQ(spinner["lines"][2].get<uint64_t>(), 6u);
        EXPECT_EQ(spinner["lines"][3].get<uint64_t>(), 0u);
        EXPECT_FALSE(profile["programs"][1].contains("lines"));
    }
}

TEST(Profile, refusesARunItCannotAddUp)
{
    const std::string files = Samples({ "breeder", "seeker" });
    EXPECT_EQ(Battle("--profile --list" + files).Status, 2);
    // A merge prints the profile its shards carry; it takes none of its own.
    const TRun merge = Battle("--merge --profile x.jsonl");
    EXPECT_EQ(merge.Status, 2);
    EXPECT_NE(merge.Err.find("not --profile: shards fought with --profile carry their profile"),
        std::string::npos)
        << merge.Err;
}

} // namespace
} // namespace ternox::cli
