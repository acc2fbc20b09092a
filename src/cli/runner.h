#pragma once

#include "shard.h"
#include "tool/failure.h"
#include "tool/output_file.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace ternox::cli {

using tool::TUsageError;

struct TOptions {
    uint64_t Rounds = 1;
    std::optional<uint64_t> Seed; // from the clock when not given
    int32_t MaxCycles = 50000; // the draw limit
    unsigned Jobs = 0; // 0: one per core
    bool Json = false;
    bool Dump = false;
    bool List = false;
    bool Stats = false;
    bool Profile = false; // the turns at each slot and what they did, per program
    bool Hill = false; // every pair fights --rounds battles, ranked
    bool Gauntlet = false; // with Hill: the first program fights each other one, no other pair
    bool Melee = false; // all programs in every battle, ranked
    std::string Series; // CSV of one battle, cycle by cycle
    std::string Chart; // SVG chart of the same
    std::string Trace; // JSON Lines of one battle's turns
    std::optional<std::pair<int, int>> TraceCell; // follow the machine starting here
    int TraceProgram = 0; // trace every machine of this program; 0: every machine
    std::optional<bool> TraceText; // text or JSON Lines; by the file's name when not given
    std::vector<std::pair<int, int>> Breaks; // PROGRAM:SLOT: stop the round there
    std::optional<TShard> Shard; // fight only this share of the run, as JSON Lines
    bool Merge = false; // the files are shards: print the run they make up
    bool Quiet = false; // no warnings about the files on stderr
    bool Help = false;
    bool Version = false;
    std::vector<std::string> Files;
    std::string GameCommand = "ternox"; // how the "Watch round" line starts the game
};

TOptions ParseOptions(const std::vector<std::string>& arguments);

std::string HelpText();

// Runs the battles (or the listing) the options ask for; returns the exit code.
int Run(const TOptions& options, std::FILE* out, std::FILE* err);

// The whole program: parses the arguments, runs, and turns errors into one line on `err`.
// `gameCommand` starts the game in the "Watch round" line.
int Main(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err,
    const std::string& gameCommand = "ternox");

} // namespace ternox::cli
