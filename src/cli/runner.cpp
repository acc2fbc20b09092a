/*
 * Reads the command line of the battle tool, checks it and carries out the run it describes. Main
 * has ParseOptions turn the words into options through one table, which HelpText prints as well,
 * and Run then picks the kind of run. RunBattles handles the plain one: it loads the programs
 * once, opens the output files, fights the rounds in batches and prints them in order, then writes
 * the totals and puts the files in place. A bad command line is reported by throwing TUsageError,
 * and ParseOptions must have passed the options before Run sees them, since the later code relies
 * on the combinations it refuses.
 */
#include "runner.h"

#include "asm/load.h"
#include "batch.h"
#include "game/argument_words.h"
#include "game/battle.h"
#include "game/breakpoints.h"
#include "game/display_text.h"
#include "game/seed.h"
#include "hill.h"
#include "listing.h"
#include "merge.h"
#include "profile_report.h"
#include "report.h"
#include "round.h"
#include "series.h"
#include "tool/json.h"
#include "tool/output.h"
#include "tool/standard_output.h"
#include "trace.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>
#include <tuple>

namespace ternox::cli {

namespace {

// The name of a file to write; an empty one is refused.
std::string File(const std::string& option, const std::string& text)
{
    // The later checks take an empty name to mean that the option was not given, so "--series="
    // would otherwise be dropped without a word.
    if (text.empty())
        throw TUsageError(option + " wants a file name");
    return text;
}

uint64_t ParseNumber(
    const std::string& option, const std::string& text, uint64_t least, uint64_t most)
{
    // The callers cast the result to narrower types and rely on `least` and `most` for it:
    // --max-cycles is capped at INT32_MAX and --jobs at 256, so neither cast loses anything.
    game::TOptionNumber number = game::ReadOptionNumber(option, text, least, most);
    if (!number.Problem.empty())
        throw TUsageError(number.Problem);
    return number.Value;
}

} // namespace

namespace {

// One option of the command line: its name, the name of its value (none for a flag), its
// help (further lines are indented under the first), whether it means anything with --list,
// and what it sets.
struct TOptionRow {
    std::string_view Name;
    // Empty marks a flag. ParseOptions goes by this both to refuse a value and to ask for one.
    std::string_view Value;
    std::string_view Help;
    // When false, ParseOptions refuses the option beside --list, even if the value given equals
    // the default.
    bool WithList;
    // A plain function pointer, so the table can be constexpr; the lambdas in it must capture
    // nothing. `option` is the name as typed, for messages, and `value` is empty for a flag.
    void (*Set)(TOptions& options, const std::string& option, const std::string& value);
    bool Repeatable = false; // each time it is given adds a value
};

// The options, in the order --help shows them.
constexpr TOptionRow OptionTable[] = {
    { "--rounds", "N", "battles to fight; round r uses seed S + r - 1 (default 1)", false,
        [](TOptions& o, const std::string& option, const std::string& value) {
            o.Rounds = ParseNumber(option, value, 1, UINT64_MAX);
        } },
    { "--seed", "S", "seed of round 1, 0 to 2^64 - 1 (default: from the clock)", false,
        [](TOptions& o, const std::string& option, const std::string& value) {
            o.Seed = ParseNumber(option, value, 0, UINT64_MAX);
        } },
    { "--max-cycles", "C",
        "a battle still undecided after C cycles is a draw (default 50000)\n"
        "with --dump, 0 runs no cycle: the arena as placed",
        false,
        [](TOptions& o, const std::string& option, const std::string& value) {
            // 0 is let through here because it is valid with --dump, which may come later on the
            // line. ParseOptions settles it once all words are read.
            o.MaxCycles = int32_t(ParseNumber(option, value, 0, INT32_MAX));
        } },
    { "--jobs", "J", "rounds fought in parallel (default: one per core)", false,
        [](TOptions& o, const std::string& option, const std::string& value) {
            o.Jobs = unsigned(ParseNumber(option, value, 1, 256));
        } },
    { "--json", "",
        "JSON Lines: one object per round (per pairing in a hill), then a\nsummary (default "
        "off)",
        true, [](TOptions& o, const std::string&, const std::string&) { o.Json = true; } },
    { "--dump", "", "with each round, the machines on the arena at its end (default off)", false,
        [](TOptions& o, const std::string&, const std::string&) { o.Dump = true; } },
    { "--stats", "", "on stderr: rounds, cycles, machine instructions, time, speed\n(default off)",
        false, [](TOptions& o, const std::string&, const std::string&) { o.Stats = true; } },
    { "--profile", "",
        "after the run, per program: the turns taken at each slot over all\nrounds, with a bar, "
        "and the moves, kills made and suffered, machines\nmade and crt without room (default "
        "off)",
        false, [](TOptions& o, const std::string&, const std::string&) { o.Profile = true; } },
    { "--hill", "",
        "every pair of programs fights --rounds battles; a win scores 3,\na draw 1; prints a "
        "ranking (any number of programs, default off)",
        false,
        [](TOptions& o, const std::string&, const std::string&) {
            // Has to be tested while the words are read: --gauntlet sets Hill too, so afterwards
            // both options together would look just like --gauntlet alone. Each of the two tests
            // for the other, which covers both orders.
            if (o.Gauntlet)
                throw TUsageError("--hill and --gauntlet exclude each other");
            o.Hill = true;
        } },
    { "--gauntlet", "",
        "the first program fights each of the others --rounds battles, and\nnone of them "
        "another; prints its record against each and its score\n(default off)",
        false,
        [](TOptions& o, const std::string&, const std::string&) {
            if (o.Hill)
                throw TUsageError("--hill and --gauntlet exclude each other");
            // A gauntlet counts as a hill, so each later check on Hill also applies to it and Run
            // sends it to RunHill.
            o.Hill = o.Gauntlet = true;
        } },
    { "--melee", "",
        "all programs in every battle, ranked as a hill; survivors of a\ndraw score 1 (default "
        "off)",
        false, [](TOptions& o, const std::string&, const std::string&) { o.Melee = true; } },
    { "--series", "FILE",
        "one battle's machines and deepest generation per program after\neach cycle, as CSV "
        "(default: none)",
        false,
        [](TOptions& o, const std::string& option, const std::string& value) {
            o.Series = File(option, value);
        } },
    { "--chart", "FILE", "the same as an SVG line chart (default: none)", false,
        [](TOptions& o, const std::string& option, const std::string& value) {
            o.Chart = File(option, value);
        } },
    { "--trace", "FILE",
        "one round's turns as JSON Lines, in the order the rules take them,\nthen the round's "
        "object as --json --dump writes it; a FILE named\n*.txt gets aligned text, a line a "
        "turn (default: none)",
        false,
        [](TOptions& o, const std::string& option, const std::string& value) {
            o.Trace = File(option, value);
        } },
    { "--trace-cell", "X,Y",
        "with --trace: only the machine standing on cell X,Y when the battle\nstarts, followed "
        "as it moves (default: every machine)",
        false,
        [](TOptions& o, const std::string& option, const std::string& value) {
            // Splits at the first comma: "3,14" gives X 3 and Y 14. What follows it is read as one
            // number, and each part must be 1 to 20.
            const size_t comma = value.find(',');
            if (comma == std::string::npos)
                throw TUsageError(option + " wants a cell X,Y, not '" + value + "'");
            o.TraceCell = std::pair { int(ParseNumber(option, value.substr(0, comma), 1, 20)),
                int(ParseNumber(option, value.substr(comma + 1), 1, 20)) };
        } },
    { "--trace-program", "N",
        "with --trace: only the machines of program N, made ones included\n(default: every "
        "machine)",
        false,
        [](TOptions& o, const std::string& option, const std::string& value) {
            // Only the fixed bounds are checked here. Whether there are that many programs is
            // known after all the files have been read from the line.
            o.TraceProgram = int(ParseNumber(option, value, 1, 15));
        } },
    { "--trace-format", "F",
        "with --trace: text or json, whatever the file's name (default: text\nfor a .txt file, "
        "else json)",
        false,
        [](TOptions& o, const std::string& option, const std::string& value) {
            if (value != "text" && value != "json")
                throw TUsageError(option + " wants text or json, not '" + value + "'");
            // Stays unset without the option, which leaves the choice to the file's name in
            // RunBattles; false therefore means that JSON was asked for, not that nothing was.
            o.TraceText = value == "text";
        } },
    { "--break", "P:S",
        "stop the round at the end of the first cycle in which a machine of\nprogram P took a "
        "turn at slot S, and report it with that cycle\n(--dump shows the arena there); "
        "repeatable, one round (default: none)",
        false,
        [](TOptions& o, const std::string& option, const std::string& value) {
            // "2:15" becomes program 2 and slot 15. Each use appends a pair, and ParseOptions
            // later compares the program with the number of files.
            const size_t colon = value.find(':');
            if (colon == std::string::npos)
                throw TUsageError(option + " wants PROGRAM:SLOT, not '" + value + "'");
            o.Breaks.emplace_back(int(ParseNumber(option, value.substr(0, colon), 1, 15)),
                int(ParseNumber(option, value.substr(colon + 1), 1, 100)));
        },
        true },
    { "--shard", "K/N",
        "fight only share K of N of the run (a plain run, --hill or\n--melee; wants --seed) and "
        "write it as JSON Lines for --merge\n(default: the whole run)",
        false,
        [](TOptions& o, const std::string& option, const std::string& value) {
            o.Shard = ParseShard(option, value);
        } },
    { "--merge", "",
        "read the shards of one run, all N of them, and print what the\nwhole run prints, as "
        "text or with --json (default off)",
        false, [](TOptions& o, const std::string&, const std::string&) { o.Merge = true; } },
    { "--quiet", "", "do not print the files' warnings on stderr (default off)", false,
        [](TOptions& o, const std::string&, const std::string&) { o.Quiet = true; } },
    { "--list", "",
        "show how each file reads, line by line, with warnings of what may\nnot read as meant, "
        "and stop (default off)",
        true, [](TOptions& o, const std::string&, const std::string&) { o.List = true; } },
    { "--help", "", "show this help and stop", true,
        [](TOptions& o, const std::string&, const std::string&) { o.Help = true; } },
    { "--version", "", "show the version and stop", true,
        [](TOptions& o, const std::string&, const std::string&) { o.Version = true; } },
};

// Returns a pointer into the static table, or null for an unknown name. Each option has one row,
// so ParseOptions can compare these pointers to find an option given twice.
const TOptionRow* FindOption(std::string_view name)
{
    // -h has no row of its own. Mapped to --help it shares that row, so "-h --help" counts as the
    // same option given twice.
    if (name == "-h")
        name = "--help";
    for (const TOptionRow& row : OptionTable)
        if (row.Name == name)
            return &row;
    return nullptr;
}

} // namespace

// Works in two steps: the loop stores each word, then the checks look at the options together,
// because they may come in any order. The order of the checks decides which message a line with
// several mistakes gets.
TOptions ParseOptions(const std::vector<std::string>& arguments)
{
    TOptions options;
    // Remembers which options were typed. The values alone cannot tell, since "--rounds 1" leaves
    // the same value as the default.
    std::vector<const TOptionRow*> given;
    std::string maxCycles; // as given, for the message that refuses 0
    game::TArgumentReader reader(arguments);
    while (const std::optional<game::TArgumentWord> word = reader.Next()) {
        if (word->Operand) {
            // The order of the files numbers the programs: the first is program 1 for --break,
            // --trace-program and the results.
            options.Files.push_back(word->Name);
            continue;
        }
        const std::string& argument = word->Name;
        const TOptionRow* row = FindOption(argument);
        if (!row) {
            // -h is added by hand because the table does not hold it, so that it can be suggested
            // too.
            std::vector<std::string> names { "-h" };
            for (const TOptionRow& known : OptionTable)
                names.emplace_back(known.Name);
            throw TUsageError("unknown option " + argument + game::DidYouMean(argument, names));
        }
        // Refuses "--json=1", which would otherwise run as if the value had not been there.
        if (row->Value.empty() && word->HasValue)
            throw TUsageError(argument + " takes no value");
        std::string value;
        if (!row->Value.empty()) {
            // Inside this block `given` is the option's value and hides the list of rows with the
            // same name, which the duplicate check below uses again.
            const std::optional<std::string> given = reader.Value(*word);
            if (!given)
                throw TUsageError(argument + " wants a value");
            value = *given;
        }
        // One rule for every option of every executable: given twice, it is a bad command
        // line, for a second value would silently win over the first; only an option that
        // gathers its values (--break) is taken each time.
        if (!row->Repeatable && std::find(given.begin(), given.end(), row) != given.end())
            throw TUsageError(std::string(row->Name) + " is given twice");
        row->Set(options, argument, value);
        given.push_back(row);
        if (row->Name == "--max-cycles")
            maxCycles = value;
    }
    // Returns before the checks on combinations and file counts, so "--help" works without any
    // file. A mistake found in the loop, such as an unknown option, is still refused.
    if (options.Help || options.Version)
        return options;
    const bool recorded = !options.Series.empty() || !options.Chart.empty();
    if (options.Merge) {
        // Goes through the typed rows and not the values, so even an option set to its default is
        // refused.
        for (const TOptionRow* row : given)
            if (row->Name != "--merge" && row->Name != "--json")
                throw TUsageError("--merge takes only --json and the shard files, not "
                    + std::string(row->Name)
                    + (row->Name == "--profile"
                            ? ": shards fought with --profile carry their profile, which the "
                              "merge prints"
                            : ": the run is the one the shards were fought for"));
        if (options.Files.empty())
            throw TUsageError("--merge wants at least one shard file");
        // The remaining checks count program files and would misjudge shard files: a merge of one
        // shard, or of more than 15, is fine.
        return options;
    }
    if (options.Shard) {
        if (!options.Seed)
            throw TUsageError(
                "--shard wants --seed, so that every shard fights its share of the same run");
        // A recorded or traced battle is one round, which a share may not even hold.
        if (options.List || recorded || !options.Trace.empty())
            throw TUsageError("--shard splits a run, a --hill or a --melee, not --list, "
                              "--series, --chart or --trace");
    }
    // Adds the flags as 0 or 1, so a sum above 1 means that at least two were given. A gauntlet is
    // counted through Hill.
    if (int(options.List) + int(options.Hill) + int(options.Melee) > 1)
        throw TUsageError("--list, --hill and --melee exclude each other");
    // RunBattles shares one recorder among all its rounds, so this limit to one round is what
    // keeps battles from mixing in it. An explicit "--rounds 1" passes.
    if (recorded && (options.List || options.Hill || options.Melee || options.Rounds != 1))
        throw TUsageError("--series and --chart record a single battle: one round, no --hill, "
                          "--melee or --list");
    if ((options.TraceCell || options.TraceProgram) && options.Trace.empty())
        throw TUsageError(
            "--trace-cell and --trace-program choose what --trace writes: give --trace");
    if (options.TraceText && options.Trace.empty())
        throw TUsageError("--trace-format chooses how --trace writes: give --trace");
    if (!options.Breaks.empty()
        && (options.List || options.Hill || options.Melee || options.Rounds != 1 || options.Shard))
        throw TUsageError(
            "--break stops a single battle: one round, no --hill, --melee, --list or --shard");
    // With two files, "--break 3:7" is refused here, although 3 lies within the bounds its parser
    // allows.
    for (const auto& [program, slot] : options.Breaks)
        if (program > int(options.Files.size()))
            throw TUsageError("--break " + std::to_string(program) + ":" + std::to_string(slot)
                + ": there are only " + std::to_string(options.Files.size()) + " programs");
    if (options.TraceCell && options.TraceProgram)
        throw TUsageError("--trace-cell and --trace-program exclude each other");
    if (!options.Trace.empty()
        && (options.List || options.Hill || options.Melee || options.Rounds != 1 || recorded))
        throw TUsageError("--trace records a single battle: one round, no --hill, --melee, "
                          "--list, --series or --chart");
    // Without --trace-program this compares no program with the number of files and lets the line
    // pass; the option's own bounds only go up to 15.
    if (options.TraceProgram > int(options.Files.size()))
        throw TUsageError("--trace-program " + std::to_string(options.TraceProgram)
            + ": there are only " + std::to_string(options.Files.size()) + " programs");
    if (options.Hill && options.Dump)
        throw TUsageError("--dump shows the rounds of a battle run or a melee, not of a hill");
    if (options.List) {
        // With "--list --json --rounds 1" the first two rows pass and --rounds is refused by name,
        // though 1 is its default.
        for (const TOptionRow* row : given)
            if (!row->WithList)
                throw TUsageError(std::string(row->Name) + " means nothing with --list");
    }
    // No cycle at all only makes sense where the arena as placed is shown.
    if (!options.List && options.MaxCycles == 0 && !options.Dump)
        throw TUsageError(
            "--max-cycles must be 1 to " + std::to_string(INT32_MAX) + ", not '" + maxCycles + "'");
    // The gauntlet is asked about before the hill because it has Hill set as well and would get
    // the wrong message. Hills have no upper limit, as each battle holds just two of the programs;
    // a melee puts all in one arena and falls to the last case with the plain run.
    if (options.List) {
        if (options.Files.empty())
            throw TUsageError("--list wants at least one program file");
    } else if (options.Gauntlet) {
        if (options.Files.size() < 2)
            throw TUsageError("a gauntlet wants a program and at least one opponent");
    } else if (options.Hill) {
        if (options.Files.size() < 2)
            throw TUsageError("a hill wants at least 2 program files, not "
                + std::to_string(options.Files.size()));
    } else if (options.Files.size() < 2 || options.Files.size() > size_t(engine::MaxPrograms)) {
        throw TUsageError(
            "a battle wants 2 to 15 program files, not " + std::to_string(options.Files.size()));
    }
    return options;
}

// The option part is built from OptionTable, so a new row shows up here by itself; the usage lines
// and the exit statuses are fixed text to be kept in step by hand.
std::string HelpText()
{
    std::string text
        = "Usage: ternox-battle [OPTION]... PROGRAM.prg PROGRAM.prg...\n"
          "       ternox-battle --hill [OPTION]... PROGRAM.prg PROGRAM.prg...\n"
          "       ternox-battle --gauntlet [OPTION]... PROGRAM.prg OPPONENT.prg...\n"
          "       ternox-battle --melee [OPTION]... PROGRAM.prg PROGRAM.prg...\n"
          "       ternox-battle --series FILE.csv --chart FILE.svg [OPTION]... PROGRAM.prg...\n"
          "       ternox-battle --list [--json] PROGRAM.prg...\n"
          "       ternox-battle --shard K/N --seed S [OPTION]... PROGRAM.prg PROGRAM.prg...\n"
          "       ternox-battle --merge [--json] SHARD.jsonl...\n"
          "Fights tournament battles between 2 to 15 machine programs, as the game's\n"
          "tournament button does, and reports who won.\n"
          "\n"
          "An option's value follows it after '=' or as the next word: --rounds=10 or\n"
          "--rounds 10.\n"
          "\n";
    // Together with the two leading spaces the help text starts after 19 characters.
    // "--max-cycles=C" has 14 and is padded to 17; "--trace-cell=X,Y" has 16, and as 16 + 1
    // reaches 17 it gets its own line.
    constexpr size_t NameColumn = 17; // the help text starts after it
    for (const TOptionRow& row : OptionTable) {
        std::string name(row.Name);
        if (!row.Value.empty()) {
            name += '=';
            name += row.Value;
        }
        text += "  ";
        // A name too wide for its column stands on a line of its own, as GNU tools print it.
        if (name.size() + 1 >= NameColumn)
            text += name + '\n' + std::string(2 + NameColumn, ' ');
        else
            text += tool::Pad(name, NameColumn);
        // Copied character by character so that each line break within a row's help is followed by
        // the 19 spaces that bring the next line under the first.
        for (char c : row.Help) {
            text += c;
            if (c == '\n')
                text.append(2 + NameColumn, ' ');
        }
        text += '\n';
    }
    text += "\n"
            "A PROGRAM is a program file (.prg) or a source (.tsm), which is assembled\n"
            "as ternox-asm would. Each file's warnings are printed on stderr once.\n"
            "\n"
            "Exit status: 0 done, 1 a program file could not be read, a source assembled,\n"
            "an output file written or shards merged, 2 a bad command line.\n";
    return text;
}

namespace {

// The plain run: --rounds battles between all the files, as the game's tournament fights
// them, a line or a JSON object per round and the totals per program.
int RunBattles(const TOptions& options, std::FILE* out, std::FILE* err)
{
    // 1. Load every file once; each round starts afresh from this table.
    auto loaded = std::make_unique<game::TBattle>();
    std::vector<TSourceLines> lines; // for the profile
    // Without a stream for warnings, --quiet silences them. A source that does not assemble leaves
    // this function by an exception, which Main turns into messages and status 1.
    LoadProgramFiles(*loaded, options.Files, options.Quiet ? nullptr : err, &lines);
    const int programs = loaded->ProgramCount;
    std::vector<std::string> names;
    // Shifts the numbering by one: names[0] belongs to program 1.
    for (int k = 1; k <= programs; ++k)
        names.push_back(game::DisplayName(loaded->Programs[size_t(k)].Name));
    // Asked for once, since each round's seed is counted from it. The seed printed at the start is
    // thus enough to repeat the run, even when none was given.
    const uint64_t firstSeed = game::TSeedSource(options.Seed).First();
    // A shard fights rounds First + 1 to End and writes them as JSON Lines for a merge.
    const TShardRange range = options.Shard ? ShardRange(options.Rounds, *options.Shard)
                                            : TShardRange { 0, options.Rounds };

    // 2. A recorded battle writes its rows as it goes, a traced one its turns; their files
    // are started before it starts and replace the old ones only when the run is complete.
    tool::TOutputFiles files;
    // A null file means that the option was not given; with --chart alone the recorder below is
    // made with a null CSV file.
    std::FILE* csv = options.Series.empty() ? nullptr : files.Open(options.Series);
    std::FILE* chart = options.Chart.empty() ? nullptr : files.Open(options.Chart);
    std::unique_ptr<TSeriesRecorder> recorder;
    if (!options.Series.empty() || !options.Chart.empty())
        recorder = std::make_unique<TSeriesRecorder>(csv, names);
    std::FILE* trace = nullptr;
    std::unique_ptr<TTraceObserver> tracer;
    if (!options.Trace.empty()) {
        TTraceChoice choice;
        if (options.TraceCell) {
            choice.Kind = TTraceChoice::TKind::Cell;
            std::tie(choice.X, choice.Y) = *options.TraceCell;
            // Places a second battle from the same seed, only to see whether a machine will stand
            // on the cell. `loaded` itself must stay untouched, as each round is reset from it.
            // The test comes before the trace file is opened, so a refused cell leaves no file
            // begun.
            auto placed = std::make_unique<game::TBattle>();
            game::ResetBattle(*placed, *loaded);
            game::StartTournament(*placed, firstSeed);
            if (placed->Arena.Empty(choice.X, choice.Y))
                throw TUsageError("--trace-cell " + std::to_string(choice.X) + ","
                    + std::to_string(choice.Y)
                    + ": no machine stands there when the battle starts");
        } else if (options.TraceProgram) {
            choice.Kind = TTraceChoice::TKind::Program;
            choice.Program = options.TraceProgram;
        }
        // An explicit --trace-format wins; otherwise the last four characters decide. "a.txt"
        // gives text, while a file named just ".txt" is not longer than 4 and gives JSON, as does
        // "a.TXT".
        choice.Text = options.TraceText.value_or(options.Trace.size() > 4
            && options.Trace.compare(options.Trace.size() - 4, 4, ".txt") == 0);
        trace = files.Open(options.Trace);
        tracer = std::make_unique<TTraceObserver>(trace, choice);
    }
    // A round with breakpoints stops at the first one reached.
    game::TBreakpoints breakpoints;
    // Toggle would switch a breakpoint off again if the same pair were given twice, so one that is
    // already set is passed over.
    for (const auto& [program, slot] : options.Breaks)
        if (!breakpoints.Has(program, slot))
            breakpoints.Toggle(program, slot);
    std::optional<game::TBreakObserver> breaker;
    if (!options.Breaks.empty())
        breaker.emplace(breakpoints);
    // A shard starts with its header instead of the seed line. A plain --json run prints nothing
    // here, so its first line is a round's object.
    if (options.Shard)
        tool::Write(out,
            ShardHeaderLine(
                ShardHeaderOf(TShardedRun::Plain, options, names, options.Rounds, *options.Shard)));
    else if (!options.Json)
        tool::Write(out, SeedLine(firstSeed));

    // 3. The rounds, printed batch by batch in round order.
    std::array<uint64_t, engine::MaxPrograms + 1> wins {};
    uint64_t draws = 0;
    // Kept for the trace and the chart, which are written after the rounds. Both are limited to
    // one round, so this is the battle they recorded.
    TRoundResult last;
    auto profile = std::make_unique<game::TProfile>(); // the rounds' turns, added in order
    TBatchRunner runner(options, err);
    // Run takes two callbacks: the first fights one task in the battle it is handed, the second
    // prints and adds up a finished batch. Whatever changes the totals belongs in the second,
    // since rounds may be fought in parallel.
    runner.Run(
        range.First, range.End,
        [&](uint64_t task, game::TBattle& battle, TRoundResult& result) {
            // A profile for each round keeps parallel rounds from counting into the same one; the
            // batch callback adds them up.
            if (options.Profile)
                result.Profile = std::make_shared<game::TProfile>();
            // The list is new for each round, but the recorder, tracer and breaker are shared by
            // all tasks. That holds only because ParseOptions refuses more than one round with any
            // of them.
            TObserverList observers;
            observers.Add(recorder.get());
            observers.Add(tracer.get());
            observers.Add(breaker ? &*breaker : nullptr);
            // Task 0 is round 1, so with seed 7 round 3 is task 2 and uses seed 9. The sum is
            // unsigned and wraps: after 2^64 - 1 comes 0. A traced round also needs its machines
            // collected, because the trace ends with the arena whether or not --dump was given.
            FightRound(*loaded, battle, firstSeed + task, options.MaxCycles, options.Dump || tracer,
                result, observers.Told());
            // A breakpoint reached in the cycle that decided the battle leaves it decided.
            if (breaker && breakpoints.Hit().Reached && !result.Draw && result.Winner == 0)
                result.Break = breakpoints.Hit().Reason;
        },
        [&](uint64_t first, const std::vector<TRoundResult>& results) {
            std::string text;
            for (size_t i = 0; i < results.size(); ++i) {
                const TRoundResult& result = results[i];
                // `first` counts tasks from 0 and rounds count from 1: in a batch with first 10,
                // the result at i = 2 is round 13.
                const uint64_t round = first + i + 1;
                text += options.Shard ? ShardRoundLine(round, result, programs, options.Dump)
                    : options.Json    ? RoundJson(round, result, programs, options.Dump)
                                      : RoundText(round, result, *loaded, options.Dump);
                // A round stopped at a breakpoint is no draw and has winner 0, so it is counted in
                // wins[0], which belongs to no program.
                if (result.Draw)
                    ++draws;
                else
                    ++wins[size_t(result.Winner)];
                if (result.Profile)
                    profile->Add(*result.Profile);
            }
            // Each batch overwrites it, so the last round of the last batch remains. back()
            // requires a batch with at least one result.
            last = results.back();
            tool::Write(out, text);
        });

    // 4. The totals, or the end of a shard, which carries its share's profile to the merge.
    std::vector<TProfiledProgram> profiled;
    if (options.Profile)
        profiled = ProfiledPrograms(*loaded, *profile, lines);
    // Takes the round count of the whole run, while RunEnding below is also given the number of
    // rounds in this share.
    std::string summary = RunSummary(options.Json, options.Rounds, firstSeed, names, wins, draws);
    // Left out with --json, where a line of plain text would break the JSON Lines.
    if (!options.Json)
        summary += WatchLine(options.GameCommand, firstSeed, options.Files);
    tool::Write(out, RunEnding(options, range.End - range.First, summary, profiled));
    tool::Flush(out);

    // 5. The files, all replaced once standard output has everything.
    if (trace)
        tool::WriteFile(trace,
            tracer->Text() ? RoundText(1, last, *loaded, true)
                           : RoundJson(1, last, programs, true));
    if (chart) {
        // The title follows the wording of the round's text line, but without the round number, as
        // a chart shows a single battle.
        const std::string title = "Seed " + std::to_string(last.Seed) + ": "
            + (last.Draw ? "draw after " + std::to_string(last.Cycles) + " cycles"
                         : std::to_string(last.Winner) + " "
                        + game::DisplayName(loaded->Programs[size_t(last.Winner)].Name)
                        + " wins after " + std::to_string(last.Cycles) + " cycles");
        tool::WriteFile(chart, ChartSvg(*recorder, *loaded, title));
    }
    // Must stay after the last write to the files: an exception thrown on the way here skips it,
    // and the old files remain.
    files.Commit();
    return runner.ReportStats();
}

} // namespace

// Returns the exit status. The order matters: --help and --version come first because ParseOptions
// skipped the checks for them, so nothing else in the options can be relied on.
int Run(const TOptions& options, std::FILE* out, std::FILE* err)
{
    if (options.Help) {
        tool::Write(out, HelpText());
        return 0;
    }
    if (options.Version) {
        tool::Write(out, RunnerVersion() + "\n");
        return 0;
    }
    if (options.List)
        return ListPrograms(options.Files, options.Json, out, err);
    // Keeps an output from landing on a program file it is read from, before anything is opened. A
    // merge has no such outputs, since ParseOptions refuses those options beside --merge. Names of
    // outputs not asked for are passed as empty strings.
    if (!options.Merge)
        tool::RefuseSameFiles(options.Files, { options.Series, options.Chart, options.Trace });
    if (options.Merge)
        return RunMerge(options, out);
    // Gauntlets go this way too, as --gauntlet also sets Hill.
    if (options.Hill)
        return RunHill(options, out, err);
    if (options.Melee)
        return RunMelee(options, out, err);
    return RunBattles(options, out, err);
}

int Main(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err,
    const std::string& gameCommand)
{
    // The parameters hide the outer `out` and `err`, so the command writes to the streams
    // RunCommand passes it.
    auto command = [&](const std::vector<std::string>& words, std::FILE* out, std::FILE* err) {
        // Stands outside the try block: a TUsageError is not handled here but goes on to
        // RunCommand.
        TOptions options = ParseOptions(words);
        options.GameCommand = gameCommand;
        // Assembly errors are caught this far in because the handler needs options.Quiet, which
        // exists only once the line has been parsed.
        try {
            return Run(options, out, err);
        } catch (const assembler::TAssemblyError& error) {
            // A source that does not assemble: its errors, and its warnings unless --quiet.
            for (const assembler::TDiagnostic& diagnostic : error.Diagnostics())
                if (diagnostic.Kind == assembler::TDiagnostic::TKind::Error || !options.Quiet) {
                    const std::string text = assembler::FormatDiagnostic(error.Path(), diagnostic);
                    std::fwrite(text.data(), 1, text.size(), err);
                }
            // Matches the status 1 that the help text gives for a source that could not be
            // assembled.
            return 1;
        }
    };
    return tool::RunCommand("ternox-battle", command, arguments, out, err);
}

} // namespace ternox::cli
