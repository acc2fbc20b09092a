#pragma once

#include "json_value.h"
#include "profile_report.h"
#include "round.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ternox::cli {

struct TOptions;

// One share of a run spread over many processes or machines: shard Index of Count, from 1.
struct TShard {
    uint64_t Index = 0;
    uint64_t Count = 0;
};

constexpr uint64_t MaxShards = 100000;

// Reads "K/N" with 1 <= K <= N <= MaxShards; a usage error otherwise.
TShard ParseShard(const std::string& option, const std::string& text);

// The battles First..End - 1 (numbered from 0) that fall on one shard of a run of `battles`:
// N nearly equal runs of consecutive battles, the same on any machine.
struct TShardRange {
    uint64_t First = 0;
    uint64_t End = 0;

    friend bool operator==(const TShardRange&, const TShardRange&) = default;
};
TShardRange ShardRange(uint64_t battles, TShard shard);

enum class TShardedRun { Plain, Hill, Melee, Gauntlet };

// Whether a run's battles are fought pairing by pairing: a hill's or a gauntlet's.
inline bool Paired(TShardedRun run)
{
    return run == TShardedRun::Hill || run == TShardedRun::Gauntlet;
}

// The first line of a shard: the run it belongs to, which share it holds. Battles are
// numbered round by round in a plain run and a melee, and pairing by pairing, round by round,
// in a hill.
struct TShardHeader {
    TShardedRun Run = TShardedRun::Plain;
    TShard Shard;
    std::string Version; // the ternox-battle that fought it
    uint64_t Seed = 0;
    uint64_t Rounds = 0;
    int32_t MaxCycles = 0;
    bool Dump = false;
    bool Profile = false; // the shard ends with each program's profile of its battles
    std::vector<std::string> Names; // as shown, UTF-8
    std::vector<std::string> Digests; // of each program file's bytes
    std::vector<std::string> Files; // as given to the shard's runner, for the Watch line
    uint64_t Battles = 0; // in the whole run
    TShardRange Range;
};

// The header of shard `shard` of the run `options` asks for, of `battles` in all.
TShardHeader ShardHeaderOf(TShardedRun run, const TOptions& options,
    const std::vector<std::string>& names, uint64_t battles, TShard shard);

// The shard file's lines, each one JSON object.
std::string ShardHeaderLine(const TShardHeader& header);
std::string ShardRoundLine(uint64_t round, const TRoundResult& result, int programs, bool dump);

// The totals of consecutive rounds of one hill pairing that fell on this shard; `result`
// holds the wins of its first and second program, and its draws.
struct TPairingPart {
    uint64_t Pairing = 0; // from 1
    uint64_t FirstRound = 0; // from 1
    uint64_t Rounds = 0;
    std::array<uint64_t, 3> Result {};
    uint64_t Cycles = 0;
    uint64_t Executed = 0;
};
std::string ShardPairingLine(const TPairingPart& part);

// With --profile, after the battles: a line per program, its object of the --json profile
// and the code its slots held, so that a merge prints the whole run's profile from the
// shards alone.
std::string ShardProfileLines(const std::vector<TProfiledProgram>& programs);

std::string ShardEndLine(uint64_t battles);

// What a run prints after its battles: with --shard the profile lines, if any, and the end
// line of its `battles`; else its summary, with the profile when it has one.
std::string RunEnding(const TOptions& options, uint64_t battles, const std::string& summary,
    const std::vector<TProfiledProgram>& profiled);

// Reads the lines back; a line that does not hold what its kind must is a TJsonError.
TShardHeader ReadShardHeader(const TJsonValue& line);
// A round must be one that could have been fought within `maxCycles`: no more cycles than
// the draw limit, no more machines than cells, a win after a cycle at least with the winner's
// machines alone on the arena.
TRoundResult ReadShardRound(
    const TJsonValue& line, int programs, bool dump, int32_t maxCycles, uint64_t& round);
TPairingPart ReadShardPairing(const TJsonValue& line);
// A program's profile line; its number is 1..programs and its counts add up.
TProfiledProgram ReadShardProfile(const TJsonValue& line, size_t programs);
bool IsShardEnd(const TJsonValue& line, uint64_t& battles);

// A digest of a file's bytes (64-bit FNV-1a, in hex), so that shards fought from different
// copies of a program are told apart; a file that cannot be read is an engine::TInOutError.
std::string FileDigest(const std::string& path);

// The version line of this runner.
std::string RunnerVersion();

} // namespace ternox::cli
