#pragma once

// The tools' one door into SQLite. A database file of a tool (a hill, an evolver's run) is
// made whole or not at all, opened after its marks say it is one of a schema this build
// knows, and read and written through queries whose values are bound, never spliced in.
//
// One journal policy: every file is kept with a write-ahead log, so that readers never wait
// for a writer. A command that only reads needs no write access to the file or its folder:
// it opens the file for writing when it may (so that it leaves no file behind and finishes
// a write cut short), read-only when it may not, and, when SQLite cannot open the log's
// index read-only because no log is beside the file, as a file nothing is writing.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace ternox::sqlite {

// A database that cannot be made, opened, read or written, or that is not what it should be:
// the message names the file. Exit code 1.
class TDatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What kind of file a tool keeps, for the checks and the messages about it.
struct TFileKind {
    const char* Noun; // "hill": "no such hill", "the hill is damaged"
    const char* NotOurs; // "not a hill"
    const char* Tool; // "ternox-hill": "(ternox-hill init makes one)", "of a newer ternox-hill"
    const char* Called; // "a standing hill of ternox-hill", when another kind's file is given
    int ApplicationId; // written into the file's header
    int SchemaVersion; // the layout this build writes; a file of a higher one is refused
    int BusyMilliseconds; // how long a write waits for another's
    const char* Busy; // what a write that waited too long says
};

// A prepared query with its values bound by position.
class TStatement {
public:
    TStatement(sqlite3* db, const char* sql, const std::string& path, const TFileKind& kind);
    ~TStatement();
    TStatement(TStatement&& other) noexcept;
    TStatement(const TStatement&) = delete;
    TStatement& operator=(const TStatement&) = delete;

    TStatement& Bind(int64_t value);
    TStatement& Bind(const std::string& text);
    TStatement& BindBlob(const std::string& bytes);
    TStatement& BindNull();
    // The next row: true while there is one.
    bool Step();
    void Run(); // a query that returns no rows

    int64_t Integer(int column);
    std::string Text(int column);
    std::string Blob(int column);
    bool IsNull(int column);

private:
    sqlite3* Db;
    sqlite3_stmt* Statement = nullptr;
    const std::string& FilePath;
    const TFileKind& Kind;
    int Next = 1;
};

class TDatabase {
public:
    enum class TAccess { Read, Write };

    // Makes a new file at `path`: under a temporary name beside it, with `schema`, the kind's
    // marks and what `fill` writes, in one transaction; then gives it its name unless
    // something has taken that name meanwhile, so that the file is there whole or not at all.
    // `beforePlacing` runs when the file is whole under its temporary name.
    static void Create(const std::string& path, const TFileKind& kind, const char* schema,
        const std::function<void(TDatabase&)>& fill,
        const std::function<void()>& beforePlacing = {});

    // Opens a file of this kind: refuses a missing file, one that is not a database of this
    // kind, and one of a newer schema, before anything is written. A write keeps the file
    // with a write-ahead log from now on.
    TDatabase(const std::string& path, const TFileKind& kind, TAccess access);
    ~TDatabase();
    TDatabase(const TDatabase&) = delete;
    TDatabase& operator=(const TDatabase&) = delete;

    // The schema version the file holds (1 up to the kind's).
    int64_t Version() const { return FileVersion; }

    TStatement Prepare(const std::string& sql);
    void Execute(const std::string& sql);
    // The first column of the first row of `sql`, 0 when there is no row.
    int64_t Number(const std::string& sql);
    // SQLite's integrity check: "ok", or what it found.
    std::string IntegrityCheck();
    int64_t LastInsertId();

    // A write transaction: it takes the file's write lock at once, waiting while another
    // write holds it, so that what is read inside it is what the write records against.
    void BeginWrite();
    void Commit();
    void Rollback();
    // Rolls back after a failure without raising another error over it.
    void Abandon() noexcept;

    // Throws TDatabaseError: "PATH: what".
    [[noreturn]] void Fail(const std::string& what) const;

    const std::string& Path() const { return FilePath; }
    const TFileKind& Kind() const { return FKind; }

private:
    TDatabase(const std::string& path, const TFileKind& kind);
    void Open(const std::string& name, int flags);
    void Close() noexcept;

    std::string FilePath;
    const TFileKind& FKind;
    sqlite3* Db = nullptr;
    int64_t FileVersion = 0;
    bool InTransaction = false;
};

} // namespace ternox::sqlite
