#pragma once

// Between the engine and the plain rules: a rules state made from an engine state, and the
// first difference between the two, so that a test or the fuzzer can fight one battle on
// both and compare them after every cycle.
#include "engine/arena.h"
#include "rules/rules.h"

#include <string>

namespace ternox::tests {

inline rules::TCell RulesCell(const engine::TCell& cell)
{
    rules::TCell plain;
    plain.Owner = cell.Owner;
    plain.Dir = cell.Dir;
    plain.Prog = cell.Prog;
    plain.Empty = cell.Empty;
    plain.Acted = cell.Acted;
    plain.IP = cell.IP;
    plain.Generation = cell.Generation;
    return plain;
}

// Takes over the program table, the counts and every cell's whole record.
inline void CopyFrom(rules::TState& plain, const engine::TState& state)
{
    plain.Programs = state.Programs;
    plain.ProgramCount = state.ProgramCount;
    plain.Processes = state.Processes;
    for (int y = 1; y <= rules::ArenaSize; ++y)
        for (int x = 1; x <= rules::ArenaSize; ++x)
            plain.Cell(x, y) = RulesCell(state.Arena(x, y));
    plain.Executed = state.Executed;
}

// What differs between the engine's battle and the plain one: every cell's whole record, the
// counts, the deepest generations and the number of turns; empty when they agree.
inline std::string Difference(const engine::TState& state, const rules::TState& plain)
{
    for (int y = 1; y <= rules::ArenaSize; ++y) {
        for (int x = 1; x <= rules::ArenaSize; ++x) {
            if (!(RulesCell(state.Arena(x, y)) == plain.Cell(x, y)))
                return "cell (" + std::to_string(x) + ", " + std::to_string(y) + ") differs";
        }
    }
    if (state.Processes != plain.Processes)
        return "the machine counts differ";
    if (state.ProgramCount != plain.ProgramCount)
        return "the program counts differ";
    for (int k = 1; k <= state.ProgramCount; ++k) {
        if (state.Programs[size_t(k)].MaxGeneration != plain.Programs[size_t(k)].MaxGeneration)
            return "program " + std::to_string(k) + "'s deepest generation differs";
    }
    if (state.Executed != plain.Executed)
        return "the number of turns differs: " + std::to_string(state.Executed) + " against "
            + std::to_string(plain.Executed);
    return {};
}

} // namespace ternox::tests
