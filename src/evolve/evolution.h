#pragma once

// Breeding: one generation from the one before it (or the first from random programs or the
// starting files), and its scores against the opponents, fought as `ternox-battle --hill`
// fights a pairing. Every draw of the random source is made here, on one thread, in one order,
// so a run depends only on its file: not on the jobs, the cluster or an interruption.
#include "genome.h"
#include "hill/commands.h"
#include "store.h"

#include <cstdio>
#include <string>
#include <vector>

namespace ternox::evolve {

// The name a member's program file gets: "G12.3" for generation 12, slot 3.
std::string MemberName(int64_t generation, int64_t slot);

// A member's code as the engine fights it.
TCode MemberCode(const TMember& member);

// Members' places (0-based) from best to worst: by score, then the fewer slots, then the slot.
std::vector<size_t> RankMembers(const std::vector<TMember>& members);

// The generation after `previous`, or generation 0 when there is none, with its scores.
// `place` says where its battles are fought (here on Jobs threads, or on Slurm).
TGeneration NextGeneration(const TRunSettings& settings, const std::vector<TKeptFile>& opponents,
    const std::vector<TKeptFile>& starters, const TGeneration* previous,
    const hill::TFightPlace& place, std::FILE* progress);

} // namespace ternox::evolve
