// A whole battle: two to four programs cut from the input, seeded from it, fought for a few
// hundred cycles on the engine and on the plain rules side by side. After every cycle the
// engine checks itself (Validate, in this build), and one pass over both arenas checks the
// game's invariants (every machine of a loaded program and facing one of the four ways, the
// counts as the arena holds them, no more turns than machines that stood when the cycle
// began) and compares each machine's place, owner, direction, IP, generation and registers,
// the counts and the turns with the plain rules' (battle_checks.cpp). At the end the whole
// records are compared, the code of every cell included, and the program table with the one
// loaded; on a mismatch the whole records say what differs. The states are made once and
// reset for each input.
#include "battle_checks.h"
#include "game/battle.h"
#include "rules/rules.h"
#include "support/invariants.h"
#include "support/rules_bridge.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

using namespace ternox;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 9)
        return 0;
    const int programs = 2 + data[0] % 3;
    uint64_t seed = 0;
    std::memcpy(&seed, data + 1, sizeof seed);
    std::string_view rest(reinterpret_cast<const char*>(data + 9), size - 9);

    static const auto fresh = std::make_unique<game::TBattle>();
    static const auto battle = std::make_unique<game::TBattle>();
    static const auto plain = std::make_unique<rules::TState>();
    static const auto emptyPlain = std::make_unique<rules::TState>();
    game::ResetBattle(*battle, *fresh);
    *plain = *emptyPlain;
    for (int k = 0; k < programs; ++k) {
        // Programs are separated by a NUL line; the last takes what is left.
        const size_t end = k + 1 < programs ? rest.find(std::string_view("\n\0\n", 3)) : rest.npos;
        engine::TMemorySource source(rest.substr(0, end));
        const engine::TProgramText text = engine::ReadProgram(source);
        engine::LoadProgram(*battle, text);
        rules::LoadProgram(*plain, text);
        rest = end == rest.npos ? std::string_view() : rest.substr(end + 3);
    }
    game::StartTournament(*battle, seed);
    engine::TSplitMix64 draws(seed);
    rules::SeedArena(*plain, draws);
    const tests::TInvariantWatch watch(*battle);
    // Cycle 0 checks the seeded arenas.
    int machines = 0;
    uint64_t executed = 0;
    int cycle = 0;
    for (;;) {
        if (const std::string fault = fuzz::CheckCycle(*battle, *plain, executed, machines);
            !fault.empty()) {
            std::fprintf(stderr, "cycle %d: %s; %s\n", cycle, fault.c_str(),
                tests::Difference(*battle, *plain).c_str());
            std::abort();
        }
        if (cycle == 300)
            break;
        ++cycle;
        executed = battle->Executed;
        game::RunCycle(*battle);
        rules::RunMachines(*plain);
        if (battle->TournamentOver) {
            // The victory emptied the engine's arena and kept the records: the end compares
            // them with the plain rules' emptied the same way.
            rules::EmptyAllCells(*plain);
            break;
        }
    }
    std::string fault = watch.ProgramTableChange(*battle);
    if (fault.empty() && !fuzz::SameBattle(*battle, *plain))
        fault = "the battles differ: " + tests::Difference(*battle, *plain);
    if (!fault.empty()) {
        std::fprintf(stderr, "at the end, cycle %d: %s\n", cycle, fault.c_str());
        std::abort();
    }
    return 0;
}
