#include "store.h"

#include <charconv>
#include <filesystem>
#include <set>
#include <sqlite3.h>

namespace ternox::evolve {

namespace {

// How long a command waits for a generation's write, which takes a moment.
constexpr int BusyMilliseconds = 60000;

constexpr const char* Schema = R"sql(
CREATE TABLE settings (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    population INTEGER NOT NULL CHECK (population >= 1),
    rounds INTEGER NOT NULL CHECK (rounds >= 1),
    max_cycles INTEGER NOT NULL CHECK (max_cycles >= 1),
    seed TEXT NOT NULL,
    created TEXT NOT NULL
);
CREATE TABLE opponents (
    number INTEGER PRIMARY KEY,
    file_name BLOB NOT NULL,
    text BLOB NOT NULL
);
CREATE TABLE starters (
    number INTEGER PRIMARY KEY,
    file_name BLOB NOT NULL,
    text BLOB NOT NULL
);
CREATE TABLE generations (
    number INTEGER PRIMARY KEY,
    random_state TEXT NOT NULL,
    battles INTEGER NOT NULL
);
CREATE TABLE programs (
    generation INTEGER NOT NULL REFERENCES generations (number),
    slot INTEGER NOT NULL,
    code BLOB NOT NULL,
    slots INTEGER NOT NULL,
    score INTEGER NOT NULL,
    wins INTEGER NOT NULL,
    draws INTEGER NOT NULL,
    losses INTEGER NOT NULL,
    origin TEXT NOT NULL,
    first_parent INTEGER NOT NULL,
    second_parent INTEGER NOT NULL,
    PRIMARY KEY (generation, slot)
);
)sql";

uint64_t ParseState(const std::string& text, const std::string& path)
{
    uint64_t value = 0;
    const auto [rest, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || rest != text.data() + text.size())
        throw TRunError(path + ": the run is damaged (a seed reads '" + text + "')");
    return value;
}

// Runs `sql` on a file not yet known to be a run, wording SQLite's refusals for one.
void Check(sqlite3* db, int code, const std::string& path)
{
    if (code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE)
        return;
    switch (code & 0xff) {
    case SQLITE_NOTADB:
        throw TRunError(path + ": not a run of ternox-evolve (not an SQLite database)");
    case SQLITE_CORRUPT:
        throw TRunError(
            path + ": the run is damaged (" + sqlite3_errmsg(db) + "); nothing was changed");
    default:
        throw TRunError(path + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(code)));
    }
}

int64_t PragmaNumber(sqlite3* db, const char* sql, const std::string& path)
{
    sqlite3_stmt* statement = nullptr;
    Check(db, sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), path);
    const int code = sqlite3_step(statement);
    const int64_t value = code == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : 0;
    sqlite3_finalize(statement);
    Check(db, code, path);
    return value;
}

void Exec(sqlite3* db, const std::string& sql, const std::string& path)
{
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string text = path + ": " + (message ? message : "cannot be written");
        sqlite3_free(message);
        throw TRunError(text);
    }
}

// hill::TStatement reports a failing query as the hill's error; here it is the run's.
template<typename TWork> auto Translated(TWork work)
{
    try {
        return work();
    } catch (const hill::THillError& error) {
        throw TRunError(error.what());
    }
}

} // namespace

void TRunFile::Create(const std::string& path, const TRunSettings& settings,
    const std::vector<TKeptFile>& opponents, const std::vector<TKeptFile>& starters)
{
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::symlink_status(path, error)))
        throw TRunError(path + ": already exists; a new run wants a new file");
    sqlite3* db = nullptr;
    const int code
        = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    try {
        Check(db, code, path);
        // Write-ahead logging lets `show` and `best` read while a run writes.
        {
            sqlite3_stmt* mode = nullptr;
            Check(
                db, sqlite3_prepare_v2(db, "PRAGMA journal_mode = WAL", -1, &mode, nullptr), path);
            const bool wal = sqlite3_step(mode) == SQLITE_ROW && sqlite3_column_text(mode, 0)
                && std::string((const char*)sqlite3_column_text(mode, 0)) == "wal";
            sqlite3_finalize(mode);
            if (!wal)
                throw TRunError(path + ": SQLite cannot keep a write-ahead log here");
        }
        Exec(db, "BEGIN IMMEDIATE", path);
        Exec(db, Schema, path);
        Exec(db, "PRAGMA application_id = " + std::to_string(ApplicationId), path);
        Exec(db, "PRAGMA user_version = " + std::to_string(SchemaVersion), path);
        Translated([&] {
            hill::TStatement(db,
                "INSERT INTO settings (id, population, rounds, max_cycles, seed, created) "
                "VALUES (1, ?, ?, ?, ?, ?)",
                path)
                .Bind(int64_t(settings.Population))
                .Bind(int64_t(settings.Rounds))
                .Bind(int64_t(settings.MaxCycles))
                .Bind(std::to_string(settings.Seed))
                .Bind(settings.Created)
                .Run();
            for (const char* table : { "opponents", "starters" }) {
                const auto& files = std::string(table) == "opponents" ? opponents : starters;
                const std::string sql = std::string("INSERT INTO ") + table
                    + " (number, file_name, text) VALUES (?, ?, ?)";
                for (size_t i = 0; i < files.size(); ++i)
                    hill::TStatement(db, sql.c_str(), path)
                        .Bind(int64_t(i + 1))
                        .BindBlob(files[i].FileName)
                        .BindBlob(files[i].Text)
                        .Run();
            }
            return 0;
        });
        Exec(db, "COMMIT", path);
    } catch (...) {
        // A run that could not be made whole is not left behind.
        sqlite3_close(db);
        for (const char* suffix : { "", "-wal", "-shm" })
            std::filesystem::remove(path + suffix, error);
        throw;
    }
    if (sqlite3_close(db) != SQLITE_OK)
        throw TRunError(path + ": could not be closed");
}

TRunFile::TRunFile(const std::string& path, bool write)
    : FilePath(path)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        throw TRunError(path
            + (std::filesystem::exists(path, error)
                    ? ": not a run of ternox-evolve (not a file)"
                    : ": no such run (ternox-evolve init makes one)"));
    const int code = sqlite3_open_v2(
        path.c_str(), &Db, write ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY, nullptr);
    try {
        Check(Db, code, path);
        sqlite3_busy_timeout(Db, BusyMilliseconds);
        // 1. Is it a run, and of a schema this build knows? Nothing is written before that.
        const int64_t application = PragmaNumber(Db, "PRAGMA application_id", path);
        const int64_t version = PragmaNumber(Db, "PRAGMA user_version", path);
        if (application == hill::ApplicationId)
            throw TRunError(path + ": a standing hill of ternox-hill, not a run");
        if (application != ApplicationId || version < 1)
            throw TRunError(
                path + ": not a run of ternox-evolve (an SQLite database of something else)");
        if (version > SchemaVersion)
            throw TRunError(path + ": a run of a newer ternox-evolve (schema version "
                + std::to_string(version) + "; this one knows up to "
                + std::to_string(SchemaVersion) + "); nothing was changed");
        // 2. Whole? A damaged file is reported, not written to.
        sqlite3_stmt* statement = nullptr;
        Check(Db, sqlite3_prepare_v2(Db, "PRAGMA integrity_check", -1, &statement, nullptr), path);
        std::string found;
        int step = SQLITE_OK;
        while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
            const auto* text = sqlite3_column_text(statement, 0);
            found += (found.empty() ? "" : "; ") + std::string(text ? (const char*)text : "");
        }
        sqlite3_finalize(statement);
        Check(Db, step, path);
        if (found != "ok")
            throw TRunError(path + ": the run is damaged (" + found + "); nothing was changed");
        // 3. The settings the whole run keeps.
        hill::TStatement query = Prepare(
            "SELECT population, rounds, max_cycles, seed, created FROM settings WHERE id = 1");
        if (!Translated([&] { return query.Step(); }))
            throw TRunError(
                path + ": the run is damaged (it has no settings); nothing was changed");
        FSettings.Population = uint64_t(query.Integer(0));
        FSettings.Rounds = uint64_t(query.Integer(1));
        FSettings.MaxCycles = int32_t(query.Integer(2));
        FSettings.Seed = ParseState(query.Text(3), path);
        FSettings.Created = query.Text(4);
    } catch (...) {
        sqlite3_close(Db);
        throw;
    }
}

TRunFile::~TRunFile()
{
    sqlite3_close(Db);
}

hill::TStatement TRunFile::Prepare(const char* sql)
{
    return Translated([&] { return hill::TStatement(Db, sql, FilePath); });
}

void TRunFile::Execute(const char* sql)
{
    Translated([&] {
        Prepare(sql).Run();
        return 0;
    });
}

namespace {

std::vector<TKeptFile> KeptFiles(hill::TStatement query)
{
    std::vector<TKeptFile> files;
    while (Translated([&] { return query.Step(); }))
        files.push_back({ query.Blob(0), query.Blob(1) });
    return files;
}

constexpr const char* MemberColumns
    = "SELECT code, slots, wins, draws, losses, origin, "
      "first_parent, second_parent, generation, slot FROM programs ";

TMember ReadMember(hill::TStatement& query)
{
    TMember member;
    member.Code = query.Blob(0);
    member.Slots = uint64_t(query.Integer(1));
    member.Wins = uint64_t(query.Integer(2));
    member.Draws = uint64_t(query.Integer(3));
    member.Losses = uint64_t(query.Integer(4));
    member.Origin = query.Text(5);
    member.First = query.Integer(6);
    member.Second = query.Integer(7);
    return member;
}

} // namespace

std::vector<TKeptFile> TRunFile::Opponents()
{
    return KeptFiles(Prepare("SELECT file_name, text FROM opponents ORDER BY number"));
}

std::vector<TKeptFile> TRunFile::Starters()
{
    return KeptFiles(Prepare("SELECT file_name, text FROM starters ORDER BY number"));
}

int64_t TRunFile::Generations()
{
    hill::TStatement query = Prepare("SELECT count(*) FROM generations");
    return Translated([&] { return query.Step(); }) ? query.Integer(0) : 0;
}

TGeneration TRunFile::Generation(int64_t number)
{
    TGeneration generation;
    generation.Number = number;
    hill::TStatement head
        = Prepare("SELECT random_state, battles FROM generations WHERE number = ?");
    head.Bind(number);
    if (!Translated([&] { return head.Step(); }))
        throw TRunError(FilePath + ": the run is damaged (generation " + std::to_string(number)
            + " is missing)");
    generation.RandomState = ParseState(head.Text(0), FilePath);
    generation.Battles = uint64_t(head.Integer(1));
    hill::TStatement query
        = Prepare((std::string(MemberColumns) + "WHERE generation = ? ORDER BY slot").c_str());
    query.Bind(number);
    while (Translated([&] { return query.Step(); }))
        generation.Members.push_back(ReadMember(query));
    if (generation.Members.size() != FSettings.Population)
        throw TRunError(FilePath + ": the run is damaged (generation " + std::to_string(number)
            + " holds " + std::to_string(generation.Members.size()) + " programs, not "
            + std::to_string(FSettings.Population) + ")");
    return generation;
}

std::vector<TGenerationSummary> TRunFile::Summaries()
{
    hill::TStatement query = Prepare(
        "SELECT g.number, g.battles, max(p.score), sum(p.score), count(*), count(DISTINCT p.code) "
        "FROM generations g JOIN programs p ON p.generation = g.number "
        "GROUP BY g.number ORDER BY g.number");
    std::vector<TGenerationSummary> summaries;
    while (Translated([&] { return query.Step(); })) {
        TGenerationSummary summary;
        summary.Number = query.Integer(0);
        summary.Battles = uint64_t(query.Integer(1));
        summary.Best = uint64_t(query.Integer(2));
        summary.Mean = double(query.Integer(3)) / double(query.Integer(4));
        summary.Distinct = uint64_t(query.Integer(5));
        summaries.push_back(summary);
    }
    return summaries;
}

std::vector<TRanked> TRunFile::Best(size_t count, int64_t last)
{
    hill::TStatement query = Prepare((std::string(MemberColumns)
        + "WHERE generation <= ? ORDER BY score DESC, slots, generation, slot")
                                         .c_str());
    query.Bind(last);
    std::vector<TRanked> best;
    std::set<std::string> seen;
    while (best.size() < count && Translated([&] { return query.Step(); })) {
        TRanked ranked { query.Integer(8), query.Integer(9), ReadMember(query) };
        if (seen.insert(ranked.Member.Code).second)
            best.push_back(ranked);
    }
    return best;
}

void TRunFile::Record(const TGeneration& generation)
{
    Execute("BEGIN IMMEDIATE");
    try {
        if (Generations() != generation.Number)
            throw TRunError(FilePath + ": generation " + std::to_string(generation.Number)
                + " is not the next one; another run wrote the file meanwhile");
        Translated([&] {
            Prepare("INSERT INTO generations (number, random_state, battles) VALUES (?, ?, ?)")
                .Bind(generation.Number)
                .Bind(std::to_string(generation.RandomState))
                .Bind(int64_t(generation.Battles))
                .Run();
            for (size_t i = 0; i < generation.Members.size(); ++i) {
                const TMember& member = generation.Members[i];
                Prepare("INSERT INTO programs (generation, slot, code, slots, score, wins, draws, "
                        "losses, origin, first_parent, second_parent) "
                        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                    .Bind(generation.Number)
                    .Bind(int64_t(i + 1))
                    .BindBlob(member.Code)
                    .Bind(int64_t(member.Slots))
                    .Bind(int64_t(member.Score()))
                    .Bind(int64_t(member.Wins))
                    .Bind(int64_t(member.Draws))
                    .Bind(int64_t(member.Losses))
                    .Bind(member.Origin)
                    .Bind(member.First)
                    .Bind(member.Second)
                    .Run();
            }
            return 0;
        });
        if (BeforeCommit)
            BeforeCommit();
        Execute("COMMIT");
    } catch (...) {
        sqlite3_exec(Db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

} // namespace ternox::evolve
