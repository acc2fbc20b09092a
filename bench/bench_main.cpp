// The engine's benchmarks, and `ternox-bench signature`, the fixed battles whose digest a
// test pins.
#include "signature.h"
#include "support/random_programs.h"
#include "tool/standard_output.h"

#include <benchmark/benchmark.h>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace ternox;

namespace {

const char* const Replicator
    = "Replicator\nscn\ncmp #1,2\nkll\ncmp #1,0\ncrt -4,2\ntrn 1\njmp -6\n";
const char* const Sitter = "Sitter\njmp 0\n";
// Breeds children that only wander and strike: many machines that mostly move.
const char* const Wanderer
    = "Wanderer\ncrt 2,6\njmp 6\nmov\nmov\ntrn 1\nmov\njmp -4\ntrn 1\njmp -8\n";
// Counts in registers 1 to 3 and never moves: two of them make a sparse arena that does not
// come back to a state it was in within the draw limit.
const char* const Counter = "Counter\nadd 1,1\ncmp #1,0\njmp 2\njmp -3\nadd 2,1\ncmp #2,0\n"
                            "add 3,1\njmp -7\n";

const char* const SampleNames[] = { "beam", "bomber", "breeder", "guard", "hunter", "plague",
    "replicator", "seeker", "sitter", "spinner", "swarm", "wallrunner" };

std::string SamplePath(const char* name)
{
    return std::string(TERNOX_PROGRAMS_DIR) + "/" + name + ".prg";
}

std::unique_ptr<game::TBattle> Battle(std::initializer_list<const char*> programs, uint64_t seed)
{
    auto battle = std::make_unique<game::TBattle>();
    for (const char* text : programs) {
        engine::TMemorySource source(text);
        engine::LoadProgram(*battle, source);
    }
    game::StartGame(*battle, seed);
    return battle;
}

// 100 cycles from the arena as it stands after `warmUp` cycles, without victory tests;
// counts the machine instructions.
void SteadyCycles(benchmark::State& state, std::unique_ptr<game::TBattle> start, int warmUp)
{
    start->ResultAcknowledged = true;
    for (int i = 0; i < warmUp; ++i)
        game::RunCycle(*start);
    auto battle = std::make_unique<game::TBattle>();
    uint64_t instructions = 0;
    for (auto _ : state) {
        state.PauseTiming();
        *battle = *start;
        state.ResumeTiming();
        for (int i = 0; i < 100; ++i)
            game::RunCycle(*battle);
        instructions += battle->Executed - start->Executed;
    }
    state.counters["instructions/s"]
        = benchmark::Counter(double(instructions), benchmark::Counter::kIsRate);
    state.counters["machines"] = double(instructions) / double(state.iterations()) / 100;
}

void Full(benchmark::State& state)
{
    SteadyCycles(state, Battle({ Replicator, Replicator }, 7), 500);
}

void Movers(benchmark::State& state)
{
    SteadyCycles(state, Battle({ Wanderer, Wanderer, Wanderer }, 7), 250);
}

// A whole tournament to its 50000-cycle draw.
void Tournament(benchmark::State& state, std::initializer_list<const char*> programs)
{
    auto loaded = Battle(programs, 0);
    auto battle = std::make_unique<game::TBattle>();
    uint64_t instructions = 0;
    uint64_t seed = 11;
    for (auto _ : state) {
        game::ResetBattle(*battle, *loaded); // as the window starts a tournament: no copy
        game::StartTournament(*battle, seed);
        game::FightTournament(*battle);
        instructions += battle->Executed;
        benchmark::DoNotOptimize(battle->Cycles);
    }
    state.counters["instructions/s"]
        = benchmark::Counter(double(instructions), benchmark::Counter::kIsRate);
}

void Sparse(benchmark::State& state)
{
    Tournament(state, { Sitter, Sitter });
}
void FullTournament(benchmark::State& state)
{
    Tournament(state, { Replicator, Replicator });
}

void SparseCounters(benchmark::State& state)
{
    Tournament(state, { Counter, Counter });
}

// Tournament battles of one scenario, round after round from fixed seeds, for counting host
// instructions as the difference between N and 2N rounds. Each round is a battle (or, for
// "hills", a battle of every pair of samples) to its win or its limit.
struct TRounds {
    int32_t Limit = 3000;
    std::vector<std::vector<std::string>> Battles; // the program files, or texts, of each
    bool Files = true;
};

TRounds Scenario(const std::string& name)
{
    TRounds rounds;
    if (name == "melee") {
        std::vector<std::string> all;
        for (const char* sample : SampleNames)
            all.push_back(SamplePath(sample));
        rounds.Battles.push_back(all);
    } else if (name == "hills") {
        for (size_t a = 0; a < std::size(SampleNames); ++a)
            for (size_t b = a + 1; b < std::size(SampleNames); ++b)
                rounds.Battles.push_back(
                    { SamplePath(SampleNames[a]), SamplePath(SampleNames[b]) });
    } else if (name == "random") {
        tests::TProgramWriter writer(12);
        rounds.Files = false;
        rounds.Battles.emplace_back();
        for (int k = 0; k < 8; ++k)
            rounds.Battles.back().push_back(writer.Program());
    } else if (name == "crowd") {
        // A seeker among a full arena of swarm machines: it never comes back to a state.
        rounds.Battles.push_back({ SamplePath("seeker"), SamplePath("swarm") });
    } else if (name == "counters") {
        rounds.Files = false;
        rounds.Limit = game::DrawCycles;
        rounds.Battles.push_back({ Counter, Counter });
    } else {
        return {};
    }
    return rounds;
}

// TERNOX_BENCH_GROUPING=always or never holds the arena to keeping groups of machines, or
// to keeping none, so that the two ways can be measured against each other and against the
// arena's own choice.
engine::TArena::TGrouping Grouping()
{
    const char* value = std::getenv("TERNOX_BENCH_GROUPING");
    const std::string way = value ? value : "";
    return way == "always" ? engine::TArena::TGrouping::Always
        : way == "never"   ? engine::TArena::TGrouping::Never
                           : engine::TArena::TGrouping::Chosen;
}

// Prints the machine turns taken, and apart from them those that periods found to repeat
// counted without running.
int FightRounds(const std::string& name, long count)
{
    const TRounds rounds = Scenario(name);
    if (rounds.Battles.empty()) {
        std::fprintf(stderr, "no scenario %s\n", name.c_str());
        return 1;
    }
    // The programs are read once; each battle loads its own into the one battle reused, as
    // the runner's hill does.
    std::vector<std::vector<engine::TProgramText>> texts;
    for (const auto& programs : rounds.Battles) {
        texts.emplace_back();
        for (const std::string& program : programs) {
            if (rounds.Files) {
                engine::TFileSource file(program);
                texts.back().push_back(engine::ReadProgram(file));
            } else {
                engine::TMemorySource source(program);
                texts.back().push_back(engine::ReadProgram(source));
            }
        }
    }
    const auto fresh = std::make_unique<game::TBattle>();
    auto battle = std::make_unique<game::TBattle>();
    uint64_t run = 0;
    uint64_t skipped = 0;
    uint64_t cycles = 0;
    for (long round = 0; round < count; ++round) {
        for (const auto& programs : texts) {
            game::ResetBattle(*battle, *fresh);
            for (const engine::TProgramText& text : programs)
                engine::LoadProgram(*battle, text);
            battle->Arena.SetGrouping(Grouping());
            game::StartTournament(*battle, 3 + uint64_t(round));
            game::FightTournament(*battle, rounds.Limit);
            skipped += battle->Repeats.SkippedExecuted();
            run += battle->Executed - battle->Repeats.SkippedExecuted();
            cycles += uint64_t(battle->Cycles);
        }
    }
    std::printf("Rounds: %ld\nCycles: %" PRIu64 "\nInstructions: %" PRIu64 "\nSkipped: %" PRIu64
                "\n",
        count, cycles, run, skipped);
    return 0;
}

// Writes the programs the time scenarios fight (bench/time-table.sh): `count` generated
// programs, gen1.prg .. genN.prg, of every kind the language allows, from `seed`, and the
// benchmarks' own (wanderer, counter, sitter, replicator) under their names.
int WritePrograms(const std::string& folder, long count, uint64_t seed)
{
    const auto write = [&](const std::string& name, const std::string& text) {
        const std::string path = folder + "/" + name + ".prg";
        std::ofstream file(path, std::ios::binary);
        file << text;
        file.close();
        if (!file) {
            std::fprintf(stderr, "ternox-bench: cannot write %s\n", path.c_str());
            return false;
        }
        return true;
    };
    tests::TProgramWriter writer(seed);
    for (long k = 1; k <= count; ++k) {
        if (!write("gen" + std::to_string(k), writer.Program()))
            return 1;
    }
    const bool written = write("wanderer", Wanderer) && write("counter", Counter)
        && write("sitter", Sitter) && write("replicator", Replicator);
    return written ? 0 : 1;
}

void Parse(benchmark::State& state)
{
    std::string text = "Hundred\n";
    for (int i = 0; i < 100; ++i)
        text += i % 2 ? "crt -4,#2\n" : "set #1,$1F\n";
    for (auto _ : state) {
        engine::TMemorySource source(text);
        benchmark::DoNotOptimize(engine::ReadProgram(source));
    }
}

} // namespace

BENCHMARK(Full);
BENCHMARK(Movers);
BENCHMARK(Sparse)->Unit(benchmark::kMillisecond);
BENCHMARK(SparseCounters)->Unit(benchmark::kMillisecond);
BENCHMARK(FullTournament)->Unit(benchmark::kMillisecond);
BENCHMARK(Parse)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "signature") == 0) {
        const bench::TSignature signature = bench::RunSignature();
        std::printf("Battles: %" PRIu64 "\nCycles: %" PRIu64 "\nInstructions: %" PRIu64
                    "\nDigest: %016" PRIx64 "\n",
            signature.Battles, signature.Cycles, signature.Instructions, signature.Digest);
        return tool::CloseStandardOutput("ternox-bench", 0);
    }
    if (argc > 2 && std::strcmp(argv[1], "steady") == 0) {
        // A full arena (or, given "movers", "sparse" or "counters", that battle) for the given
        // number of cycles: for counting host instructions under callgrind, as the difference
        // between two lengths.
        const std::string scenario = argc > 3 ? argv[3] : "full";
        auto battle = scenario == "movers" ? Battle({ Wanderer, Wanderer, Wanderer }, 7)
            : scenario == "sparse"         ? Battle({ Sitter, Sitter }, 7)
            : scenario == "counters"       ? Battle({ Counter, Counter }, 7)
                                           : Battle({ Replicator, Replicator }, 7);
        battle->ResultAcknowledged = true;
        battle->Arena.SetGrouping(Grouping());
        const long cycles = std::atol(argv[2]);
        for (long i = 0; i < cycles; ++i)
            game::RunCycle(*battle);
        std::printf("Cycles: %ld\nInstructions: %" PRIu64 "\n", cycles, battle->Executed);
        return tool::CloseStandardOutput("ternox-bench", 0);
    }
    if (argc > 3 && std::strcmp(argv[1], "rounds") == 0) {
        // Tournament battles of a scenario (melee, hills, random, crowd or counters), the given
        // number of rounds: for counting host instructions as the difference between N and 2N.
        return FightRounds(argv[3], std::atol(argv[2]));
    }
    if (argc > 4 && std::strcmp(argv[1], "programs") == 0) {
        // The time scenarios' programs: FOLDER COUNT SEED.
        const int status
            = WritePrograms(argv[2], std::atol(argv[3]), std::strtoull(argv[4], nullptr, 10));
        return tool::CloseStandardOutput("ternox-bench", status);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return tool::CloseStandardOutput("ternox-bench", 0);
}
