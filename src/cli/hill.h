#pragma once

#include "runner.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ternox::cli {

// A program's record over a hill or a melee.
struct TStanding {
    std::string Name; // as shown, UTF-8
    uint64_t Wins = 0;
    uint64_t Draws = 0;
    uint64_t Losses = 0;

    uint64_t Score() const { return 3 * Wins + Draws; }
};

// Program indices (0-based, in the order given) from best to worst: by score, then wins,
// then the order given.
std::vector<size_t> Ranking(const std::vector<TStanding>& standings);

// The ranking table: rank, program, score, wins, draws, losses and the score as a per cent
// of the most it could be (3 points for every battle).
std::string RankingTable(const std::vector<TStanding>& standings);

// Every pair of the given programs fights options.Rounds battles; returns the exit code.
int RunHill(const TOptions& options, std::FILE* out, std::FILE* err);

// All the given programs fight in every battle, as the game's tournament; survivors of a
// drawn battle score a draw. Returns the exit code.
int RunMelee(const TOptions& options, std::FILE* out, std::FILE* err);

} // namespace ternox::cli
