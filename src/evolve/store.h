#pragma once

// A run's file: an SQLite database with the settings, copies of the opponents and of the
// starting programs, and every generation bred, each written whole in one transaction with
// its programs, their scores and lineage, and the random source's position after it.
#include "sqlite/database.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ternox::evolve {

// A run file that cannot be made, opened, read or written, or a command it refuses: exit
// code 1.
using TRunError = sqlite::TDatabaseError;

// The largest settings a run may have: init refuses more, and a run holding more is damaged.
inline constexpr int64_t MostPopulation = 100000;
inline constexpr int64_t MostRounds = 1000000;

struct TRunSettings {
    uint64_t Population = 64; // programs a generation
    uint64_t Rounds = 8; // battles against each opponent, seeds Seed .. Seed + Rounds - 1
    int32_t MaxCycles = 50000; // the draw limit
    uint64_t Seed = 0; // round 1's seed; also where the breeding's random source starts
    std::string Created; // ISO 8601, UTC
};

// A program file kept in the run: an opponent, or a program the first generation starts from.
struct TKeptFile {
    std::string FileName; // the base name it came from, as bytes
    std::string Text; // the file's bytes
};

// One program of a generation: its code, its score against the opponents, and where it
// came from.
struct TMember {
    std::string Code; // the instruction lines, one a slot, as the program file has them
    uint64_t Slots = 0;
    uint64_t Wins = 0;
    uint64_t Draws = 0;
    uint64_t Losses = 0;
    // "random", "from" (a starting file, First its number from 1), "kept", "mutated" or
    // "crossed" (from the previous generation's slots First and Second, from 1).
    std::string Origin;
    int64_t First = 0; // 0: none
    int64_t Second = 0;

    uint64_t Score() const { return 3 * Wins + Draws; }
};

struct TGeneration {
    int64_t Number = 0; // from 0
    uint64_t RandomState = 0; // where the source stands for breeding the next one
    uint64_t Battles = 0; // fought for it (the kept programs' scores are not fought again)
    std::vector<TMember> Members; // slot 1 first
};

// What `show` prints of a generation.
struct TGenerationSummary {
    int64_t Number = 0;
    uint64_t Best = 0;
    double Mean = 0;
    uint64_t Distinct = 0; // programs of different code
    uint64_t Battles = 0;
};

// A program among the best of the run, at its first appearance.
struct TRanked {
    int64_t Generation = 0;
    int64_t Slot = 0; // from 1
    TMember Member;
};

class TRunFile {
public:
    // Makes a new run; refuses a path where something already is.
    static void Create(const std::string& path, const TRunSettings& settings,
        const std::vector<TKeptFile>& opponents, const std::vector<TKeptFile>& starters);
    // Opens a run, after making sure it is one, of a schema this build knows, and whole.
    TRunFile(const std::string& path, bool write);
    ~TRunFile();
    TRunFile(const TRunFile&) = delete;
    TRunFile& operator=(const TRunFile&) = delete;

    const TRunSettings& Settings() const { return FSettings; }
    std::vector<TKeptFile> Opponents();
    std::vector<TKeptFile> Starters();
    // Generations recorded so far.
    int64_t Generations();
    TGeneration Generation(int64_t number);
    std::vector<TGenerationSummary> Summaries();
    // The `count` best programs of different code over generations 0 to `last`, best first:
    // by score, then the fewer slots, then the earlier.
    std::vector<TRanked> Best(size_t count, int64_t last);

    // Writes a generation whole, in one transaction; it must be the next one.
    void Record(const TGeneration& generation);
    // Called inside Record's transaction, just before the commit (the crash tests stop there).
    std::function<void()> BeforeCommit;

    const std::string& Path() const { return Db.Path(); }

private:
    // Every stored value of its type, in its range and true to the others (scores that add
    // up, parents that exist, generations without a gap, code as the evolver writes it);
    // throws TRunError naming the first that is not.
    void CheckValues();
    [[noreturn]] void Damaged(const std::string& what) const;

    sqlite::TDatabase Db;
    TRunSettings FSettings;
};

} // namespace ternox::evolve
