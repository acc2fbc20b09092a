/*
 * Makes, extends, shows, exports and checks a hill kept in an SQLite file. Main hands Run to the
 * shared command runner, Run picks the command by its first argument, and the command functions
 * parse their options before they touch the hill. An add goes from ReadNewcomer through
 * FightChallenge, which fights without a transaction, to RecordAdd, which checks under the write
 * lock that nobody was missed. Ranks are not read back as stored standings: RankedResidents works
 * them out from the pairings, so show, try and add rank by the same rule.
 */
#include "commands.h"

#include "asm/assembler.h"
#include "game/argument_words.h"
#include "page.h"
#include "sha256.h"
#include "slurm.h"
#include "tool/failure.h"
#include "tool/output.h"
#include "tool/output_file.h"
#include "tool/standard_output.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

namespace ternox::hill {

namespace {

// Two string literals joined by the compiler, so TERNOX_VERSION must be defined as a quoted string
// when this is built.
constexpr const char* Version = "ternox-hill " TERNOX_VERSION;

// Gives 0 when --jobs is absent, which the help describes as one job per core. A typed 0 is
// refused by the lower bound of 1, so 0 here means that the option was not given; the upper bound
// of 256 makes the cast to unsigned lossless.
unsigned Jobs(const TArguments& arguments)
{
    const auto found = arguments.Values.find("--jobs");
    return found == arguments.Values.end() ? 0u
                                           : unsigned(ParseNumber("--jobs", found->second, 1, 256));
}

// The defaults quoted here (20 programs, 100 rounds, 50000 cycles) are plain text, separate from
// the fallbacks in ReadSettingsOptions; change both together.
std::string HelpText()
{
    return "Usage: ternox-hill init HILL.db [--size N] [--rounds R] [--max-cycles C] [--seed S]\n"
           "       ternox-hill add HILL.db PROGRAM... [--jobs J | --shards N --slurm] [--quiet]\n"
           "       ternox-hill try HILL.db PROGRAM [--jobs J] [--quiet]\n"
           "       ternox-hill show HILL.db [--json] [--html FILE]\n"
           "       ternox-hill history HILL.db [--json]\n"
           "       ternox-hill export HILL.db DIR\n"
           "       ternox-hill verify HILL.db [--pairings K] [--jobs J]\n"
           "       ternox-hill serve HILL.db... [--listen ADDR:PORT] [--jobs J] (serve --help)\n"
           "Keeps a standing hill of machine programs in an SQLite file: a newcomer fights\n"
           "every resident, the hill is ranked (3 for a win, 1 for a draw), and while it holds\n"
           "more than N programs the lowest leaves it. try fights a program against the\n"
           "residents as add would and tells where it would stand, adding nothing.\n"
           "\n"
           "  --size N         programs the hill keeps (default 20)\n"
           "  --rounds R       battles a pairing (default 100)\n"
           "  --max-cycles C   a battle undecided after C cycles is a draw (default 50000)\n"
           "  --seed S         the hill's seed, 0 to 2^64 - 1 (default: from the clock)\n"
           "  --jobs J         battles fought in parallel (default: one per core)\n"
           "  --shards N       with --slurm: an add's battles as a Slurm array job of N\n"
           "                   tasks and a merge after them, the hill written when it is in\n"
           "                   (the hill's folder must be one every node sees)\n"
           "  --quiet          with add or try: do not print the files' warnings\n"
           "  --json           the ranking as one JSON object, the history as JSON Lines\n"
           "  --html FILE      the ranking, the pairings and a chart as one web page\n"
           "  --pairings K     stored pairings to fight again (default: all)\n"
           "  --help           show this help and stop\n"
           "  --version        show the version and stop\n"
           "\n"
           "A PROGRAM is a program file (.prg) or a source (.tsm), assembled as ternox-asm\n"
           "would; the hill keeps the source beside the program file, and export writes\n"
           "both. A program is known by its program file: the same one added as a source\n"
           "and as a .prg is the same program.\n"
           "\n"
           "Exit status: 0 done, 1 a hill or program file could not be read or written, an\n"
           "add was refused or verify found a difference, 2 a bad command line.\n";
}

// --- ranking and shown text

std::string NameOf(const TProgramRow& program)
{
    // The name comes out of the program's own text, not its file name, so renaming the file does
    // not change what the ranking shows.
    return ShownName(program.Text);
}

// Takes the stored bytes of a file name and passes them through ShownText before they reach a
// report or a JSON line. Messages that lead back to a file on disk use the path as typed instead.
std::string ShownFileName(const std::string& bytes)
{
    return ShownText(bytes);
}

// Builds the settings of a new hill from the options, filling in defaults. A number out of range
// throws a usage error from ParseNumber, before Init has created anything.
TSettings ReadSettingsOptions(const TArguments& arguments)
{
    TSettings settings;
    // Looks an option up and falls back without parsing when it is absent, so the fallback itself
    // is not held against the range.
    auto number
        = [&](const char* option, uint64_t least, uint64_t most, uint64_t fallback) -> uint64_t {
        const auto found = arguments.Values.find(option);
        return found == arguments.Values.end() ? fallback
                                               : ParseNumber(option, found->second, least, most);
    };
    // The upper bounds are what make the narrowing casts here sound: a cycle limit of at most
    // INT32_MAX fits int32_t, and a size of at least 1 leaves room for one program on the hill.
    settings.Size = int64_t(number("--size", 1, uint64_t(MostSize), 20));
    settings.Rounds = number("--rounds", 1, uint64_t(MostRounds), 100);
    settings.MaxCycles = int32_t(number("--max-cycles", 1, INT32_MAX, 50000));
    // Presence is tested apart from the value because 0 is a valid seed: --seed 0 gives seed 0,
    // while leaving the option out takes one from the clock.
    settings.Seed
        = arguments.Values.count("--seed") ? number("--seed", 0, UINT64_MAX, 0) : SeedFromClock();
    settings.Created = NowIso8601();
    return settings;
}

// The files that make up a hill: none of them may be written as an output.
std::vector<std::string> HillFiles(const std::string& path)
{
    // The suffixes are the ones SQLite gives its write-ahead log, shared memory and rollback
    // journal. Overwriting one of them could damage the hill as surely as overwriting the database
    // file.
    return { path, path + "-wal", path + "-shm", path + "-journal" };
}

// --- the commands

using tool::TReportLost;

// Prints `text` at once; a failure says what the command had already written.
void Report(std::FILE* out, const std::string& text, const std::string& written)
{
    // The flush belongs inside the try: output may sit in the stream's buffer, and a full disk or
    // closed pipe may show itself at the flush and not at the write. The error is rethrown with
    // `written`, because by then the hill or the files have already changed.
    try {
        Write(out, text);
        tool::Flush(out);
    } catch (const tool::TOutputError& error) {
        throw TReportLost { error.Error, written };
    }
}

// Options are read before Create, so a bad number leaves no hill file behind. The report prints
// the seed, which is the way to learn a seed that came from the clock.
int Init(const TArguments& arguments, std::FILE* out)
{
    WantWords(arguments, 1, 1, "one hill file: ternox-hill init HILL.db");
    if (arguments.Words[0].empty())
        throw TUsageError("init wants a hill file name, not ''");
    const TSettings settings = ReadSettingsOptions(arguments);
    THillFile::Create(arguments.Words[0], settings);
    Report(out,
        "Hill " + arguments.Words[0] + ": " + std::to_string(settings.Size) + " programs, "
            + std::to_string(settings.Rounds) + " rounds a pairing, at most "
            + std::to_string(settings.MaxCycles) + " cycles, seed " + std::to_string(settings.Seed)
            + "\n",
        "the hill " + arguments.Words[0] + " was made, only this report is lost");
    return 0;
}

// Works in two stages: all files are read and checked first, then the programs are fought and
// recorded one after another. A refusal in the first stage adds nothing; a failure in the second
// leaves the programs already recorded on the hill.
int Add(const TArguments& arguments, std::FILE* out, std::FILE* err)
{
    WantWords(arguments, 2, SIZE_MAX, "a hill and program files: ternox-hill add HILL.db X.prg...");
    // The middle 0 is the number of Slurm shards, and FightChallenge takes 0 to mean that the
    // battles are fought here.
    TFightPlace place { Jobs(arguments), 0, arguments.Words[0] };
    const auto shards = arguments.Values.find("--shards");
    // Comparing the two tests with != is true when exactly one of the options was given, so either
    // one alone is refused and both or neither pass.
    if ((shards != arguments.Values.end()) != (arguments.Flags.count("--slurm") > 0))
        throw TUsageError("--shards N and --slurm go together: the add's battles in N shards "
                          "on a Slurm cluster");
    if (shards != arguments.Values.end()) {
        if (arguments.Values.count("--jobs"))
            throw TUsageError("--jobs is for battles fought here, not with --slurm");
        // The lower bound of 1 matters: a count of 0 would make FightChallenge fight locally
        // although --slurm was asked for.
        place.SlurmShards = ParseNumber("--shards", shards->second, 1, 100000);
    }
    // 1. Every file is read, and refused if the hill has it already, before anything is fought.
    // A source that does not assemble stops the add here, its errors said.
    const bool quiet = arguments.Flags.count("--quiet") > 0;
    // Kept in the order of the command line, so newcomers[i] came from Words[i + 1]; Words[0] is
    // the hill.
    std::vector<TNewcomer> newcomers;
    // A file named twice gets its warnings printed once. The second copy is still read, and is
    // then refused below as the same text.
    std::set<std::string> warned;
    for (size_t i = 1; i < arguments.Words.size(); ++i) {
        const std::string& file = arguments.Words[i];
        try {
            newcomers.push_back(ReadNewcomer(file));
        } catch (const assembler::TAssemblyError& error) {
            // --quiet holds back warnings, not errors: a source that fails to assemble still says
            // why.
            for (const assembler::TDiagnostic& diagnostic : error.Diagnostics())
                if (diagnostic.Kind == assembler::TDiagnostic::TKind::Error || !quiet)
                    Write(err, DiagnosticText(file, diagnostic));
            Write(err,
                "ternox-hill: " + ShownText(file) + ": does not assemble; nothing was added\n");
            return 1;
        }
        if (!quiet && warned.insert(file).second)
            for (const assembler::TDiagnostic& warning : newcomers.back().Warnings)
                Write(err, DiagnosticText(file, warning));
    }
    // Opened after the files are read, so an unreadable or broken program ends the command without
    // the hill being opened. Add passes true here, while the commands that just read the hill pass
    // false.
    THillFile hill(arguments.Words[0], true);
    const TSettings settings = hill.Settings();
    // Newcomers are compared by hash with the ones before them and then with the hill. Two names
    // for one program, or a source and its own .prg, have the same hash and stop the whole add.
    for (size_t i = 0; i < newcomers.size(); ++i) {
        for (size_t j = 0; j < i; ++j)
            if (newcomers[j].Hash == newcomers[i].Hash)
                throw THillError(arguments.Words[i + 1] + ": the same text as "
                    + arguments.Words[j + 1] + "; nothing was added");
        // The lookup also finds programs that have left the hill, so one that was pushed off
        // cannot be added again. RecordAdd repeats this test under the write lock, since another
        // add may record the same program while this one is fighting.
        if (const auto known = hill.ProgramByHash(newcomers[i].Hash))
            throw THillError(arguments.Words[i + 1] + ": already on the hill as #"
                + std::to_string(known->Id) + (known->OnHill ? "" : " (since pushed off)")
                + "; nothing was added");
    }

    // 2. Each program is its own add: fought against the residents, then recorded in one
    // transaction. A resident that came meanwhile, from another add, is fought in turn.
    for (size_t n = 0; n < newcomers.size(); ++n) {
        const TNewcomer& newcomer = newcomers[n];
        // Read afresh for each newcomer, so that the second program of one command also fights the
        // first if that one stayed.
        std::vector<TProgramRow> unfought = hill.Programs(true);
        std::vector<TPairingRow> pairings;
        std::optional<TAddOutcome> outcome;
        // Goes round until RecordAdd finds no resident left to fight. With 5 residents and a sixth
        // arriving during the battles, the first round yields 5 pairings, RecordAdd returns
        // nothing and leaves the sixth in `unfought`, and the second round fights that one alone.
        while (!outcome) {
            const std::vector<TPairingRow> more
                = FightChallenge(settings, newcomer, unfought, place, err);
            // Pairings pile up over the rounds; RecordAdd needs the full list, both to see who was
            // fought and to store the results.
            pairings.insert(pairings.end(), more.begin(), more.end());
            StopPointForTests("fought");
            outcome = RecordAdd(hill, settings, newcomer, pairings, unfought);
        }
        std::string line = std::string("#") + std::to_string(outcome->Id) + " "
            + ShownName(newcomer.Text) + " (" + ShownFileName(newcomer.FileName) + "): rank "
            + std::to_string(outcome->Rank) + " of " + std::to_string(outcome->Residents);
        // Left can hold the newcomer itself, when it ranked lowest on a full hill. It was still
        // recorded with a number, hence the different wording.
        for (const TProgramRow& left : outcome->Left)
            line += left.Id == outcome->Id
                ? std::string("; it does not stay on the hill")
                : "; #" + std::to_string(left.Id) + " " + NameOf(left) + " leaves the hill";
        // No one reads what follows once the report fails: the rest is not added.
        Report(out, line + "\n",
            ShownFileName(newcomer.FileName) + " was added to " + arguments.Words[0] + " as #"
                + std::to_string(outcome->Id) + ", only its report is lost"
                + (n + 1 < newcomers.size() ? "; the programs after it were not added" : ""));
    }
    return 0;
}

// What an add would make of a program, the hill left as it is: its pairings with the
// residents, its rank and who would leave.
int Try(const TArguments& arguments, std::FILE* out, std::FILE* err)
{
    WantWords(arguments, 2, 2, "a hill and one program file: ternox-hill try HILL.db X.prg");
    // No Slurm shards, so the battles of a try are fought on this machine.
    const TFightPlace place { Jobs(arguments), 0, arguments.Words[0] };
    const std::string& file = arguments.Words[1];
    const bool quiet = arguments.Flags.count("--quiet") > 0;
    TNewcomer newcomer;
    try {
        newcomer = ReadNewcomer(file);
    } catch (const assembler::TAssemblyError& error) {
        for (const assembler::TDiagnostic& diagnostic : error.Diagnostics())
            if (diagnostic.Kind == assembler::TDiagnostic::TKind::Error || !quiet)
                Write(err, DiagnosticText(file, diagnostic));
        Write(err, "ternox-hill: " + ShownText(file) + ": does not assemble\n");
        return 1;
    }
    // Reached when the program assembled; the errors of a failed assembly were printed in the
    // handler above.
    if (!quiet)
        for (const assembler::TDiagnostic& warning : newcomer.Warnings)
            Write(err, DiagnosticText(file, warning));
    THillFile hill(arguments.Words[0], false);
    const TSettings settings = hill.Settings();
    if (const auto known = hill.ProgramByHash(newcomer.Hash))
        throw THillError(file + ": already on the hill as #" + std::to_string(known->Id)
            + (known->OnHill ? "" : " (since pushed off)"));
    // FightChallenge returns one pairing per resident in the same order, so pairings[i] belongs to
    // residents[i]. The table below relies on that, and so must be built before the newcomer is
    // appended.
    std::vector<TProgramRow> residents = hill.Programs(true);
    std::vector<TPairingRow> pairings = FightChallenge(settings, newcomer, residents, place, err);

    // Gives 0 when there was nothing to score, as on an empty hill, instead of dividing by zero.
    const auto perCent = [](uint64_t score, uint64_t most) {
        return most ? 100.0 * double(score) / double(most) : 0.0;
    };
    // 1. Its record against each resident, from its side (a resident is in slot 1).
    std::string text = "   #  Resident        Wins   Draws  Losses  Score %\n";
    TRecord total;
    for (size_t i = 0; i < residents.size(); ++i) {
        const TPairingScore& score = pairings[i].Score;
        // The sides are swapped here. A stored score of 40 first wins, 55 second wins and 5 draws
        // becomes 55 wins, 5 draws and 40 losses for the newcomer: 3 * 55 + 5 = 170 points out of
        // 300 at 100 rounds.
        const TRecord record { score.SecondWins, score.Draws, score.FirstWins };
        total.Wins += record.Wins;
        total.Draws += record.Draws;
        total.Losses += record.Losses;
        text += Pad(std::to_string(residents[i].Id), 4, true) + "  " + Pad(NameOf(residents[i]), 12)
            + Pad(std::to_string(record.Wins), 8, true) + Pad(std::to_string(record.Draws), 8, true)
            + Pad(std::to_string(record.Losses), 8, true)
            + Pad(Fixed(perCent(record.Score(), 3 * settings.Rounds)), 9, true) + "\n";
    }
    // 2. The hill ranked with it, as an add ranks it, and who would leave.
    TProgramRow row;
    // The number ties the made-up row to its pairings: RankedResidents matches by Id, so the row
    // and the Second of its pairings must agree.
    row.Id = 0; // no resident's number
    row.Text = newcomer.Text;
    for (TPairingRow& pairing : pairings)
        pairing.Second = row.Id;
    std::vector<TPairingRow> all = hill.Pairings();
    all.insert(all.end(), pairings.begin(), pairings.end());
    residents.push_back(row);
    // Taken while the newcomer and all residents are still in the list, before the lowest is
    // dropped, just as RecordAdd computes the arrival rank.
    int64_t rank = 0;
    for (const TStanding& standing : RankedResidents(residents, all))
        if (standing.Program.Id == row.Id)
            rank = standing.Rank;
    // Saved before the loop below shrinks the list, so that the report says "of 21" for a hill of
    // 20 plus the newcomer.
    const size_t count = residents.size();
    std::string leaving;
    // Mirrors the loop in RecordAdd, on copies. The ranking is computed again on each turn because
    // the results against a program that left stop counting, which can reorder the others.
    while (int64_t(residents.size()) > settings.Size) {
        const TProgramRow lowest = RankedResidents(residents, all).back().Program;
        leaving += lowest.Id == row.Id
            ? std::string("; it would not stay on the hill")
            : "; #" + std::to_string(lowest.Id) + " " + NameOf(lowest) + " would leave the hill";
        std::erase_if(residents, [&](const TProgramRow& r) { return r.Id == lowest.Id; });
    }
    // The most points possible: 3 a battle against everyone but itself. With 4 residents and 100
    // rounds, count is 5 and this is 3 * 100 * 4 = 1200.
    const uint64_t most = 3 * settings.Rounds * (count - 1);
    text += "\n" + ShownName(newcomer.Text) + " (" + ShownFileName(newcomer.FileName)
        + ") would score " + std::to_string(total.Score()) + " of " + std::to_string(most) + " ("
        + Fixed(perCent(total.Score(), most)) + " %) and rank " + std::to_string(rank) + " of "
        + std::to_string(count) + leaving + "; nothing was added\n";
    // Plain Write instead of Report: nothing was recorded, so a lost report has no earlier change
    // to tell of.
    Write(out, text);
    return 0;
}

// With --html alone the page is the whole output and nothing goes to standard output; with --json
// as well, both are produced; with neither, a text table is printed.
int Show(const TArguments& arguments, std::FILE* out)
{
    WantWords(arguments, 1, 1, "one hill file: ternox-hill show HILL.db");
    const auto html = arguments.Values.find("--html");
    if (html != arguments.Values.end() && html->second.empty())
        throw TUsageError("--html wants a file name");
    // Checked before the hill is opened and before a page is begun, so a mistyped --html cannot
    // replace the database or its side files.
    if (html != arguments.Values.end())
        tool::RefuseSameFiles(HillFiles(arguments.Words[0]), { html->second });
    THillFile hill(arguments.Words[0], false);
    const TSettings settings = hill.Settings();
    const std::vector<TPairingRow> pairings = hill.Pairings();
    // The stored pairings include those of programs that have left; RankedResidents skips them, so
    // they need no filtering here.
    const std::vector<TStanding> standings = RankedResidents(hill.Programs(true), pairings);

    // The page is written once what goes to standard output is out: both or neither.
    tool::TOutputFiles page;
    if (html != arguments.Values.end()) {
        const std::string title = std::filesystem::path(arguments.Words[0]).filename().string();
        page.Write(html->second, HillPage(settings, standings, pairings, title));
        if (!arguments.Flags.count("--json")) {
            page.Commit();
            return 0;
        }
    }
    if (arguments.Flags.count("--json")) {
        std::vector<std::string> programs;
        for (const TStanding& s : standings)
            programs.push_back(TJsonObject()
                                   .Number("rank", s.Rank)
                                   .Number("number", s.Program.Id)
                                   .Bytes("hash", s.Program.Hash)
                                   .Text("name", NameOf(s.Program))
                                   .Number("score", s.Record.Score())
                                   .Number("wins", s.Record.Wins)
                                   .Number("draws", s.Record.Draws)
                                   .Number("losses", s.Record.Losses)
                                   .Number("age", s.Program.Age)
                                   .Bytes("added", s.Program.Added)
                                   .Close());
        Write(out,
            TJsonObject()
                    .Number("size", settings.Size)
                    .Number("rounds", settings.Rounds)
                    .Number("max_cycles", settings.MaxCycles)
                    .Number("seed", settings.Seed)
                    .Json("programs", JsonArray(programs))
                    .Close()
                + "\n");
        // Forces the JSON out while the page is still uncommitted: if this throws, the Commit
        // below is not reached.
        tool::Flush(out);
        page.Commit();
        return 0;
    }
    std::string text = "Hill " + arguments.Words[0] + ": " + std::to_string(standings.size())
        + " of " + std::to_string(settings.Size) + " programs, " + std::to_string(settings.Rounds)
        + (settings.Rounds == 1 ? " round" : " rounds") + " a pairing, at most "
        + std::to_string(settings.MaxCycles) + " cycles, seed " + std::to_string(settings.Seed)
        + "\n\n";
    text += Pad("Rank", 4, true) + Pad("#", 5, true) + "  " + Pad("Program", 12)
        + Pad("Score", 8, true) + Pad("Wins", 8, true) + Pad("Draws", 8, true)
        + Pad("Losses", 8, true) + Pad("Score %", 9, true) + Pad("Age", 6, true) + "  Added\n";
    for (const TStanding& s : standings) {
        // Counts the battles from the record itself. For 50 wins, 20 draws and 30 losses the score
        // is 170 of 3 * 100, about 56.7 %. A lone resident has no battles and shows 0.
        const uint64_t battles = s.Record.Wins + s.Record.Draws + s.Record.Losses;
        const double perCent
            = battles ? 100.0 * double(s.Record.Score()) / double(3 * battles) : 0.0;
        text += Pad(std::to_string(s.Rank), 4, true) + Pad(std::to_string(s.Program.Id), 5, true)
            + "  " + Pad(NameOf(s.Program), 12) + Pad(std::to_string(s.Record.Score()), 8, true)
            + Pad(std::to_string(s.Record.Wins), 8, true)
            + Pad(std::to_string(s.Record.Draws), 8, true)
            + Pad(std::to_string(s.Record.Losses), 8, true) + Pad(Fixed(perCent), 9, true)
            + Pad(std::to_string(s.Program.Age), 6, true) + "  " + s.Program.Added + "\n";
    }
    Write(out, text);
    return 0;
}

// Tells one entry per program ever added, since an add and the program it brought share a number.
// Programs(false) includes those that have left.
int History(const TArguments& arguments, std::FILE* out)
{
    WantWords(arguments, 1, 1, "one hill file: ternox-hill history HILL.db");
    THillFile hill(arguments.Words[0], false);
    const std::vector<TProgramRow> programs = hill.Programs(false);
    const bool json = arguments.Flags.count("--json") > 0;
    std::string text;
    for (const TProgramRow& program : programs) {
        // LeftIn holds the number of the add that made a program leave, so who left in an add is
        // found by looking through all programs for that number. The pointers refer into
        // `programs`, which does not change while they are used.
        std::vector<const TProgramRow*> left;
        for (const TProgramRow& other : programs)
            if (other.LeftIn == program.Id)
                left.push_back(&other);
        if (json) {
            std::vector<std::string> gone;
            for (const TProgramRow* other : left)
                gone.push_back(
                    TJsonObject().Number("number", other->Id).Text("name", NameOf(*other)).Close());
            text += TJsonObject()
                        .Number("add", program.Id)
                        .Bytes("hash", program.Hash)
                        .Text("name", NameOf(program))
                        .Text("file", ShownFileName(program.FileName))
                        .Bytes("added", program.Added)
                        .Number("rank", program.ArrivalRank)
                        .Number("of", program.ArrivalResidents)
                        .Bool("on_hill", program.OnHill)
                        .Json("left", JsonArray(gone))
                        .Close()
                + "\n";
            continue;
        }
        text += std::string("#") + std::to_string(program.Id) + " " + NameOf(program) + " ("
            + ShownFileName(program.FileName) + "), " + program.Added + ": rank "
            + std::to_string(program.ArrivalRank) + " of "
            + std::to_string(program.ArrivalResidents);
        for (const TProgramRow* gone : left)
            text += gone->Id == program.Id
                ? std::string("; it did not stay")
                : "; #" + std::to_string(gone->Id) + " " + NameOf(*gone) + " left";
        // Three endings: still on the hill, left in its own add (already told as "it did not
        // stay", so just the line end), or pushed off by a later add, which is named.
        if (program.OnHill)
            text += "; on the hill, age " + std::to_string(program.Age) + "\n";
        else if (program.LeftIn == program.Id)
            text += "\n";
        else
            text += "; pushed off by add #" + std::to_string(program.LeftIn) + "\n";
    }
    Write(out, text);
    return 0;
}

// A file name for an exported program: its number and the name it was added under, with
// anything but letters, digits, '.', '-' and '_' made '_', so it stays inside DIR; `extension`
// is .prg for the program file and .tsm for its source.
std::string ExportName(const TProgramRow& program, const std::string& extension = ".prg")
{
    std::string stem = program.FileName;
    // The endings are tried in this order, one after the other: "a.tsm.prg" loses both and becomes
    // "a", while "a.prg.tsm" loses just .tsm and becomes "a.prg".
    for (const char* known : { ".prg", ".tsm" })
        if (stem.size() >= 4 && stem.compare(stem.size() - 4, 4, known) == 0)
            stem.resize(stem.size() - 4);
    // Works byte by byte, so a letter outside ASCII turns into one '_' per byte in UTF-8. Slashes
    // and backslashes are replaced too, which is what keeps the name within the folder.
    for (char& c : stem) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
            || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        if (!plain)
            c = '_';
    }
    // Keeps the name short enough for common file systems. After the replacement above the stem is
    // plain ASCII, so the cut cannot split a character.
    if (stem.size() > 64)
        stem.resize(64);
    // The number in front keeps names apart when two programs were added under the same file name:
    // "x.prg" added as #3 and as #8 gives 3-x.prg and 8-x.prg. A name that was nothing but an
    // ending becomes "program".
    return std::to_string(program.Id) + "-" + (stem.empty() ? "program" : stem) + extension;
}

// Writes the programs now on the hill; those that have left are not exported.
int Export(const TArguments& arguments, std::FILE* out)
{
    WantWords(arguments, 2, 2, "a hill and a folder: ternox-hill export HILL.db DIR");
    THillFile hill(arguments.Words[0], false);
    const std::filesystem::path folder(arguments.Words[1]);
    std::error_code error;
    // The error code version does not throw. An existing folder is fine, so the is_directory test
    // decides, and the code just adds the reason to the message.
    std::filesystem::create_directories(folder, error);
    if (!std::filesystem::is_directory(folder))
        throw THillError(arguments.Words[1] + ": not a folder that can be made"
            + (error ? " (" + error.message() + ")" : std::string()));
    // The programs are written all or none, and none over the hill itself.
    const std::vector<TProgramRow> residents = hill.Programs(true);
    // A program added from a source is written as both: its program file and the source.
    std::vector<std::string> paths;
    // Views into the texts held by `residents`, not copies: `residents` must stay alive and
    // unchanged until the files are written. paths[i] and contents[i] belong together.
    std::vector<std::string_view> contents;
    for (const TProgramRow& program : residents) {
        paths.push_back((folder / ExportName(program)).string());
        contents.push_back(program.Text);
        if (program.Source) {
            paths.push_back((folder / ExportName(program, ".tsm")).string());
            contents.push_back(*program.Source);
        }
    }
    // Comes after the full list of paths is known and before the first write, so a clash with the
    // hill's files stops the export with nothing written.
    tool::RefuseSameFiles(HillFiles(arguments.Words[0]), paths);
    tool::TOutputFiles files;
    for (size_t i = 0; i < paths.size(); ++i)
        files.Write(paths[i], contents[i]);
    files.Commit();
    const std::string written
        = std::to_string(residents.size()) + (residents.size() == 1 ? " program" : " programs");
    Report(out, written + " written to " + arguments.Words[1] + "\n",
        written + (residents.size() == 1 ? " was" : " were") + " written to " + arguments.Words[1]
            + ", only this report is lost");
    return 0;
}

// Collects what it finds in `differences` instead of stopping at the first one, so one run reports
// as much as it can. The hill is read, not repaired.
int Verify(const TArguments& arguments, std::FILE* out, std::FILE* err)
{
    WantWords(arguments, 1, 1, "one hill file: ternox-hill verify HILL.db");
    const unsigned jobs = Jobs(arguments);
    // Empty means that the option was not given and all pairings are fought. An explicit 0 fights
    // none and leaves the checks of texts, sources and the file itself.
    std::optional<uint64_t> wanted;
    if (const auto found = arguments.Values.find("--pairings"); found != arguments.Values.end())
        wanted = ParseNumber("--pairings", found->second, 0, UINT64_MAX);
    THillFile hill(arguments.Words[0], false);
    const TSettings settings = hill.Settings();
    // Programs that have left are needed too, because their pairings are still stored and may be
    // among those chosen.
    const std::vector<TProgramRow> programs = hill.Programs(false);
    const std::vector<TPairingRow> stored = hill.Pairings();
    std::vector<std::string> differences;

    // 1. Every program's text still has its hash.
    std::map<int64_t, size_t> byId;
    std::vector<engine::TProgramText> texts;
    for (const TProgramRow& program : programs) {
        // Must come before the push, while size() is still the index of the coming text. `texts`
        // and `programs` grow in step, so the same index serves both.
        byId[program.Id] = texts.size();
        texts.push_back(ParseText(program.Text));
        if (Sha256Hex(program.Text) != program.Hash)
            differences.push_back("program #" + std::to_string(program.Id)
                + ": its text does not have its stored hash");
        // A stored source is what export writes: it must assemble to the program file.
        if (program.Source) {
            // A failed assembly comes back as a result here and is noted as a difference, so the
            // remaining programs are still checked.
            const assembler::TAssembly assembly
                = assembler::Assemble(*program.Source, program.FileName);
            if (assembly.Failed())
                differences.push_back("program #" + std::to_string(program.Id)
                    + ": its stored source does not assemble");
            else if (assembly.Program != program.Text)
                differences.push_back("program #" + std::to_string(program.Id)
                    + ": its stored source assembles to another program file");
        }
    }

    // 2. K pairings, spread evenly over all of them, from the first to the newest.
    const uint64_t count = wanted ? std::min<uint64_t>(*wanted, stored.size()) : stored.size();
    std::vector<TPairingRow> chosen;
    // For K = 3 of 10 stored pairings this takes indexes 0, 3 and 6. As count is at most the
    // number stored, the steps are at least 1 and no pairing comes up twice; with count 0 the loop
    // does not run, so there is no division by zero.
    for (uint64_t i = 0; i < count; ++i)
        chosen.push_back(stored[size_t(i * stored.size() / count)]);
    std::vector<TPairingRow> fightable;
    std::vector<TPairingPlan> plans;
    for (const TPairingRow& pairing : chosen) {
        const std::string name = "pairing " + std::to_string(pairing.Id) + " (#"
            + std::to_string(pairing.First) + " against #" + std::to_string(pairing.Second) + ")";
        // Tested with count before byId is indexed: operator[] on an unknown number would insert
        // index 0 and have the wrong program fight.
        if (!byId.count(pairing.First) || !byId.count(pairing.Second)) {
            differences.push_back(name + ": a program of it is missing");
            continue;
        }
        const size_t first = byId[pairing.First], second = byId[pairing.Second];
        // A wrong seed is noted, yet the pairing is still fought with its stored seed. That way
        // the seed and the score are checked separately, and one wrong seed does not also show up
        // as a wrong score.
        if (PairingSeed(settings.Seed, programs[first].Hash, programs[second].Hash) != pairing.Seed)
            differences.push_back(name + ": its seed is not the one the hill's seed gives");
        fightable.push_back(pairing);
        plans.push_back({ first, second, pairing.Seed });
    }
    // Pairings of the same rounds and draw limit (on one hill, all of them) are fought
    // together, so that the jobs share their rounds.
    std::map<std::pair<uint64_t, int32_t>, std::vector<size_t>> groups;
    // Holds indexes into `fightable`, which also fit `plans`, since the two were filled together.
    for (size_t i = 0; i < fightable.size(); ++i)
        groups[{ fightable[i].Rounds, fightable[i].MaxCycles }].push_back(i);
    for (const auto& [limits, members] : groups) {
        std::vector<TPairingPlan> group;
        for (size_t i : members)
            group.push_back(plans[i]);
        // The scores come back in the order of `group`, so again[g] belongs to members[g].
        // Fighting again can be compared at all because the seed, rounds and cycle limit are those
        // stored with the pairing.
        const std::vector<TPairingScore> again
            = FightPairings(texts, group, limits.first, limits.second, jobs, err);
        for (size_t g = 0; g < members.size(); ++g) {
            const TPairingRow& pairing = fightable[members[g]];
            const TPairingScore& was = pairing.Score;
            if (again[g] == was)
                continue;
            differences.push_back("pairing " + std::to_string(pairing.Id) + " (#"
                + std::to_string(pairing.First) + " against #" + std::to_string(pairing.Second)
                + "): stored " + std::to_string(was.FirstWins) + "-"
                + std::to_string(was.SecondWins) + "-" + std::to_string(was.Draws)
                + " (wins, wins, draws), fought again " + std::to_string(again[g].FirstWins) + "-"
                + std::to_string(again[g].SecondWins) + "-" + std::to_string(again[g].Draws));
        }
    }

    // 3. SQLite's own check of the file.
    const std::string integrity = hill.IntegrityCheck();
    // SQLite's integrity check answers with the single word "ok" when it finds nothing wrong;
    // other text describes the damage and is passed on as it is.
    if (integrity != "ok")
        differences.push_back("integrity check: " + integrity);

    std::string text;
    for (const std::string& difference : differences)
        text += arguments.Words[0] + ": " + difference + "\n";
    text += std::to_string(chosen.size()) + " of " + std::to_string(stored.size())
        + " pairings fought again, " + std::to_string(programs.size())
        + " program texts checked, integrity " + (integrity == "ok" ? "ok" : "damaged") + ": "
        + (differences.empty() ? "no difference"
                               : std::to_string(differences.size())
                    + (differences.size() == 1 ? " difference" : " differences"))
        + "\n";
    // The summary goes to standard error as soon as there is one difference, so a script may watch
    // either the stream or the exit status of 1.
    Write(differences.empty() ? out : err, text);
    return differences.empty() ? 0 : 1;
}

// The list includes the command itself as its first element and is passed whole to ParseArguments,
// together with the options that this command takes. Usage errors leave here as exceptions.
int Run(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err)
{
    if (arguments.empty())
        throw TUsageError("a command is wanted: init, add, show, history, export, verify or serve");
    const std::string& command = arguments.front();
    // Recognised in first place only, before options are parsed, so help and version need no hill
    // file.
    if (command == "--help" || command == "-h") {
        Write(out, HelpText());
        return 0;
    }
    if (command == "--version") {
        Write(out, std::string(Version) + "\n");
        return 0;
    }
    if (command == "init")
        return Init(
            ParseArguments(arguments, { "--size", "--rounds", "--max-cycles", "--seed" }, {}), out);
    if (command == "add")
        return Add(ParseArguments(arguments, { "--jobs", "--shards" }, { "--slurm", "--quiet" }),
            out, err);
    if (command == "try")
        return Try(ParseArguments(arguments, { "--jobs" }, { "--quiet" }), out, err);
    if (command == "show")
        return Show(ParseArguments(arguments, { "--html" }, { "--json" }), out);
    if (command == "history")
        return History(ParseArguments(arguments, {}, { "--json" }), out);
    if (command == "export")
        return Export(ParseArguments(arguments, {}, {}), out);
    if (command == "verify")
        return Verify(ParseArguments(arguments, { "--pairings", "--jobs" }, {}), out, err);
    throw TUsageError("unknown command " + command
        + game::DidYouMean(
            command, { "init", "add", "try", "show", "history", "export", "verify" }));
}

} // namespace

namespace {

// Shared by both ways in, from a path and from bytes, so that a program gets the same hash and
// name handling whichever way it came.
TNewcomer MakeNewcomer(const std::string& path, TReadProgram read)
{
    TNewcomer newcomer;
    newcomer.Text = std::move(read.Program);
    newcomer.Source = std::move(read.Source);
    newcomer.Warnings = std::move(read.Warnings);
    // Taken over the assembled program, not the source, which is why a .tsm and the .prg made from
    // it count as one program. It reads newcomer.Text because read.Program has been moved from by
    // now.
    newcomer.Hash = Sha256Hex(newcomer.Text);
    // Just the last part of the path is stored, so the folders of whoever added the program do not
    // get into the hill; the full path stays in Path for error messages.
    newcomer.FileName = std::filesystem::path(path).filename().string();
    newcomer.Path = path;
    newcomer.Parsed = ParseText(newcomer.Text);
    return newcomer;
}

} // namespace

TNewcomer ReadNewcomer(const std::string& path)
{
    return MakeNewcomer(path, ReadProgramFile(path));
}

// For a program already in memory: fileName serves as its name and as the path in messages, and
// the contents come from `bytes`.
TNewcomer NewcomerFromBytes(const std::string& fileName, std::string bytes)
{
    return MakeNewcomer(fileName, ReadProgramBytes(fileName, std::move(bytes)));
}

// Makes the seed depend on nothing but the hill's seed and the two programs, so Verify can work it
// out again. The order counts: swapping the hashes gives another digest. The spaces keep the parts
// from running into one another.
uint64_t PairingSeed(uint64_t hillSeed, const std::string& firstHash, const std::string& secondHash)
{
    const std::string digest
        = Sha256Hex(std::to_string(hillSeed) + " " + firstHash + " " + secondHash);
    uint64_t seed = 0;
    // Sixteen hex digits are 64 bits, so the value fills a uint64_t exactly and cannot overflow. A
    // digest starting with 00000000000000ff would give 255.
    std::from_chars(digest.data(), digest.data() + 16, seed, 16);
    return seed;
}

// Fights the newcomer against the given residents and returns rows ready for RecordAdd. Nothing is
// written to the hill here, so it can run for long without holding the write lock. An empty list
// of residents gives an empty result.
std::vector<TPairingRow> FightChallenge(const TSettings& settings, const TNewcomer& newcomer,
    const std::vector<TProgramRow>& residents, const TFightPlace& place, std::FILE* progress)
{
    // The newcomer sits at index 0 and the residents follow, so resident i is at i + 1. `files`
    // has the same order, which lets one set of plans serve both ways of fighting.
    std::vector<engine::TProgramText> texts { newcomer.Parsed };
    std::vector<std::string> files { newcomer.Text };
    std::vector<TPairingPlan> plans;
    for (const TProgramRow& resident : residents) {
        texts.push_back(ParseText(resident.Text));
        files.push_back(resident.Text);
        // The resident fights as first and the newcomer as second, and the hashes go into the seed
        // in that same order. Verify recomputes the seed from the stored First and Second, so the
        // two must not be swapped on one side alone.
        plans.push_back(
            { texts.size() - 1, 0, PairingSeed(settings.Seed, resident.Hash, newcomer.Hash) });
    }
    // The Slurm route takes the raw program texts, the local one the parsed programs. Both are
    // expected to answer with one score per plan, in the order of the plans.
    const std::vector<TPairingScore> scores = place.SlurmShards
        ? FightPairingsOnSlurm(files, plans, settings.Rounds, settings.MaxCycles, place.SlurmShards,
            place.HillPath, progress, "nothing was added")
        : FightPairings(texts, plans, settings.Rounds, settings.MaxCycles, place.Jobs, progress);
    std::vector<TPairingRow> pairings;
    for (size_t i = 0; i < residents.size(); ++i) {
        TPairingRow row;
        row.First = residents[i].Id;
        row.Second = 0; // the newcomer, numbered when it is recorded
        row.Seed = plans[i].Seed;
        row.Rounds = settings.Rounds;
        row.MaxCycles = settings.MaxCycles;
        row.Score = scores[i];
        pairings.push_back(row);
    }
    return pairings;
}

// Adds up the records from the pairings and returns the residents from best to lowest, so callers
// take back() as the one to leave. The order comes from RankOrder and the shown rank from
// SharedRanks, so the rank need not equal the position in the list.
std::vector<TStanding> RankedResidents(
    const std::vector<TProgramRow>& residents, const std::vector<TPairingRow>& pairings)
{
    // Maps a program's number to its place in `residents`; the numbers have gaps once programs
    // have left, so they cannot serve as indexes.
    std::map<int64_t, size_t> index;
    for (size_t i = 0; i < residents.size(); ++i)
        index[residents[i].Id] = i;
    std::vector<TRecord> records(residents.size());
    for (const TPairingRow& pairing : pairings) {
        const auto first = index.find(pairing.First), second = index.find(pairing.Second);
        if (first == index.end() || second == index.end())
            continue; // one of them has left: it counts no more
        // One pairing feeds both records in mirror image: a score of 60 first wins, 30 second wins
        // and 10 draws gives the first 60-10-30 in wins, draws and losses, and the second
        // 30-10-60.
        TRecord& a = records[first->second];
        TRecord& b = records[second->second];
        a.Wins += pairing.Score.FirstWins;
        a.Losses += pairing.Score.SecondWins;
        a.Draws += pairing.Score.Draws;
        b.Wins += pairing.Score.SecondWins;
        b.Losses += pairing.Score.FirstWins;
        b.Draws += pairing.Score.Draws;
    }
    const std::vector<size_t> order = RankOrder(records);
    const std::vector<size_t> ranks = SharedRanks(records, order);
    std::vector<TStanding> standings;
    // order[place] is an index into residents and records, while ranks is indexed by place itself;
    // mixing up the two would give programs each other's ranks.
    for (size_t place = 0; place < order.size(); ++place)
        standings.push_back(
            { residents[order[place]], records[order[place]], int64_t(ranks[place]) });
    return standings;
}

// Records an add as one transaction, or returns nothing when residents have come that `pairings`
// does not cover. In that case `unfought` is replaced by those residents, and the caller is to
// fight them, append the pairings and call again, as Add does.
std::optional<TAddOutcome> RecordAdd(THillFile& hill, const TSettings& settings,
    const TNewcomer& newcomer, const std::vector<TPairingRow>& pairings,
    std::vector<TProgramRow>& unfought, const TAddTerms& terms)
{
    // Stands outside the try, so Abandon runs just for a transaction that was begun. From here on
    // the residents cannot change under this add until it commits or gives up.
    hill.BeginWrite();
    try {
        // 1. The residents as they are now, under the write lock: all of them fought?
        if (const auto known = hill.ProgramByHash(newcomer.Hash))
            throw THillError(newcomer.Path + ": already on the hill as #"
                + std::to_string(known->Id) + "; nothing was added");
        std::vector<TProgramRow> residents = hill.Programs(true);
        const size_t before = residents.size();
        // The program to be replaced is taken out first, so it need not have been fought and has
        // no part in the new ranking.
        std::erase_if(residents, [&](const TProgramRow& r) { return r.Id == terms.Replaces; });
        // Becomes 0 when the program to replace was not among the residents, for example because
        // it had left meanwhile; then nothing is marked as replaced.
        const int64_t replaced = residents.size() < before ? terms.Replaces : 0;
        // Pairings made by FightChallenge carry the resident in First, so First alone tells who
        // was fought.
        std::set<int64_t> fought;
        for (const TPairingRow& pairing : pairings)
            fought.insert(pairing.First);
        unfought.clear();
        for (const TProgramRow& resident : residents)
            if (!fought.count(resident.Id))
                unfought.push_back(resident);
        if (!unfought.empty()) {
            // Ends the write before going back, so that other adds are not locked out while the
            // missing battles are fought.
            hill.Rollback();
            return std::nullopt;
        }

        // 2. The newcomer and its pairings with the residents (one that left meanwhile is
        // not recorded: it was no longer on the hill to be challenged).
        TProgramRow row;
        row.Hash = newcomer.Hash;
        row.Text = newcomer.Text;
        row.FileName = newcomer.FileName;
        row.Source = newcomer.Source;
        row.Added = NowIso8601();
        row.OnHill = true;
        // The row gets its number from the insert, and the pairings and the ranking below need it,
        // so this has to come first.
        row.Id = hill.InsertProgram(row);
        // The replaced program leaves in this add, in the same transaction, so the hill is not
        // seen with both or with neither of them.
        if (replaced)
            hill.SetLeft(replaced, row.Id);
        std::set<int64_t> onHill;
        for (const TProgramRow& resident : residents)
            onHill.insert(resident.Id);
        for (TPairingRow pairing : pairings) {
            if (!onHill.count(pairing.First))
                continue;
            pairing.Second = row.Id;
            hill.InsertPairing(pairing);
        }
        StopPointForTests("writing");

        // 3. Rank; while the hill holds more than its size, the lowest leaves, and the rest
        // are ranked again without it.
        residents.push_back(row);
        // Read after the inserts, so the newcomer's own pairings are included. Once is enough: the
        // loop below removes residents, and RankedResidents ignores pairings of those no longer in
        // the list.
        const std::vector<TPairingRow> all = hill.Pairings();
        TAddOutcome outcome;
        outcome.Id = row.Id;
        outcome.Replaced = replaced;
        outcome.Residents = int64_t(residents.size());
        // The arrival rank is taken before anyone leaves. On a full hill of 20 a newcomer that
        // comes last gets rank 21 of 21, if the rank is not shared, and then leaves.
        for (const TStanding& standing : RankedResidents(residents, all))
            if (standing.Program.Id == row.Id)
                outcome.Rank = standing.Rank;
        while (int64_t(residents.size()) > settings.Size) {
            const TProgramRow lowest = RankedResidents(residents, all).back().Program;
            // Marks the program as having left in this add, which is what History looks for. If
            // the newcomer is the lowest, it is marked with its own number.
            hill.SetLeft(lowest.Id, row.Id);
            outcome.Left.push_back(lowest);
            std::erase_if(residents, [&](const TProgramRow& r) { return r.Id == lowest.Id; });
        }
        // Those that outlasted this add grow older by one. Programs that have just left are no
        // longer in the list, and the newcomer starts without the increase.
        for (const TProgramRow& resident : residents)
            if (resident.Id != row.Id)
                hill.AddAge(resident.Id);
        hill.SetArrival(row.Id, outcome.Rank, outcome.Residents);
        // Runs before Commit, so what the caller writes here is stored together with the add or
        // not at all; an exception from it undoes the add as well.
        if (terms.AlsoWrite)
            terms.AlsoWrite(hill, outcome);
        hill.Commit();
        return outcome;
    } catch (...) {
        // Gives up the transaction after a failure at any step above, then lets the same exception
        // go on, so the caller learns the cause.
        hill.Abandon();
        throw;
    }
}

// Turns the exceptions of Run into messages and an exit status through the shared runner, which
// gets the program name for them.
int Main(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err)
{
    return tool::RunCommand("ternox-hill", Run, arguments, out, err);
}

} // namespace ternox::hill
