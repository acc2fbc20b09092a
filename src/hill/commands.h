#pragma once

// The standing hill's commands: init, add, show, history, export and verify.
#include "arguments.h"
#include "store.h"

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ternox::hill {

// A program to add, read and named before anything is fought or written.
struct TNewcomer {
    std::string Text; // the program file's bytes: the file's own, or what its source assembles to
    std::optional<std::string> Source; // the source's bytes, when it came as one
    std::vector<assembler::TDiagnostic> Warnings;
    std::string Hash;
    std::string FileName; // base name
    std::string Path; // as given, for messages
    engine::TProgramText Parsed;
};

TNewcomer ReadNewcomer(const std::string& path);
// The same from a file's bytes: a name ending in .tsm is a source, assembled in memory.
TNewcomer NewcomerFromBytes(const std::string& fileName, std::string bytes);

// The seed of round 1 of a pairing: the first 8 bytes, big-endian, of the SHA-256 of the
// text "<hill seed> <first program's hash> <second program's hash>" (the seed in decimal,
// the hashes in lower-case hex, one blank between them).
uint64_t PairingSeed(
    uint64_t hillSeed, const std::string& firstHash, const std::string& secondHash);

// Where an add's battles are fought: here on `Jobs` threads (0: one per core) or, with
// `SlurmShards` above 0, on a Slurm cluster in that many shards, from a folder beside the hill.
struct TFightPlace {
    unsigned Jobs = 0;
    uint64_t SlurmShards = 0;
    std::string HillPath;
};

// The newcomer against each of `residents`, the resident in slot 1: the pairings to record.
std::vector<TPairingRow> FightChallenge(const TSettings& settings, const TNewcomer& newcomer,
    const std::vector<TProgramRow>& residents, const TFightPlace& place, std::FILE* progress);

// What an add did: the newcomer's number and rank on arrival, and who left.
struct TAddOutcome {
    int64_t Id = 0;
    int64_t Rank = 0;
    int64_t Residents = 0;
    std::vector<TProgramRow> Left;
    int64_t Replaced = 0; // the resident the newcomer replaced, 0 for none
};

// What a served hill's challenge adds to an add: the resident that leaves for the newcomer
// unfought (its secret was given), and the server's own rows, written in the same
// transaction so that a submission is fought and recorded once or not at all.
struct TAddTerms {
    int64_t Replaces = 0;
    std::function<void(THillFile&, const TAddOutcome&)> AlsoWrite;
};

// Records a newcomer and its pairings in one transaction: ranks the hill and pushes off the
// lowest while it holds more than its size. If a resident came meanwhile that `pairings` do
// not cover, nothing is written and that resident is returned in `unfought` to be fought.
std::optional<TAddOutcome> RecordAdd(THillFile& hill, const TSettings& settings,
    const TNewcomer& newcomer, const std::vector<TPairingRow>& pairings,
    std::vector<TProgramRow>& unfought, const TAddTerms& terms = {});

// A resident's standing: its program and record against the other residents.
struct TStanding {
    TProgramRow Program;
    TRecord Record;
    int64_t Rank = 0; // shared by programs of the same score and wins
};

// The residents, best first, with their records against each other.
std::vector<TStanding> RankedResidents(
    const std::vector<TProgramRow>& residents, const std::vector<TPairingRow>& pairings);

// The whole program: parses the arguments, runs, and turns errors into one line on `err`.
int Main(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err);

} // namespace ternox::hill
