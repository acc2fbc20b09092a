// A run split into shards and merged again: the same bytes as the run fought whole, and a
// clear refusal, by name, of shards that do not make up one run.
#include "battle_run.h"
#include "cli/json_value.h"
#include "cli/shard.h"
#include "support/temp_dir.h"
#include "tool/json.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace ternox::cli {
namespace {

using namespace ternox::tests;

// Two programs whose names a merge must carry through unchanged: quotes, a backslash and
// UTF-8, and a name in Windows-1251 ("Жук"); their files' names are in UTF-8 and in
// Windows-1251, which the Watch line must give back byte for byte.
struct TOddNames {
    // Must stay the first member: the initializers below call Dir.Write, and members are
    // initialized in the order of their declaration.
    ternox::tests::TTempDir Dir;
    std::string Quoted = Dir.Write("\xD0\xB6\xD1\x83\xD0\xBA.prg", "A\"b\\\xD0\x96\njmp 0\n");
    // These bytes are not valid UTF-8, neither as a file name nor as a program name, so code that
    // assumes UTF-8 anywhere between shard and merge would alter or reject them.
    std::string Cyrillic = Dir.Write("\xC6\xF3\xEA.prg", "\xC6\xF3\xEA\nmov 1 1\nmov 1 1\njmp 0\n");
};

// Fights shards 1..count of `run` into `dir` and returns their paths, last shard first.
std::vector<std::string> FightShards(
    const ternox::tests::TTempDir& dir, const std::string& run, int count)
{
    // The paths go out in descending order so that a merge has to sort the shards by the number
    // they carry and cannot rely on the order of its arguments. The shards run with three jobs
    // while the whole run they are compared with uses one, so the number of jobs must not show in
    // the output either.
    std::vector<std::string> paths;
    for (int k = count; k >= 1; --k) {
        const TRun shard = Battle(
            "--jobs 3 --shard " + std::to_string(k) + "/" + std::to_string(count) + " " + run);
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and so compiles
        // only in a void function.
        EXPECT_EQ(shard.Status, 0) << run << ": " << shard.Err;
        // The file name holds only the shard's number, so two splits of a run need two
        // directories.
        paths.push_back(dir.Write("shard-" + std::to_string(k) + ".jsonl", shard.Out));
    }
    return paths;
}

std::string Joined(const std::vector<std::string>& paths)
{
    // Puts a space after every path, the last one too, so the result belongs at the end of a
    // command line.
    std::string joined;
    for (const std::string& path : paths)
        joined += path + " ";
    return joined;
}

// Fights nine runs whole, as text and as JSON, then splits each into 1, 4 and 13 shards and merges
// them: 54 merges in all, compared byte for byte with the whole run. The runs cover the plain,
// hill, gauntlet and melee modes, with and without profiles.
TEST(ShardTest, mergedShardsPrintByteForByteWhatTheWholeRunPrints)
{
    const TOddNames odd;
    const std::string three
        = Sample("bomber") + " " + Sample("replicator") + " " + odd.Quoted + " " + odd.Cyrillic;
    // The second run starts at seed 2^64 - 2. A round's seed is the first seed plus the rounds
    // before it, so round 2 has the largest 64-bit seed and round 3 goes past the end of the
    // range; shards and whole run must agree there as well.
    const std::vector<std::string> runs {
        "--seed 5 --rounds 5 --max-cycles 1500 " + three,
        "--seed 18446744073709551614 --rounds 3 --max-cycles 800 --dump " + Sample("bomber") + " "
            + Sample("swarm"),
        "--hill --seed 9 --rounds 3 --max-cycles 1500 " + three + " " + Sample("seeker"),
        "--gauntlet --seed 9 --rounds 3 --max-cycles 1500 " + three + " " + Sample("seeker"),
        "--melee --seed 2 --rounds 5 --max-cycles 1500 --dump " + three,
        // Profiles, added up over the shards: a source's lines, a hill's programs.
        "--profile --seed 5 --rounds 5 --max-cycles 500 " + Programs + "/breeder.tsm " + three,
        "--profile --hill --seed 9 --rounds 3 --max-cycles 500 " + three,
        "--profile --gauntlet --seed 9 --rounds 3 --max-cycles 500 " + three,
        "--profile --melee --seed 2 --rounds 5 --max-cycles 500 --dump " + three,
    };
    // One shard, shards that split pairings, and more shards than battles (some empty).
    for (const std::string& run : runs) {
        // The format is given to the whole run and to the merge, but not to the shards: one kind
        // of shard file has to hold enough for both outputs.
        for (const char* format : { "", "--json " }) {
            const TRun whole = Battle(std::string("--jobs 1 ") + format + run);
            ASSERT_EQ(whole.Status, 0) << run << ": " << whole.Err;
            // With 13 shards, a run of three battles leaves ten shards empty, and the merge must
            // still accept and count them.
            for (int count : { 1, 4, 13 }) {
                ternox::tests::TTempDir dir;
                const auto shards = FightShards(dir, run, count);
                const TRun merged = Battle(std::string("--merge ") + format + Joined(shards));
                EXPECT_EQ(merged.Status, 0) << merged.Err;
                // Compared whole; on a difference, only where it starts is shown.
                const auto [wrong, right] = std::mismatch(
                    merged.Out.begin(), merged.Out.end(), whole.Out.begin(), whole.Out.end());
                EXPECT_TRUE(merged.Out == whole.Out)
                    << format << run << " in " << count << " shards: at byte "
                    << (wrong - merged.Out.begin()) << " merged '"
                    << std::string(wrong, std::min(wrong + 60, merged.Out.end())) << "', whole '"
                    << std::string(right, std::min(right + 60, whole.Out.end())) << "'";
            }
        }
    }
}

// One battle in two shards gives the first the range from 0 to 0 and the second the range from 0
// to 1. The empty share still writes a complete file, so a merge can tell a shard without battles
// from one that is lost or cut short.
TEST(ShardTest, aShareWithoutBattlesWritesItsHeaderAndEndAndNoRound)
{
    // One round in two shards: the first share is empty.
    const TRun run = Battle("--seed 4 --shard 1/2 " + Sample("bomber") + " " + Sample("swarm"));
    ASSERT_EQ(run.Status, 0) << run.Err;
    const std::vector<std::string> lines = Lines(run.Out);
    ASSERT_EQ(lines.size(), 2u) << run.Out;
    EXPECT_EQ(lines[0].rfind("{\"ternox_shard\":", 0), 0u) << lines[0];
    // The end line repeats the number of battles, which is 0 here.
    EXPECT_EQ(lines[1], "{\"end\":true,\"battles\":0}");
}

// Exit status 2 stands for a command line that is wrong in itself, as against status 1 for shard
// files that a merge refuses. The a.jsonl in the merge cases is never created: the options have to
// be refused before the file matters.
TEST(ShardTest, optionsAShardOrAMergeCannotHonourAreUsageErrors)
{
    const std::string two = Sample("bomber") + " " + Sample("swarm");
    // The pairs are the arguments and a part of the expected message. A share K/N needs K from 1
    // to N and N up to 100000, with nothing before, between or after the two numbers; so 0/2, 3/2
    // and 1/2x all fail.
    const std::vector<std::pair<std::string, std::string>> cases {
        { "--shard 1/2 " + two, "--shard wants --seed" },
        { "--seed 1 --shard 0/2 " + two, "--shard wants K/N" },
        { "--seed 1 --shard 3/2 " + two, "not '3/2'" },
        { "--seed 1 --shard 2 " + two, "not '2'" },
        { "--seed 1 --shard 1/0 " + two, "not '1/0'" },
        { "--seed 1 --shard 1/100001 " + two, "N <= 100000" },
        { "--seed 1 --shard /2 " + two, "not '/2'" },
        { "--seed 1 --shard 1/2x " + two, "not '1/2x'" },
        { "--seed 1 --shard 1/2 --series out.csv " + two, "not --list, --series, --chart" },
        { "--seed 1 --shard 1/2 --trace out.jsonl " + two, "--chart or --trace" },
        { "--seed 1 --shard 1/2 --list " + two, "not --list" },
        { "--merge", "--merge wants at least one shard file" },
        { "--merge --seed 3 a.jsonl", "--merge takes only --json" },
        { "--merge --hill a.jsonl", "--merge takes only --json" },
        { "--merge --rounds 2 a.jsonl", "--merge takes only --json" },
    };
    for (const auto& [arguments, message] : cases) {
        const TRun run = Battle(arguments);
        EXPECT_EQ(run.Status, 2) << arguments;
        EXPECT_NE(run.Err.find(message), std::string::npos) << arguments << ": " << run.Err;
        EXPECT_EQ(run.Out, "") << arguments;
    }
}

// Declared ahead of its definition because the next test already uses it.
std::string Replaced(std::string text, const std::string& from, const std::string& to);

// Fights good shards of a hill and of a plain run, makes variants that are wrong in one respect,
// and puts each among good neighbours. The merge must exit with status 1, name the file at fault
// and print nothing to standard output, so that no partial result can be taken for a whole one.
TEST(ShardTest, shardsThatDoNotMakeUpOneRunAreRefusedAndNamed)
{
    ternox::tests::TTempDir dir;
    const std::string programs
        = Sample("bomber") + " " + Sample("replicator") + " " + Sample("seeker");
    // Takes seed, rounds and cycle limit apart so that a variant can change one of them and keep
    // the other two; the message must then name exactly that difference.
    auto hillOf
        = [&](const std::string& seed, const std::string& rounds, const std::string& cycles) {
              return "--hill --seed " + seed + " --rounds " + rounds + " --max-cycles " + cycles
                  + " " + programs;
          };
    const std::string hill = hillOf("9", "2", "1000");
    const std::string plain = "--seed 9 --rounds 6 --max-cycles 1000 " + programs;
    // Fights one share and stores it under `name`. The status is checked here, so a case further
    // down cannot pass merely because its shard was never fought properly.
    auto shard = [&](const std::string& name, const std::string& which, const std::string& run) {
        const TRun fought = Battle("--shard " + which + " " + run);
        EXPECT_EQ(fought.Status, 0) << name << ": " << fought.Err;
        return dir.Write(name, fought.Out);
    };
    const std::string s1 = shard("s1.jsonl", "1/3", hill);
    const std::string s2 = shard("s2.jsonl", "2/3", hill);
    const std::string s3 = shard("s3.jsonl", "3/3", hill);
    const std::string p1 = shard("p1.jsonl", "1/3", plain);
    const std::string p2 = shard("p2.jsonl", "2/3", plain);
    const std::string p3 = shard("p3.jsonl", "3/3", plain);
    // From here to `other` the shards are sound in themselves and would merge with their own
    // siblings. They are wrong only beside s1 and s3, whose seed, rounds, cycle limit, shard count
    // or programs differ.
    const std::string seed = shard("seed.jsonl", "2/3", hillOf("10", "2", "1000"));
    const std::string rounds = shard("rounds.jsonl", "2/3", hillOf("9", "3", "1000"));
    const std::string cycles = shard("cycles.jsonl", "2/3", hillOf("9", "2", "999"));
    const std::string four = shard("four.jsonl", "2/4", hill);
    const std::string other = shard("other.jsonl", "2/3",
        "--hill --seed 9 --rounds 2 --max-cycles 1000 " + Sample("bomber") + " "
            + Sample("replicator") + " " + Sample("swarm"));

    // Damaged copies of shard 2: cut short, a line edited, a line added after the end.
    const std::string whole = Slurp(s2);
    // Cuts exactly before the end line, so the lines that remain are whole and only the missing
    // end line gives the damage away.
    const std::string cut = dir.Write("cut.jsonl", whole.substr(0, whole.rfind("{\"end\"")));
    std::string edited = whole;
    // The key with its quotes and colon is 14 characters long, so replacing 15 also overwrites the
    // one digit after it. The line stays valid JSON but no longer starts at the round where this
    // share begins.
    edited.replace(edited.find("\"first_round\":"), 15, "\"first_round\":2");
    const std::string moved = dir.Write("moved.jsonl", edited);
    const std::string extra
        = dir.Write("extra.jsonl", whole + whole.substr(whole.rfind("{\"end\"")));
    const std::string half = dir.Write("half.jsonl", whole.substr(0, whole.size() - 5));
    const std::string copy = dir.Write("copy.jsonl", whole);
    const std::string empty = dir.Write("empty.jsonl", "");
    std::string plainWhole = Slurp(p2);
    // Looking for the seed together with the "result" after it finds a battle line and not the
    // header. Round 3 of a run with seed 9 has seed 9 + 2 = 11; the nine characters replaced are
    // the key, the colon and those two digits.
    plainWhole.replace(plainWhole.find("\"seed\":11,\"result\""), 9, "\"seed\":12");
    const std::string reseeded = dir.Write("reseeded.jsonl", plainWhole);
    // Rounds that cannot have been fought: shard 2's first round, a win of Replicator after
    // 179 cycles with 395 machines, told otherwise.
    const std::string fought
        = "\"result\":\"win\",\"winner\":2,\"cycles\":179,\"processes\":[0,395,0]";
    // Changes only the outcome of the battle and leaves its round and seed right, so the merge has
    // to judge the outcome itself. Replaced reports a failure if the expected battle is not in the
    // shard, which is what happens first when a change to the rules or to a sample alters that
    // battle.
    auto untrue = [&](const std::string& name, const std::string& told) {
        return dir.Write(name, Replaced(Slurp(p2), fought, told));
    };
    // One cycle more than the --max-cycles 1000 of the run.
    const std::string longer = untrue(
        "longer.jsonl", "\"result\":\"win\",\"winner\":2,\"cycles\":1001,\"processes\":[0,395,0]");
    // A board of 20 by 20 has 400 cells, and a cell holds one machine at most; 401 is the first
    // impossible count.
    const std::string crowded = untrue(
        "crowded.jsonl", "\"result\":\"win\",\"winner\":2,\"cycles\":179,\"processes\":[0,401,0]");
    const std::string at0 = untrue(
        "at0.jsonl", "\"result\":\"win\",\"winner\":2,\"cycles\":0,\"processes\":[0,395,0]");
    // Program 2 is named the winner, but the only machines left belong to program 1.
    const std::string emptyWinner = untrue(
        "winner.jsonl", "\"result\":\"win\",\"winner\":2,\"cycles\":179,\"processes\":[3,0,0]");

    // Opening a pipe for reading normally waits for a writer. None ever comes here, so a merge
    // that simply opened its files would hang the test.
    const std::string fifo = dir.Path + "/fifo.jsonl";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Three MiB of spaces without a line break: a reader that collects a whole line before it
    // checks the length would take in all of it.
    const std::string endless = dir.Write("endless.jsonl", std::string(3 << 20, ' '));
    // Keeps the genuine header, from which the size of the run is known, and adds five MiB of
    // empty lines. No single line is too long, so only a limit on the whole file can catch this
    // one.
    const std::string padded = dir.Write(
        "padded.jsonl", whole.substr(0, whole.find('\n') + 1) + std::string(5 << 20, '\n'));

    const std::vector<std::pair<std::string, std::string>> cases {
        { s1 + " " + s3, "shard 2 of 3 is missing" },
        { s3, "shards 1, 2 of 3 are missing" },
        { s1 + " " + s2 + " " + copy + " " + s3, s2 + " and " + copy + " are both shard 2 of 3" },
        { s1 + " " + p2 + " " + s3,
            p2 + " is not a shard of the same run as " + s1 + ": a plain run, not a hill" },
        { s1 + " " + seed + " " + s3,
            seed + " is not a shard of the same run as " + s1 + ": seed 10, not 9" },
        { s1 + " " + rounds + " " + s3, "rounds 3, not 2" },
        { s1 + " " + cycles + " " + s3, "max cycles 999, not 1000" },
        { s1 + " " + four + " " + s3,
            four + " is not a shard of the same run as " + s1 + ": one of 4 shards, not 3" },
        { s1 + " " + other + " " + s3, "programs Bomber, Replicator, Swarm" },
        { s1 + " " + cut + " " + s3, cut + ": cut short, without its end line" },
        { s1 + " " + half + " " + s3, half + ":3: cut short in the middle of a line" },
        { s1 + " " + moved + " " + s3, moved + ":2: pairing" },
        { s1 + " " + extra + " " + s3, extra + ":" },
        { s1 + " " + empty + " " + s3, empty + ": empty, not a ternox-battle shard" },
        { s1 + " " + Sample("bomber"), Sample("bomber") + ":1: not JSON" },
        { s1 + " " + dir.Path + "/absent.jsonl", dir.Path + "/absent.jsonl: No such file" },
        // A device that never ends, a pipe without a writer and a line without an end are
        // refused at once, without reading on or waiting.
        { s1 + " /dev/zero " + s3, "/dev/zero: not a regular file, not a ternox-battle shard" },
        { s1 + " " + fifo + " " + s3, fifo + ": not a regular file, not a ternox-battle shard" },
        { s1 + " " + endless + " " + s3, endless + ":1: a line longer than a shard's can be" },
        { s1 + " " + padded + " " + s3, padded + ": larger than a shard of its run can be" },
        { p1 + " " + reseeded + " " + p3, reseeded + ":2: round 3 with seed 12, not 11" },
        { p1 + " " + longer + " " + p3, longer + ":2: more cycles than the draw limit" },
        { p1 + " " + crowded + " " + p3, crowded + ":2: more machines than the arena has cells" },
        { p1 + " " + at0 + " " + p3, at0 + ":2: a win before the first cycle" },
        { p1 + " " + emptyWinner + " " + p3,
            emptyWinner + ":2: a winner that is not the one program with machines left" },
    };
    for (const auto& [files, message] : cases) {
        const TRun run = Battle("--merge " + files);
        EXPECT_EQ(run.Status, 1) << files;
        EXPECT_NE(run.Err.find(message), std::string::npos) << files << ": " << run.Err;
        EXPECT_EQ(run.Out, "") << files;
    }
    // The same good shards merge, whatever their order, so the refusals above come from the
    // altered files and not from their neighbours.
    EXPECT_EQ(Battle("--merge " + s3 + " " + s1 + " " + s2).Status, 0);
    EXPECT_EQ(Battle("--merge " + p3 + " " + p1 + " " + p2).Status, 0);
}

// `text` with its first `from` replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    // A text that is not found is reported but does not end the test; the caller gets its text
    // back unchanged.
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// Does for the profile lines what the test above does for battles. A merge adds profiles up, so it
// must first make sure that they belong to the same programs and code, stand in the right place
// and agree with themselves.
TEST(ShardTest, profilesThatDoNotAddUpToTheRunsAreRefusedAndNamed)
{
    ternox::tests::TTempDir dir;
    // One round in three shares: shards 1 and 2 hold none, their profiles all zero.
    const std::string run
        = "--seed 6 --max-cycles 400 " + Sample("bomber") + " " + Sample("seeker");
    // Returns the text and not a path, since most cases edit it before they write it to a file.
    auto shard = [&](const std::string& which, const std::string& options) {
        const TRun fought = Battle(options + " --shard " + which + " " + run);
        EXPECT_EQ(fought.Status, 0) << which << ": " << fought.Err;
        return fought.Out;
    };
    const std::string s1 = shard("1/3", "--profile");
    const std::string s2 = shard("2/3", "--profile");
    const std::string s3 = shard("3/3", "--profile");
    const std::string unprofiled = shard("2/3", "");
    const std::string p1 = dir.Write("p1.jsonl", s1);
    const std::string p2 = dir.Write("p2.jsonl", s2);
    const std::string p3 = dir.Write("p3.jsonl", s3);
    // Cuts out the text from `from` up to the next `to`. The search for `to` starts one character
    // later because it may be the beginning of `from` itself: `first` would otherwise be empty, as
    // both start with {"profile".
    auto part = [](const std::string& text, const std::string& from, const std::string& to) {
        const size_t at = text.find(from);
        return text.substr(at, text.find(to, at + 1) - at);
    };
    const std::string first = part(s2, "{\"profile\":{\"program\":1,", "{\"profile\"");
    const std::string second = part(s2, "{\"profile\":{\"program\":2,", "{\"end\"");
    // Shard 3 has the run's only battle, so a real battle line can be taken only from it.
    const std::string round = part(s3, "{\"round\"", "{\"profile\"");
    const std::string counted = part(s3, "{\"profile\":{\"program\":1,", "{\"profile\"");
    // A damaged shard 2 between the good 1 and 3, or a damaged 3 after the good 1 and 2.
    auto as2 = [&](const std::string& name, const std::string& text) {
        // Writes the altered text and returns the three files as merge arguments, so a case needs
        // just a file name and an edit.
        return p1 + " " + dir.Write(name, text) + " " + p3;
    };
    auto as3 = [&](const std::string& name, const std::string& text) {
        return p1 + " " + p2 + " " + dir.Write(name, text);
    };

    const std::vector<std::pair<std::string, std::string>> cases {
        { as2("plain.jsonl", unprofiled),
            "plain.jsonl is not a shard of the same run as " + p1
                + ": without --profile, not with" },
        { as2("format.jsonl", Replaced(s2, "\"ternox_shard\":3", "\"ternox_shard\":2")),
            "format.jsonl:1: a shard of another format (2; this runner reads 3)" },
        { dir.Write("q1.jsonl", shard("1/3", "")) + " "
                + dir.Write("q2.jsonl", Replaced(unprofiled, "{\"end\"", first + "{\"end\"")) + " "
                + dir.Write("q3.jsonl", shard("3/3", "")),
            "q2.jsonl:2: a profile line in a shard fought without --profile" },
        { as2("short.jsonl", Replaced(s2, second, "")),
            "short.jsonl:3: an end line before the profile of every program (1 of 2)" },
        { as2("swapped.jsonl", Replaced(s2, first + second, second + first)),
            "swapped.jsonl:2: the profile of program 2 where program 1's belongs" },
        { as2("beyond.jsonl", Replaced(s2, "\"program\":2,", "\"program\":3,")),
            "beyond.jsonl:3: \"program\" out of range" },
        { as2("renamed.jsonl", Replaced(s2, "\"name\":\"Seeker\"", "\"name\":\"Seeker2\"")),
            "renamed.jsonl:3: the profile of program 2 named Seeker2, not Seeker" },
        { as2("turns.jsonl", Replaced(s2, "\"turns\":0", "\"turns\":1")),
            "turns.jsonl:2: \"turns\" that are not the turns of \"slots\" and \"outside\"" },
        { as2("moves.jsonl", Replaced(s2, "\"moves\":0", "\"moves\":1")),
            "moves.jsonl:2: more moves, kills and crt than turns" },
        { as2("kills.jsonl", Replaced(s2, "\"kills_of\":[0,0]", "\"kills_of\":[0,1]")),
            "kills.jsonl:2: \"kills\" that are not the kills of \"kills_of\"" },
        { as2("bycode.jsonl", Replaced(s2, "\"by_code_other\":0", "\"by_code_other\":1")),
            "bycode.jsonl:2: \"by_code\" and \"by_code_other\" that are not the turns" },
        { as2("cells.jsonl", Replaced(s2, "\"cells\":[[0,", "\"cells\":[[")),
            "cells.jsonl:2: \"cells\" whose rows are not 20 counts" },
        { as2("slots.jsonl", Replaced(s2, "\"slots\":[0,", "\"slots\":[")),
            "slots.jsonl:2: \"slots\" of the wrong length" },
        { as2("fraction.jsonl", Replaced(s2, "\"slots\":[0,", "\"slots\":[0.5,")),
            "fraction.jsonl:2: not JSON" },
        { as2("flag.jsonl", Replaced(s2, "[\"scn\",0,0,0,0]", "[\"scn\",0,0,0,2]")),
            "flag.jsonl:2: \"code\" holds a bad number" },
        { as2("long.jsonl", Replaced(s2, "[\"scn\",0,0,0,0]", "[\"scan\",0,0,0,0]")),
            "long.jsonl:2: \"code\" holds an operation longer than 3 characters" },
        { as2("code.jsonl", Replaced(s2, "[\"scn\",0,0,0,0]", "[\"kll\",0,0,0,0]")),
            "code.jsonl:2: the profile of program 1 with other code or source lines than in "
                + p1 },
        { as2("after.jsonl", Replaced(s2, second, round + second)),
            "after.jsonl:3: a battle after the profile lines" },
        { as3("before.jsonl", Replaced(s3, round + counted, counted + round)),
            "before.jsonl:2: a profile line before the last battle of the shard" },
    };
    for (const auto& [files, message] : cases) {
        const TRun merged = Battle("--merge " + files);
        EXPECT_EQ(merged.Status, 1) << files;
        EXPECT_NE(merged.Err.find(message), std::string::npos) << files << ": " << merged.Err;
        EXPECT_EQ(merged.Out, "") << files;
    }

    // The most turns a count holds read in one shard, and overflow when two are added up.
    const std::string most = "18446744073709551615";
    // Four counts change together because a shard's totals are checked against each other: the
    // turns must equal the sum over slots and outside, the sum by code and the sum over cells. One
    // entry of each takes the full 2^64 - 1 while the rest stay 0, so no sum overflows within the
    // shard.
    auto huge = [&](const std::string& text) {
        std::string counts = Replaced(text, "\"turns\":0", "\"turns\":" + most);
        counts = Replaced(counts, "\"by_code_other\":0", "\"by_code_other\":" + most);
        counts = Replaced(counts, "\"cells\":[[0,", "\"cells\":[[" + most + ",");
        return Replaced(counts, "\"outside\":0", "\"outside\":" + most);
    };
    const std::string h1 = dir.Write("h1.jsonl", huge(s1));
    const TRun merged = Battle("--merge " + h1 + " " + p2 + " " + p3);
    EXPECT_EQ(merged.Status, 0) << merged.Err;
    // Two shards now hold 2^64 - 1 turns of the same program. Their sum does not fit in 64 bits,
    // and the merge must name the second file instead of wrapping around to a wrong total.
    const TRun overflow
        = Battle("--merge " + h1 + " " + dir.Write("h2.jsonl", huge(s2)) + " " + p3);
    EXPECT_EQ(overflow.Status, 1);
    EXPECT_NE(overflow.Err.find(
                  "h2.jsonl:2: a profile whose counts, added to the other shards', overflow"),
        std::string::npos)
        << overflow.Err;
}

// Walks through the shares in order and requires each to begin where the one before ended, with
// End just past its last battle. That rules out gaps and overlaps, and the final check makes sure
// that the last share reaches the end.
TEST(ShardRangeTest, theSharesCoverEveryBattleOnceInRunsThatDifferByAtMostOne)
{
    // The pairs are battles and shards. No battles at all gives three empty shares; 5 in 13 gives
    // shares of 0 or 1; 18 in 4 gives two shares of 4 and two of 5. With close to 2^64 battles, a
    // formula that multiplies battles by the shard number in 64 bits would overflow.
    const std::vector<std::pair<uint64_t, uint64_t>> cases { { 0, 3 }, { 5, 13 }, { 18, 4 },
        { 1000000007, 99991 }, { UINT64_MAX, 7 }, { UINT64_MAX - 1, MaxShards } };
    for (const auto& [battles, count] : cases) {
        uint64_t end = 0;
        uint64_t least = UINT64_MAX;
        uint64_t most = 0;
        for (uint64_t k = 1; k <= count; ++k) {
            const TShardRange range = ShardRange(battles, { k, count });
            // ASSERT stops at the first bad share, where EXPECT could print a failure for tens of
            // thousands of them.
            ASSERT_EQ(range.First, end) << battles << " in " << count << ", shard " << k;
            ASSERT_LE(range.First, range.End) << battles << " in " << count << ", shard " << k;
            least = std::min(least, range.End - range.First);
            most = std::max(most, range.End - range.First);
            end = range.End;
        }
        EXPECT_EQ(end, battles) << battles << " in " << count;
        EXPECT_LE(most - least, 1u) << battles << " in " << count;
    }
}

// Sends texts through the runner's own writer and back through the reader, so the two must agree
// on escapes, control characters and characters of several bytes.
TEST(JsonValueTest, readsBackTheTextsAndNumbersTheRunnerWrites)
{
    for (const std::string& text : { std::string(""), std::string("Bomber"),
             std::string("A\"b\\c/"), std::string("\xD0\x96\xD1\x83\xD0\xBA"),
             std::string("\x01\t\n\x1F\x7F", 5), std::string("\xF0\x9F\x90\x9C") }) {
        std::string json;
        tool::AppendJsonText(json, text);
        const TJsonValue value = ParseJson(json);
        ASSERT_TRUE(value.is_string()) << json;
        EXPECT_EQ(value.get<std::string>(), text) << json;
    }
    // The two escapes are a surrogate pair for one character, U+1F41C, and must become its four
    // UTF-8 bytes and not two separate characters.
    EXPECT_EQ(ParseJson("\"\\ud83d\\udc1c\"").get<std::string>(), "\xF0\x9F\x90\x9C");
    // The largest 64-bit number must come back exactly; read as a double it would be rounded to
    // 2^64.
    EXPECT_EQ(ParseJson("18446744073709551615").get<uint64_t>(), UINT64_MAX);
    const TJsonValue object = ParseJson(R"({"a":[1,{"b":[]}],"c":true} )");
    ASSERT_TRUE(object.contains("a"));
    EXPECT_EQ(object["a"].dump(), R"([1,{"b":[]}])");
    EXPECT_EQ(object["c"].get<bool>(), true);
    EXPECT_FALSE(object.contains("d"));
    // Nesting: 65 arrays deep is read, 66 is not.
    EXPECT_NO_THROW(ParseJson(std::string(65, '[') + std::string(65, ']')));
    EXPECT_THROW(ParseJson(std::string(66, '[') + std::string(66, ']')), TJsonError);
}

// Columns count from 1 and point at the place where reading fails: {"a":1 is six characters long,
// so the missing brace is reported at column 7, just past the end. Fractions, exponents and
// negative numbers are valid JSON but are refused too, since only whole numbers that fit in 64
// bits are accepted.
TEST(JsonValueTest, refusesWhatIsNotWholeJsonOfTheRunnersKind)
{
    // Each with what the message says and where, as a merge reports a damaged line.
    const std::pair<const char*, const char*> cases[] = {
        { "", "at column 1" },
        { "{\"a\":1", "expected '}' at column 7" },
        { "{\"a\":01}", "at column 7" },
        { "{\"a\":1.5}", "a whole number from 0 to 2^64 - 1 expected" },
        { "{\"a\":-1}", "a negative number" },
        { "[1e3]", "a whole number from 0 to 2^64 - 1 expected" },
        { "18446744073709551616", "a whole number from 0 to 2^64 - 1 expected" },
        { "{\"a\":1E400}", "a number too large" },
        { "\"\\ud800\"", "surrogate" },
        { "\"\\udc00\"", "surrogate" },
        { "\"\\x\"", "at column 3" },
        { "\"a", "at column 3" },
        { "{\"a\":1} x", "expected end of input at column 9" },
        { "[1,]", "at column 4" },
        { "{a:1}", "at column 2" },
        { "tru", "at column 4" },
        { "\"\x01\"", "at column 2" },
        { "\"\xC3\"", "ill-formed UTF-8 byte at column 3" },
        { "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[",
            "values nested too deep" },
    };
    for (const auto& [text, message] : cases) {
        try {
            ParseJson(text);
            // Reached only if ParseJson returns, that is, if it accepted the bad text.
            ADD_FAILURE() << text << " was read";
        } catch (const TJsonError& error) {
            EXPECT_NE(std::string(error.what()).find(message), std::string::npos)
                << text << ": " << error.what();
            // The library's own message prefix must not come through to the user.
            EXPECT_EQ(std::string(error.what()).find("json.exception"), std::string::npos)
                << error.what();
        }
    }
}

} // namespace
} // namespace ternox::cli
