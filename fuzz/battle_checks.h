#pragma once

// The battle target's checks, which run after every cycle. They are compiled without the
// sanitizers and without coverage (fuzz/CMakeLists.txt): they only read both battles, and
// instrumented they cost more than the cycle they check.
#include "engine/arena.h"
#include "rules/rules.h"

#include <cstdint>
#include <string>

namespace ternox::fuzz {

// The check after a cycle, in one pass over the cells: the game's invariants (every machine of
// a loaded program and facing one of the four ways, the counts as the arena holds them, no
// more turns than machines that stood when the cycle began) and each machine's place, owner,
// direction, IP, generation and registers, the counts and the turns against the plain rules.
// The first fault, or "". `machines` is what stood when the cycle began and becomes what
// stands now.
std::string CheckCycle(const engine::TState& state, const rules::TState& plain,
    uint64_t executedBefore, int& machines);

// Whether both battles are the same in full: every cell's whole record, code included, the
// counts, the deepest generations and the turns taken; tests::Difference says what differs.
bool SameBattle(const engine::TState& state, const rules::TState& plain);

} // namespace ternox::fuzz
