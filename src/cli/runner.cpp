#include "runner.h"

#include "game/battle.h"
#include "game/display_text.h"
#include "json.h"
#include "listing.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <memory>
#include <thread>
#include <unistd.h>

namespace ternox::cli {

namespace {

constexpr const char* Version = "ternox-battle 0.1.0";

// What a round leaves behind: enough to print its line, its JSON object and the totals.
struct TRoundResult {
    uint64_t Seed = 0;
    int Winner = 0;
    bool Draw = false;
    int32_t Cycles = 0;
    uint64_t Executed = 0;
    std::array<int32_t, engine::MaxPrograms + 1> Processes {};
    std::array<int32_t, engine::MaxPrograms + 1> MaxGeneration {};
    std::string Machines; // the --dump array, already in JSON
};

// Writes the machines standing on the arena when the battle is decided, in scan order.
class TDumpWitness final : public game::TBattleWitness {
public:
    explicit TDumpWitness(std::string& out)
        : Out(out)
    {
    }
    void Decided(const game::TBattle& battle) override
    {
        Out = "[";
        bool first = true;
        for (int y = 1; y <= engine::ArenaSize; ++y) {
            for (int x = 1; x <= engine::ArenaSize; ++x) {
                const engine::TCell& cell = battle.Arena(x, y);
                if (cell.Empty)
                    continue;
                if (!first)
                    Out += ',';
                first = false;
                Out += "{\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y)
                    + ",\"owner\":" + std::to_string(cell.Owner)
                    + ",\"dir\":" + std::to_string(cell.Dir) + ",\"ip\":" + std::to_string(cell.IP)
                    + ",\"generation\":" + std::to_string(cell.Generation) + ",\"regs\":[";
                for (int r = 0; r < engine::RegisterCount; ++r) {
                    if (r > 0)
                        Out += ',';
                    Out += std::to_string(cell.Prog.Regs[size_t(r)]);
                }
                Out += "]}";
            }
        }
        Out += ']';
    }

private:
    std::string& Out;
};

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

std::string Pad(std::string text, size_t width, bool right = false)
{
    const size_t shown = game::DisplayWidth(text);
    if (shown >= width)
        return text;
    const std::string blanks(width - shown, ' ');
    return right ? blanks + text : text + blanks;
}

std::string Fixed(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

void Write(std::FILE* out, const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), out);
}

std::string RoundText(uint64_t round, const TRoundResult& result, const game::TBattle& loaded)
{
    std::string line
        = "Round " + std::to_string(round) + " (seed " + std::to_string(result.Seed) + "): ";
    if (result.Draw)
        return line + "draw after " + std::to_string(result.Cycles) + " cycles\n";
    return line + std::to_string(result.Winner) + " "
        + game::DisplayName(loaded.Programs[size_t(result.Winner)].Name.View()) + " wins after "
        + std::to_string(result.Cycles) + " cycles\n";
}

std::string RoundJson(uint64_t round, const TRoundResult& result, int programs, bool dump)
{
    std::string out = "{\"round\":" + std::to_string(round) + ",\"seed\":"
        + std::to_string(result.Seed) + ",\"result\":\"" + (result.Draw ? "draw" : "win")
        + "\",\"winner\":" + std::to_string(result.Draw ? 0 : result.Winner)
        + ",\"cycles\":" + std::to_string(result.Cycles);
    auto array = [&](const char* key, const auto& values) {
        out += std::string(",\"") + key + "\":[";
        for (int k = 1; k <= programs; ++k) {
            if (k > 1)
                out += ',';
            out += std::to_string(values[size_t(k)]);
        }
        out += ']';
    };
    array("processes", result.Processes);
    array("max_generation", result.MaxGeneration);
    if (dump)
        out += ",\"machines\":" + result.Machines;
    return out + "}\n";
}

// One tournament battle between the loaded programs, in a fresh state, from `seed`.
void FightRound(const game::TBattle& loaded, game::TBattle& battle, uint64_t seed,
    int32_t maxCycles, bool dump, TRoundResult& result)
{
    battle = loaded;
    battle.TournamentMode = true;
    battle.IsDraw = false;
    game::StartBattle(battle, seed);
    TDumpWitness witness(result.Machines);
    game::FightTournament(battle, maxCycles, dump ? &witness : nullptr);
    result.Seed = seed;
    result.Draw = battle.IsDraw;
    result.Winner = battle.IsDraw ? 0 : battle.Winner;
    result.Cycles = battle.Cycles;
    result.Executed = battle.Executed;
    result.Processes = battle.Processes;
    for (int k = 1; k <= battle.ProgramCount; ++k)
        result.MaxGeneration[size_t(k)] = battle.Programs[size_t(k)].MaxGeneration;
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
        else if (argument == "--help" || argument == "-h")
            flag(options.Help);
        else if (argument == "--version")
            flag(options.Version);
        else
            throw TUsageError("unknown option " + argument);
    }
    if (options.Help || options.Version)
        return options;
    if (options.List) {
        if (options.Files.empty())
            throw TUsageError("--list wants at least one program file");
    } else if (options.Files.size() < 2 || options.Files.size() > size_t(engine::MaxPrograms)) {
        throw TUsageError(
            "a battle wants 2 to 15 program files, not " + std::to_string(options.Files.size()));
    }
    return options;
}

std::string HelpText()
{
    return "Usage: ternox-battle [OPTION]... PROGRAM.prg PROGRAM.prg...\n"
           "       ternox-battle --list [--json] PROGRAM.prg...\n"
           "Fights tournament battles between 2 to 15 machine programs, as the game's\n"
           "tournament button does, and reports who won.\n"
           "\n"
           "  --rounds N       battles to fight; round r uses seed S + r - 1 (default 1)\n"
           "  --seed S         seed of round 1, 0 to 2^64 - 1 (default: from the clock)\n"
           "  --max-cycles C   a battle still undecided after C cycles is a draw (default 50000)\n"
           "  --jobs J         rounds fought in parallel (default: one per core)\n"
           "  --json           JSON Lines: one object per round, then a summary\n"
           "  --dump           with each round, the machines on the arena at its end\n"
           "  --stats          on stderr: rounds, cycles, machine instructions, time, speed\n"
           "  --list           show how each file reads, line by line, and stop\n"
           "  --help           show this help and stop\n"
           "  --version        show the version and stop\n"
           "\n"
           "Exit status: 0 done, 1 a program file could not be read, 2 a bad command line.\n";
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
    const uint64_t firstSeed = options.Seed
        ? *options.Seed
        : uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::system_clock::now().time_since_epoch())
                       .count());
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
        std::atomic<uint64_t> next { 0 };
        auto work = [&](game::TBattle& battle) {
            for (uint64_t i = next++; i < count; i = next++)
                FightRound(*loaded, battle, firstSeed + first + i, options.MaxCycles, options.Dump,
                    results[size_t(i)]);
        };
        std::vector<std::thread> threads;
        for (unsigned j = 1; j < std::min<uint64_t>(jobs, count); ++j)
            threads.emplace_back(work, std::ref(*battles[j]));
        work(*battles[0]);
        for (std::thread& thread : threads)
            thread.join();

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
            AppendJsonText(summary, game::DisplayName(loaded->Programs[size_t(k)].Name.View()));
        }
        summary += "],\"wins\":[";
        for (int k = 1; k <= programs; ++k) {
            if (k > 1)
                summary += ',';
            summary += std::to_string(wins[size_t(k)]);
        }
        summary += "],\"draws\":" + std::to_string(draws) + "}\n";
    } else {
        summary = "\n" + Pad(" #  Program", 16) + Pad("Wins", 9, true) + Pad("Draws", 9, true)
            + Pad("Losses", 9, true) + Pad("Win %", 9, true) + "\n";
        for (int k = 1; k <= programs; ++k) {
            const uint64_t losses = options.Rounds - wins[size_t(k)] - draws;
            summary += Pad(Pad(std::to_string(k), 2, true) + "  "
                               + game::DisplayName(loaded->Programs[size_t(k)].Name.View()),
                           16)
                + Pad(std::to_string(wins[size_t(k)]), 9, true)
                + Pad(std::to_string(draws), 9, true) + Pad(std::to_string(losses), 9, true)
                + Pad(Fixed(100.0 * double(wins[size_t(k)]) / double(options.Rounds)), 9, true)
                + "\n";
        }
    }
    Write(out, summary);
    std::fflush(out);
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
    }
}

} // namespace ternox::cli
