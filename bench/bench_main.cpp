// The engine's benchmarks, and `ternox-bench signature`, the fixed battles whose digest a
// test pins.
#include "cli/standard_output.h"
#include "signature.h"

#include <benchmark/benchmark.h>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

using namespace ternox;

namespace {

const char* const Replicator
    = "Replicator\nscn\ncmp #1,2\nkll\ncmp #1,0\ncrt -4,2\ntrn 1\njmp -6\n";
const char* const Sitter = "Sitter\njmp 0\n";
// Breeds children that only wander and strike: many machines that mostly move.
const char* const Wanderer
    = "Wanderer\ncrt 2,6\njmp 6\nmov\nmov\ntrn 1\nmov\njmp -4\ntrn 1\njmp -8\n";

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
BENCHMARK(FullTournament)->Unit(benchmark::kMillisecond);
BENCHMARK(Parse)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "signature") == 0) {
        const bench::TSignature signature = bench::RunSignature();
        std::printf("Battles: %" PRIu64 "\nCycles: %" PRIu64 "\nInstructions: %" PRIu64
                    "\nDigest: %016" PRIx64 "\n",
            signature.Battles, signature.Cycles, signature.Instructions, signature.Digest);
        return cli::CloseStandardOutput("ternox-bench", 0);
    }
    if (argc > 2 && std::strcmp(argv[1], "steady") == 0) {
        // A full arena (or, given "movers" or "sparse", that battle) for the given number of
        // cycles: for counting host instructions under callgrind, as the difference between
        // two lengths.
        const std::string scenario = argc > 3 ? argv[3] : "full";
        auto battle = scenario == "movers" ? Battle({ Wanderer, Wanderer, Wanderer }, 7)
            : scenario == "sparse"         ? Battle({ Sitter, Sitter }, 7)
                                           : Battle({ Replicator, Replicator }, 7);
        battle->ResultAcknowledged = true;
        const long cycles = std::atol(argv[2]);
        for (long i = 0; i < cycles; ++i)
            game::RunCycle(*battle);
        std::printf("Cycles: %ld\nInstructions: %" PRIu64 "\n", cycles, battle->Executed);
        return cli::CloseStandardOutput("ternox-bench", 0);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return cli::CloseStandardOutput("ternox-bench", 0);
}
