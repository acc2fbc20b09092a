#pragma once

// An add's battles fought on a Slurm cluster instead of in this process.
#include "runner_link.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace ternox::hill {

// Fights every planned pairing on Slurm, as FightPairings fights it here: an array job of
// `shards` tasks, task K fighting share K of every pairing (ternox-battle --shard K/N), then a
// merge job that starts when every task has succeeded (afterok) and merges each pairing's
// shards. Waits for the merge and returns the scores. The programs' files and the shards go to
// a new folder beside `hillPath`, which the nodes must see; it is removed once the scores are
// in, and kept, named in the error, when a task or the merge failed; the error then ends with
// `undone`, what the caller leaves undone ("nothing was added").
std::vector<TPairingScore> FightPairingsOnSlurm(const std::vector<std::string>& programFiles,
    const std::vector<TPairingPlan>& plans, uint64_t rounds, int32_t maxCycles, uint64_t shards,
    const std::string& hillPath, std::FILE* progress, const std::string& undone);

} // namespace ternox::hill
