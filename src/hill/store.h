#pragma once

// The hill's file: an SQLite database with the settings, every program that ever came, and
// every pairing fought. All reads and writes of it are here, each query with its values
// bound, never spliced into the text.
#include "runner_link.h"
#include "sqlite/database.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ternox::hill {

// A hill that cannot be made, opened, read or written, or a command it refuses: exit code 1.
using THillError = sqlite::TDatabaseError;

using sqlite::TStatement;

// The largest settings a hill may have: init refuses more, and a hill holding more (or a
// value of the wrong type) is damaged.
inline constexpr int64_t MostSize = 1000000;
inline constexpr int64_t MostRounds = 1000000000;

struct TSettings {
    int64_t Size = 20; // programs the hill keeps
    uint64_t Rounds = 100; // battles a pairing
    int32_t MaxCycles = 50000; // the draw limit
    uint64_t Seed = 0; // the hill's seed, from which every pairing's is derived
    std::string Created; // ISO 8601, UTC
};

// A program, on the hill or gone from it; its number is its add's number.
struct TProgramRow {
    int64_t Id = 0;
    std::string Hash; // SHA-256 of Text
    std::string Text; // the file's bytes
    std::string FileName; // the base name it was added from, as bytes
    std::string Added; // ISO 8601, UTC
    int64_t Age = 0; // challenges survived
    bool OnHill = false;
    int64_t LeftIn = 0; // the add that pushed it off, 0 while on the hill
    int64_t ArrivalRank = 0; // its rank when it came
    int64_t ArrivalResidents = 0; // programs on the hill just after it came, itself included
    std::optional<std::string> Source; // the source it was assembled from, if it came as one
};

struct TPairingRow {
    int64_t Id = 0;
    int64_t First = 0; // program number, in slot 1
    int64_t Second = 0; // program number, in slot 2
    uint64_t Seed = 0; // seed of round 1
    uint64_t Rounds = 0;
    int32_t MaxCycles = 0;
    TPairingScore Score;
};

// A program submitted to a served hill: queued, then fought as an add, or refused.
struct TQueueRow {
    int64_t Id = 0;
    std::string Submitted; // ISO 8601, UTC
    std::string State = "queued"; // "queued", "done" (fought and recorded) or "refused"
    std::string Author; // as given, UTF-8
    std::string Secret; // libsodium's crypto_pwhash_str of the secret, empty for none
    std::string Text; // the program file's bytes
    std::optional<std::string> Source; // the source it came as, if any
    std::string FileName; // as bytes
    int64_t Replaces = 0; // the resident it replaces, its secret given; 0 for none
    int64_t Program = 0; // its number on the hill once fought, else 0
    std::string Message; // why it was refused
};

class THillFile {
public:
    // Makes a new hill; refuses a path where something already is.
    static void Create(const std::string& path, const TSettings& settings);
    // Opens a hill, after making sure it is one, of a schema this build knows, and whole.
    THillFile(const std::string& path, bool write);
    ~THillFile();
    THillFile(const THillFile&) = delete;
    THillFile& operator=(const THillFile&) = delete;

    TSettings Settings();
    std::vector<TProgramRow> Programs(bool onHillOnly);
    std::optional<TProgramRow> ProgramByHash(const std::string& hash);
    std::vector<TPairingRow> Pairings();
    // SQLite's integrity check: "ok", or what it found.
    std::string IntegrityCheck();

    // The write transaction of an add: it takes the file's write lock at once, waiting while
    // another add holds it, so the residents read inside it are the ones the add records
    // against.
    void BeginWrite();
    void Commit();
    void Rollback();
    // Rolls back after a failure without raising another error over it.
    void Abandon() noexcept;

    int64_t InsertProgram(const TProgramRow& program);
    void InsertPairing(const TPairingRow& pairing);
    void SetArrival(int64_t id, int64_t rank, int64_t residents);
    void SetLeft(int64_t id, int64_t leftIn);
    void AddAge(int64_t id);

    // The queue of submissions, oldest first; empty for a hill of an older schema read as
    // it is.
    std::vector<TQueueRow> Queue();
    // Within a write: a new submission, queued; returns its number.
    int64_t InsertQueued(const TQueueRow& row);
    // Within a write: a submission fought (its program's number) or refused (why).
    void FinishQueued(
        int64_t id, const std::string& state, int64_t program, const std::string& message);
    // A number that changes whenever another connection has written the file.
    int64_t DataVersion();

    const std::string& Path() const { return Db.Path(); }

private:
    // Every stored value of the right type and in its range, as the tables' constraints
    // and the commands want them; throws THillError naming the first that is not.
    void CheckValues();
    TStatement Prepare(const std::string& sql);
    void Execute(const std::string& sql);
    [[noreturn]] void Fail(const std::string& what);
    void Upgrade();

    sqlite::TDatabase Db;
    bool KeepsSources = true; // false for a hill of schema 1 opened only to read
    bool KeepsQueue = true; // false for a hill before schema 3 opened only to read
};

// The crash tests stop a command the first time it reaches a named point
// (TERNOX_HILL_STOP_AT=created: init's hill is whole under its temporary name; =fought: an
// add's fights are done and nothing is written; =writing: inside an add's write, before the
// commit) and kill it there with SIGKILL, or let it go on, to show that the hill is left
// whole and that adds meeting there both complete.
void StopPointForTests(const char* point);

// The time now as ISO 8601 in UTC: 2026-12-16T16:20:50Z.
std::string NowIso8601();

} // namespace ternox::hill
