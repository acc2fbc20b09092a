#pragma once

#include "hill.h"
#include "round.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ternox::cli {

// What a run prints around its rounds, shared by a run on one machine and the merge of its
// shards so that both print the same bytes. Names are as shown, UTF-8, in the order given.

// The first line of a plain run and of a melee: "Seed 7 (repeat with --seed 7)".
std::string SeedLine(uint64_t seed);

// The totals of a plain run: a table or, with `json`, the summary object. `wins` is indexed
// by program number, from 1.
std::string RunSummary(bool json, uint64_t rounds, uint64_t seed,
    const std::vector<std::string>& names,
    const std::array<uint64_t, engine::MaxPrograms + 1>& wins, uint64_t draws);

// The plain run's last text line, which tells how to watch its first round in the window:
// "Watch round 1: ternox --seed 7 --run a.prg b.prg", with `game` as the command that starts the
// game, and it and each file quoted for a shell where needed.
std::string WatchLine(
    const std::string& game, uint64_t seed, const std::vector<std::string>& files);

// A hill's first lines: "Hill of 3 programs: 3 pairings of 5 rounds, seed 1 (...)".
std::string HillHeading(size_t programs, size_t pairings, uint64_t rounds, uint64_t seed);

// Every pair of `programs` programs, in the order a hill fights them (indices from 0); for a
// gauntlet, the first program and each other one.
std::vector<std::pair<size_t, size_t>> HillPairings(size_t programs, bool gauntlet = false);

// A gauntlet's first lines: "Gauntlet of Plague against 3 opponents: 5 rounds each, seed 1
// (...)".
std::string GauntletHeading(
    const std::string& name, size_t opponents, uint64_t rounds, uint64_t seed);

// A gauntlet's totals, from its first program's side: a line for each opponent and the score,
// or with `json` the summary object.
std::string GauntletSummary(
    bool json, uint64_t rounds, uint64_t seed, const std::vector<TStanding>& standings);

// One pairing's JSON object: its number (from 1), the two programs, their wins and draws.
std::string PairingJson(uint64_t pairing, size_t a, size_t b,
    const std::vector<TStanding>& standings, uint64_t rounds,
    const std::array<uint64_t, 3>& result);

// Adds a pairing's wins of its first and second program and draws to both standings.
void TallyPairing(TStanding& first, TStanding& second, const std::array<uint64_t, 3>& result);

// A hill's totals: the ranking table or, with `json`, the summary object.
std::string HillSummary(
    bool json, uint64_t rounds, uint64_t seed, const std::vector<TStanding>& standings);

// Scores one melee round: a win for the winner; in a draw, a draw for every program still
// on the arena; a loss for the others.
void TallyMelee(const TRoundResult& result, std::vector<TStanding>& standings);

// A melee's totals: a blank line and the ranking table or, with `json`, the summary object.
std::string MeleeSummary(
    bool json, uint64_t rounds, uint64_t seed, const std::vector<TStanding>& standings);

} // namespace ternox::cli
