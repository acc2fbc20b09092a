// A whole battle: two to four programs cut from the input, seeded from it, fought for a few
// hundred cycles with the game's invariants checked after every cycle.
#include "game/battle.h"
#include "support/invariants.h"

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
    for (int k = 0; k < programs; ++k) {
        // Programs are separated by a NUL line; the last takes what is left.
        const size_t end = k + 1 < programs ? rest.find(std::string_view("\n\0\n", 3)) : rest.npos;
        engine::TMemorySource source(rest.substr(0, end));
        engine::LoadProgram(*battle, source);
        rest = end == rest.npos ? std::string_view() : rest.substr(end + 3);
    }
    game::StartTournament(*battle, seed);
    tests::TInvariantWatch watch(*battle);
    for (int cycle = 0; cycle < 300 && !battle->TournamentOver; ++cycle) {
        watch.Before(*battle);
        game::RunCycle(*battle);
        if (battle->TournamentOver)
            break; // the victory emptied the arena
        if (const std::string fault = watch.After(*battle); !fault.empty()) {
            std::fprintf(stderr, "cycle %d: %s\n", cycle + 1, fault.c_str());
            std::abort();
        }
    }
    return 0;
}
