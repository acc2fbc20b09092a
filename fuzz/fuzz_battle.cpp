// A whole battle: two to four programs cut from the input, seeded from it, fought for a few
// hundred cycles on the engine and on the plain rules side by side, with the game's
// invariants and the engine's own checked after every cycle. After every cycle each
// machine's place, owner, direction, IP, generation and registers are compared with the
// plain rules' (and the counts and turns); the whole records, the code of every machine
// included, are compared at the end and on a mismatch. The states are made once and reset
// for each input.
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

namespace {

// The first machine whose visible state differs between the two battles, or "".
std::string QuickDifference(const engine::TState& state, const rules::TState& plain)
{
    if (state.Processes != plain.Processes || state.Executed != plain.Executed)
        return "the counts differ";
    for (int y = 1; y <= rules::ArenaSize; ++y) {
        for (int x = 1; x <= rules::ArenaSize; ++x) {
            const rules::TCell& cell = plain.Cell(x, y);
            if (state.Arena.Empty(x, y) != bool(cell.Empty))
                return "cell (" + std::to_string(x) + ", " + std::to_string(y) + ") differs";
            if (cell.Empty)
                continue;
            const engine::TMachine machine = state.Arena.Machine(x, y);
            if (machine.Owner != cell.Owner || machine.Dir != cell.Dir || machine.IP() != cell.IP
                || machine.Generation != cell.Generation || machine.Regs != cell.Prog.Regs)
                return "cell (" + std::to_string(x) + ", " + std::to_string(y) + ") differs";
        }
    }
    return {};
}

} // namespace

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
    tests::TInvariantWatch watch(*battle);
    int cycle = 0;
    for (; cycle <= 300 && !battle->TournamentOver; ++cycle) {
        if (cycle > 0) {
            watch.Before(*battle);
            game::RunCycle(*battle);
            rules::RunMachines(*plain);
            if (battle->TournamentOver)
                return 0; // the victory emptied the arena
        }
        // The engine checks itself (Validate) at the end of every cycle in this build.
        std::string fault = watch.After(*battle, false);
        if (fault.empty() && !QuickDifference(*battle, *plain).empty())
            fault = tests::Difference(*battle, *plain) + " (" + QuickDifference(*battle, *plain)
                + ")";
        if (!fault.empty()) {
            std::fprintf(stderr, "cycle %d: %s\n", cycle, fault.c_str());
            std::abort();
        }
    }
    std::string fault = watch.After(*battle);
    if (fault.empty())
        fault = tests::Difference(*battle, *plain);
    if (!fault.empty()) {
        std::fprintf(stderr, "at the end, cycle %d: %s\n", cycle - 1, fault.c_str());
        std::abort();
    }
    return 0;
}
