// A whole battle: two to four programs cut from the input, seeded from it, fought for a few
// hundred cycles on the engine and on the plain rules side by side, with the game's
// invariants and the engine's own checked and both battles compared after every cycle.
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

    auto battle = std::make_unique<game::TBattle>();
    auto plain = std::make_unique<rules::TState>();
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
    tests::TInvariantWatch watch(*battle);
    for (int cycle = 0; cycle <= 300 && !battle->TournamentOver; ++cycle) {
        if (cycle > 0) {
            watch.Before(*battle);
            game::RunCycle(*battle);
            rules::RunMachines(*plain);
            if (battle->TournamentOver)
                break; // the victory emptied the arena
        }
        std::string fault = watch.After(*battle);
        if (const char* broken = engine::Validate(*battle); fault.empty() && broken)
            fault = broken;
        if (fault.empty())
            fault = tests::Difference(*battle, *plain);
        if (!fault.empty()) {
            std::fprintf(stderr, "cycle %d: %s\n", cycle, fault.c_str());
            std::abort();
        }
    }
    return 0;
}
