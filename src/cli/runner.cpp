#include "runner.h"

#include "game/battle.h"
#include "game/display_text.h"
#include "hill.h"
#include "json.h"
#include "listing.h"
#include "output.h"
#include "round.h"
#include "series.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <unistd.h>

namespace ternox::cli {

namespace {

constexpr const char* Version = "ternox-battle " TERNOX_VERSION;

// The name of a file to write; an empty one is refused.
std::string File(const std::string& option, const std::string& text)
{
    if (text.empty())
        throw TUsageError(option + " wants a file name");
    return text;
}

// Opens a file to write, or says which one cannot be written.
std::FILE* OpenToWrite(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        throw TWriteError(path + ": " + std::strerror(errno));
    return file;
}

// Closes a written file, or says it could not be written whole.
void CloseWritten(std::FILE* file, const std::string& path)
{
    const bool failed = std::ferror(file) != 0;
    if (std::fclose(file) != 0 || failed)
        throw TWriteError(path + ": " + std::strerror(errno ? errno : EIO));
}

uint64_t ParseNumber(
    const std::string& option, const std::string& text, uint64_t least, uint64_t most)
{
    uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [rest, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error == std::errc::invalid_argument || rest != end)
        throw TUsageError(option + " wants a number, not '" + text + "'");
    if (error == std::errc::result_out_of_range || value < least || value > most)
        throw TUsageError(option + " must be " + std::to_string(least) + " to "
            + std::to_string(most) + ", not '" + text + "'");
    return value;
}

// A word as a shell reads it back: as it is when it holds only characters no shell treats
// specially, else in single quotes.
std::string ShellWord(const std::string& word)
{
    const bool plain = !word.empty()
        && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                  "abcdefghijklmnopqrstuvwxyz"
                                  "0123456789_-+=.,/:@%")
            == std::string::npos;
    if (plain)
        return word;
    std::string quoted = "'";
    for (const char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

int List(const TOptions& options, std::FILE* out)
{
    std::vector<std::string> listings;
    for (const std::string& file : options.Files) {
        try {
            listings.push_back(FormatListing(ReadListing(file), options.Json));
        } catch (const engine::TInOutError& error) {
            throw engine::TInOutError(file + ": " + error.what());
        }
    }
    for (size_t i = 0; i < listings.size(); ++i) {
        if (i > 0 && !options.Json)
            Write(out, "\n");
        Write(out, listings[i]);
    }
    return 0;
}

} // namespace

TOptions ParseOptions(const std::vector<std::string>& arguments)
{
    TOptions options;
    bool onlyFiles = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string argument = arguments[i];
        if (onlyFiles || argument.size() < 2 || argument[0] != '-') {
            options.Files.push_back(argument);
            continue;
        }
        if (argument == "--") {
            onlyFiles = true;
            continue;
        }
        std::string value;
        bool hasValue = false;
        if (const size_t equals = argument.find('='); equals != std::string::npos) {
            value = argument.substr(equals + 1);
            argument.resize(equals);
            hasValue = true;
        }
        auto take = [&]() {
            if (!hasValue) {
                if (i + 1 >= arguments.size())
                    throw TUsageError(argument + " wants a value");
                value = arguments[++i];
            }
            return value;
        };
        auto flag = [&](bool& target) {
            if (hasValue)
                throw TUsageError(argument + " takes no value");
            target = true;
        };
        if (argument == "--rounds")
            options.Rounds = ParseNumber(argument, take(), 1, UINT64_MAX);
        else if (argument == "--seed")
            options.Seed = ParseNumber(argument, take(), 0, UINT64_MAX);
        else if (argument == "--max-cycles")
            options.MaxCycles = int32_t(ParseNumber(argument, take(), 1, INT32_MAX));
        else if (argument == "--jobs")
            options.Jobs = unsigned(ParseNumber(argument, take(), 1, 256));
        else if (argument == "--json")
            flag(options.Json);
        else if (argument == "--dump")
            flag(options.Dump);
        else if (argument == "--list")
            flag(options.List);
        else if (argument == "--stats")
            flag(options.Stats);
        else if (argument == "--hill")
            flag(options.Hill);
        else if (argument == "--melee")
            flag(options.Melee);
        else if (argument == "--series")
            options.Series = File(argument, take());
        else if (argument == "--chart")
            options.Chart = File(argument, take());
        else if (argument == "--help" || argument == "-h")
            flag(options.Help);
        else if (argument == "--version")
            flag(options.Version);
        else
            throw TUsageError("unknown option " + argument);
    }
    if (options.Help || options.Version)
        return options;
    const bool recorded = !options.Series.empty() || !options.Chart.empty();
    if (int(options.List) + int(options.Hill) + int(options.Melee) > 1)
        throw TUsageError("--list, --hill and --melee exclude each other");
    if (recorded && (options.List || options.Hill || options.Melee || options.Rounds != 1))
        throw TUsageError("--series and --chart record a single battle: one round, no --hill, "
                          "--melee or --list");
    if (options.Hill && options.Dump)
        throw TUsageError("--dump shows the rounds of a battle run or a melee, not of a hill");
    if (options.List) {
        if (options.Files.empty())
            throw TUsageError("--list wants at least one program file");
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

std::string HelpText()
{
    return "Usage: ternox-battle [OPTION]... PROGRAM.prg PROGRAM.prg...\n"
           "       ternox-battle --hill [OPTION]... PROGRAM.prg PROGRAM.prg...\n"
           "       ternox-battle --melee [OPTION]... PROGRAM.prg PROGRAM.prg...\n"
           "       ternox-battle --series FILE.csv --chart FILE.svg [OPTION]... PROGRAM.prg...\n"
           "       ternox-battle --list [--json] PROGRAM.prg...\n"
           "Fights tournament battles between 2 to 15 machine programs, as the game's\n"
           "tournament button does, and reports who won.\n"
           "\n"
           "  --rounds N       battles to fight; round r uses seed S + r - 1 (default 1)\n"
           "  --seed S         seed of round 1, 0 to 2^64 - 1 (default: from the clock)\n"
           "  --max-cycles C   a battle still undecided after C cycles is a draw (default 50000)\n"
           "  --jobs J         rounds fought in parallel (default: one per core)\n"
           "  --json           JSON Lines: one object per round (per pairing in a hill), then a\n"
           "                   summary (default off)\n"
           "  --dump           with each round, the machines on the arena at its end (default "
           "off)\n"
           "  --stats          on stderr: rounds, cycles, machine instructions, time, speed\n"
           "                   (default off)\n"
           "  --hill           every pair of programs fights --rounds battles; a win scores 3,\n"
           "                   a draw 1; prints a ranking (any number of programs, default off)\n"
           "  --melee          all programs in every battle, ranked as a hill; survivors of a\n"
           "                   draw score 1 (default off)\n"
           "  --series FILE    one battle's machines and deepest generation per program after\n"
           "                   each cycle, as CSV (default: none)\n"
           "  --chart FILE     the same as an SVG line chart (default: none)\n"
           "  --list           show how each file reads, line by line, and stop (default off)\n"
           "  --help           show this help and stop\n"
           "  --version        show the version and stop\n"
           "\n"
           "Exit status: 0 done, 1 a program file could not be read or an output file\n"
           "written, 2 a bad command line.\n";
}

int Run(const TOptions& options, std::FILE* out, std::FILE* err)
{
    if (options.Help) {
        Write(out, HelpText());
        return 0;
    }
    if (options.Version) {
        Write(out, std::string(Version) + "\n");
        return 0;
    }
    if (options.List)
        return List(options, out);
    if (options.Hill)
        return RunHill(options, out, err);
    if (options.Melee)
        return RunMelee(options, out, err);

    // Load every file once; each round starts from a copy of this table.
    auto loaded = std::make_unique<game::TBattle>();
    for (const std::string& file : options.Files) {
        try {
            engine::LoadProgram(*loaded, file);
        } catch (const engine::TInOutError& error) {
            throw engine::TInOutError(file + ": " + error.what());
        }
    }
    const int programs = loaded->ProgramCount;
    const uint64_t firstSeed = options.Seed ? *options.Seed : ClockSeed();

    // A recorded battle writes its rows as it goes; the files are opened before it starts.
    std::FILE* series = options.Series.empty() ? nullptr : OpenToWrite(options.Series);
    std::FILE* chart = options.Chart.empty() ? nullptr : OpenToWrite(options.Chart);
    std::unique_ptr<TSeriesRecorder> recorder;
    if (!options.Series.empty() || !options.Chart.empty()) {
        std::vector<std::string> names;
        for (int k = 1; k <= programs; ++k)
            names.push_back(game::DisplayName(loaded->Programs[size_t(k)].Name));
        recorder = std::make_unique<TSeriesRecorder>(series, std::move(names));
    }
    const unsigned jobs
        = options.Jobs ? options.Jobs : std::max(1u, std::thread::hardware_concurrency());
    const bool progress = options.Rounds >= 200 && ::isatty(::fileno(err));
    if (!options.Json)
        Write(out,
            "Seed " + std::to_string(firstSeed) + " (repeat with --seed "
                + std::to_string(firstSeed) + ")\n");

    std::array<uint64_t, engine::MaxPrograms + 1> wins {};
    uint64_t draws = 0;
    uint64_t cycles = 0;
    uint64_t executed = 0;
    const auto started = std::chrono::steady_clock::now();

    // Rounds are fought in batches, by `jobs` threads taking the next round in turn; each
    // batch is printed in round order before the next starts, so memory stays bounded.
    const uint64_t batchSize = 64 * uint64_t(jobs);
    std::vector<TRoundResult> results;
    std::vector<std::unique_ptr<game::TBattle>> battles;
    for (unsigned j = 0; j < jobs; ++j)
        battles.push_back(std::make_unique<game::TBattle>());
    for (uint64_t first = 0; first < options.Rounds; first += batchSize) {
        const uint64_t count = std::min(batchSize, options.Rounds - first);
        results.assign(size_t(count), TRoundResult {});
        ForEachInParallel(count, battles, [&](uint64_t i, game::TBattle& battle) {
            if (recorder)
                FightRecorded(*loaded, battle, firstSeed + first + i, options.MaxCycles,
                    options.Dump, results[size_t(i)], *recorder);
            else
                FightRound(*loaded, battle, firstSeed + first + i, options.MaxCycles, options.Dump,
                    results[size_t(i)]);
        });

        std::string text;
        for (uint64_t i = 0; i < count; ++i) {
            const TRoundResult& result = results[size_t(i)];
            const uint64_t round = first + i + 1;
            text += options.Json ? RoundJson(round, result, programs, options.Dump)
                                 : RoundText(round, result, *loaded);
            if (result.Draw)
                ++draws;
            else
                ++wins[size_t(result.Winner)];
            cycles += uint64_t(result.Cycles);
            executed += result.Executed;
        }
        Write(out, text);
        if (progress) {
            std::fprintf(err, "\r%llu/%llu rounds", (unsigned long long)(first + count),
                (unsigned long long)options.Rounds);
            std::fflush(err);
        }
    }
    if (progress)
        std::fputs("\r\033[K", err);
    const double seconds
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    std::string summary;
    if (options.Json) {
        summary
            = "{\"summary\":true,\"rounds\":" + std::to_string(options.Rounds) + ",\"programs\":[";
        for (int k = 1; k <= programs; ++k) {
            if (k > 1)
                summary += ',';
            AppendJsonText(summary, game::DisplayName(loaded->Programs[size_t(k)].Name));
        }
        summary += "],\"wins\":[";
        for (int k = 1; k <= programs; ++k) {
            if (k > 1)
                summary += ',';
            summary += std::to_string(wins[size_t(k)]);
        }
        summary += "],\"draws\":" + std::to_string(draws) + "}\n";
    } else {
        summary = std::string("\n") + Pad(" #  Program", 16) + Pad("Wins", 9, true)
            + Pad("Draws", 9, true) + Pad("Losses", 9, true) + Pad("Win %", 9, true) + "\n";
        for (int k = 1; k <= programs; ++k) {
            const uint64_t losses = options.Rounds - wins[size_t(k)] - draws;
            summary += Pad(Pad(std::to_string(k), 2, true) + "  "
                               + game::DisplayName(loaded->Programs[size_t(k)].Name),
                           16)
                + Pad(std::to_string(wins[size_t(k)]), 9, true)
                + Pad(std::to_string(draws), 9, true) + Pad(std::to_string(losses), 9, true)
                + Pad(Fixed(100.0 * double(wins[size_t(k)]) / double(options.Rounds)), 9, true)
                + "\n";
        }
    }
    if (!options.Json) {
        // The first round, fought again in the window: its battle 1 is this round 1.
        summary.append("Watch round 1: ternox --seed ").append(std::to_string(firstSeed));
        if (std::any_of(options.Files.begin(), options.Files.end(),
                [](const std::string& file) { return file.size() > 1 && file[0] == '-'; }))
            summary += " --"; // what follows are files, not options
        for (const std::string& file : options.Files)
            summary.append(" ").append(ShellWord(file));
        summary += "\n";
    }
    Write(out, summary);
    std::fflush(out);
    if (series)
        CloseWritten(series, options.Series);
    if (chart) {
        const TRoundResult& last = results.back();
        const std::string title = "Seed " + std::to_string(last.Seed) + ": "
            + (last.Draw ? "draw after " + std::to_string(last.Cycles) + " cycles"
                         : std::to_string(last.Winner) + " "
                        + game::DisplayName(loaded->Programs[size_t(last.Winner)].Name)
                        + " wins after " + std::to_string(last.Cycles) + " cycles");
        Write(chart, ChartSvg(*recorder, *loaded, title));
        CloseWritten(chart, options.Chart);
    }
    if (options.Stats) {
        std::fprintf(err,
            "rounds %llu, cycles %llu, machine instructions %llu, wall time %.3f s, "
            "%.1f million instructions/s\n",
            (unsigned long long)options.Rounds, (unsigned long long)cycles,
            (unsigned long long)executed, seconds,
            seconds > 0 ? double(executed) / seconds / 1e6 : 0.0);
    }
    return 0;
}

int Main(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err)
{
    try {
        return Run(ParseOptions(arguments), out, err);
    } catch (const TUsageError& error) {
        std::fprintf(err, "ternox-battle: %s\nTry 'ternox-battle --help'.\n", error.what());
        return 2;
    } catch (const engine::TInOutError& error) {
        std::fprintf(err, "ternox-battle: %s\n", error.what());
        return 1;
    } catch (const TWriteError& error) {
        std::fprintf(err, "ternox-battle: %s\n", error.what());
        return 1;
    }
}

} // namespace ternox::cli
