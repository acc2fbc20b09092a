#pragma once

// A round as the viewer plays it: the arena at a cycle, then what changed each cycle after
// it, computed again from the round's seed for every page asked for, so that a long round
// starts playing at once and the server never holds a whole round.
#include "engine/program.h"

#include <cstdint>
#include <string>

namespace ternox::server {

// The most cycles one page of frames holds.
inline constexpr int32_t MostFrames = 2000;

// One page of round frames between `first` (slot 1) and `second` (slot 2) from `seed`,
// undecided after `maxCycles` a draw, as JSON:
// {"from":C,"arena":[[x,y,owner,dir],...],"frames":[[[x,y,owner,dir],...],...],"end":E}.
// `arena` holds the machines after cycle C (as placed for 0; as the battle left them when it
// ended before C); frames[i] the cells that changed in cycle C + i + 1, an emptied cell with
// owner 0; `end` is null while the round goes on past the page, else
// {"cycle":N,"winner":W,"draw":B}, N the cycle that decided it.
std::string RoundFrames(const engine::TProgramText& first, const engine::TProgramText& second,
    uint64_t seed, int32_t maxCycles, int32_t from, int32_t count);

} // namespace ternox::server
