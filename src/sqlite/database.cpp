#include "database.h"

#include "file_kinds.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ternox::sqlite {

namespace {

// SQLite's refusal in words for a file of this kind.
std::string Describe(sqlite3* db, int code, const std::string& path, const TFileKind& kind)
{
    const std::string noun = kind.Noun;
    switch (code & 0xff) {
    case SQLITE_NOTADB:
        return path + ": " + kind.NotOurs + " (not an SQLite database)";
    case SQLITE_CORRUPT:
        return path + ": the " + noun + " is damaged (" + sqlite3_errmsg(db) + ")";
    case SQLITE_BUSY:
        return path + ": " + kind.Busy;
    case SQLITE_READONLY:
        return path + ": the " + noun + " cannot be written (" + sqlite3_errmsg(db) + ")";
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN: {
        // SQLite's words are general; the system's error says what happened.
        const int error = db ? sqlite3_system_errno(db) : 0;
        return path + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(code))
            + (error ? std::string(" (") + std::strerror(error) + ")" : std::string());
    }
    default:
        return path + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(code));
    }
}

mode_t NewFileMode()
{
    // 0666 less the umask, as a plain create gives; the umask can only be read by setting it.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Gives the finished file `temporary` the name `path`, unless something has that name already.
void PlaceNewFile(const std::string& temporary, const std::string& path, const TFileKind& kind)
{
    int placed = ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
    if (placed != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without that rename: a hard link is refused over a name as well.
        placed = ::link(temporary.c_str(), path.c_str());
        if (placed == 0)
            ::unlink(temporary.c_str());
    }
    if (placed != 0) {
        const int error = errno;
        throw TDatabaseError(path
            + (error == EEXIST
                    ? std::string(": already exists; a new ") + kind.Noun + " wants a new file"
                    : ": " + std::string(std::strerror(error))));
    }
    const std::string folder = std::filesystem::path(path).parent_path().string();
    const int fd
        = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
}

bool Exists(const std::string& path)
{
    struct stat status { };
    return ::lstat(path.c_str(), &status) == 0 || errno != ENOENT;
}

// A name SQLite reads as a URI, so that the file can be opened as one nothing writes.
std::string ImmutableUri(const std::string& path)
{
    std::string uri = "file:";
    for (const unsigned char c : std::filesystem::absolute(path).string()) {
        if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_' || c == '~')
            uri += char(c);
        else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            uri += escaped;
        }
    }
    return uri + "?mode=ro&immutable=1";
}

} // namespace

// --- TStatement

TStatement::TStatement(sqlite3* db, const char* sql, const std::string& path, const TFileKind& kind)
    : Db(db)
    , FilePath(path)
    , Kind(kind)
{
    const int code = sqlite3_prepare_v2(db, sql, -1, &Statement, nullptr);
    if (code != SQLITE_OK)
        throw TDatabaseError(Describe(db, code, path, kind));
}

TStatement::~TStatement()
{
    sqlite3_finalize(Statement);
}

TStatement::TStatement(TStatement&& other) noexcept
    : Db(other.Db)
    , Statement(other.Statement)
    , FilePath(other.FilePath)
    , Kind(other.Kind)
    , Next(other.Next)
{
    other.Statement = nullptr;
}

TStatement& TStatement::Bind(int64_t value)
{
    sqlite3_bind_int64(Statement, Next++, value);
    return *this;
}

TStatement& TStatement::Bind(const std::string& text)
{
    sqlite3_bind_text(Statement, Next++, text.data(), int(text.size()), SQLITE_TRANSIENT);
    return *this;
}

TStatement& TStatement::BindBlob(const std::string& bytes)
{
    // An empty file is an empty blob, not NULL.
    sqlite3_bind_blob(
        Statement, Next++, bytes.empty() ? "" : bytes.data(), int(bytes.size()), SQLITE_TRANSIENT);
    return *this;
}

TStatement& TStatement::BindNull()
{
    sqlite3_bind_null(Statement, Next++);
    return *this;
}

bool TStatement::Step()
{
    const int code = sqlite3_step(Statement);
    if (code == SQLITE_ROW)
        return true;
    if (code == SQLITE_DONE)
        return false;
    throw TDatabaseError(Describe(Db, code, FilePath, Kind));
}

void TStatement::Run()
{
    while (Step()) { }
}

int64_t TStatement::Integer(int column)
{
    return sqlite3_column_int64(Statement, column);
}

std::string TStatement::Text(int column)
{
    const auto* text = sqlite3_column_text(Statement, column);
    return text ? std::string(
               reinterpret_cast<const char*>(text), size_t(sqlite3_column_bytes(Statement, column)))
                : std::string();
}

std::string TStatement::Blob(int column)
{
    const void* bytes = sqlite3_column_blob(Statement, column);
    return bytes ? std::string(
               static_cast<const char*>(bytes), size_t(sqlite3_column_bytes(Statement, column)))
                 : std::string();
}

bool TStatement::IsNull(int column)
{
    return sqlite3_column_type(Statement, column) == SQLITE_NULL;
}

// --- TDatabase

TDatabase::TDatabase(const std::string& path, const TFileKind& kind)
    : FilePath(path)
    , FKind(kind)
{
}

void TDatabase::Open(const std::string& name, int flags)
{
    const int code = sqlite3_open_v2(name.c_str(), &Db, flags, nullptr);
    if (code != SQLITE_OK) {
        const std::string text = Describe(Db, code, FilePath, FKind);
        Close();
        throw TDatabaseError(text);
    }
    sqlite3_busy_timeout(Db, FKind.BusyMilliseconds);
    sqlite3_extended_result_codes(Db, 1);
}

void TDatabase::Close() noexcept
{
    if (InTransaction)
        sqlite3_exec(Db, "ROLLBACK", nullptr, nullptr, nullptr);
    InTransaction = false;
    sqlite3_close(Db);
    Db = nullptr;
}

void TDatabase::Create(const std::string& path, const TFileKind& kind, const char* schema,
    const std::function<void(TDatabase&)>& fill, const std::function<void()>& beforePlacing)
{
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::symlink_status(path, error)))
        throw TDatabaseError(path + ": already exists; a new " + kind.Noun + " wants a new file");
    const std::filesystem::path target(path);
    const std::string folder
        = target.parent_path().empty() ? std::string(".") : target.parent_path().string();
    std::string temporary = folder + "/." + target.filename().string() + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        throw TDatabaseError(path + ": " + std::strerror(errno));
    ::fchmod(fd, NewFileMode());
    ::close(fd);
    TDatabase db(path, kind);
    try {
        db.Open(temporary, SQLITE_OPEN_READWRITE);
        // The journal policy: a write-ahead log, so that readers never wait for a writer.
        {
            TStatement mode = db.Prepare("PRAGMA journal_mode = WAL");
            if (!mode.Step() || mode.Text(0) != "wal")
                db.Fail("SQLite cannot keep a write-ahead log here");
        }
        db.BeginWrite();
        db.Execute(schema);
        db.Execute("PRAGMA application_id = " + std::to_string(kind.ApplicationId));
        db.Execute("PRAGMA user_version = " + std::to_string(kind.SchemaVersion));
        db.FileVersion = kind.SchemaVersion;
        fill(db);
        db.Commit();
        if (sqlite3_close(db.Db) != SQLITE_OK)
            db.Fail("could not be closed");
        db.Db = nullptr;
        if (beforePlacing)
            beforePlacing();
        PlaceNewFile(temporary, path, kind);
    } catch (...) {
        db.Close();
        for (const char* suffix : { "", "-journal", "-wal", "-shm" })
            std::filesystem::remove(temporary + suffix, error);
        throw;
    }
}

TDatabase::TDatabase(const std::string& path, const TFileKind& kind, TAccess access)
    : FilePath(path)
    , FKind(kind)
{
    // A path that cannot be looked at for another reason than that nothing is there (a loop
    // of links, a file where a folder should be) is said as the system says it.
    struct stat status { };
    if (::stat(path.c_str(), &status) != 0 && errno != ENOENT)
        Fail(std::strerror(errno));
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        Fail(std::filesystem::exists(path, error)
                ? std::string(kind.NotOurs) + " (not a file)"
                : std::string("no such ") + kind.Noun + " (" + kind.Tool + " init makes one)");
    // 1. A read opens the file for writing when it may, so that it can finish a write cut
    // short and, as the last to close it, removes the log beside it; and read-only when it
    // may not: either way it leaves no file behind.
    const std::string folder = std::filesystem::path(path).parent_path().string();
    const bool mayWrite = access == TAccess::Write
        || (::access(path.c_str(), W_OK) == 0
            && ::access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) == 0);
    const bool logBeside = Exists(path + "-wal") || Exists(path + "-journal");
    Open(path, mayWrite ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY);
    try {
        // 2. Is it ours, and of a schema this build knows? Nothing is written before that.
        int64_t application = 0;
        try {
            application = Number("PRAGMA application_id");
        } catch (const TDatabaseError&) {
            // SQLite reads a file kept with a write-ahead log through the log's index beside
            // it, which a reader without write access (or without room for it) cannot make.
            // With no log beside the file, nothing is writing it and the file holds every
            // write: it is read as a file that does not change.
            const int code = sqlite3_extended_errcode(Db) & 0xff;
            const bool noIndex = code == SQLITE_READONLY || code == SQLITE_CANTOPEN
                || code == SQLITE_IOERR || code == SQLITE_FULL;
            if (access == TAccess::Write || !noIndex || logBeside)
                throw;
            Close();
            Open(ImmutableUri(path), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
            application = Number("PRAGMA application_id");
        }
        FileVersion = Number("PRAGMA user_version");
        for (const TFileKind* other : KnownKinds())
            if (other != &kind && application == other->ApplicationId)
                Fail(std::string(other->Called) + ", not a " + kind.Noun);
        if (application != kind.ApplicationId || FileVersion < 1)
            Fail(std::string(kind.NotOurs) + " (an SQLite database of something else)");
        if (FileVersion > kind.SchemaVersion)
            Fail(std::string("a ") + kind.Noun + " of a newer " + kind.Tool + " (schema version "
                + std::to_string(FileVersion) + "; this one knows up to "
                + std::to_string(kind.SchemaVersion) + "); nothing was changed");
    } catch (...) {
        Close();
        throw;
    }
}

TDatabase::~TDatabase()
{
    Close();
}

TStatement TDatabase::Prepare(const std::string& sql)
{
    return TStatement(Db, sql.c_str(), FilePath, FKind);
}

void TDatabase::Execute(const std::string& sql)
{
    // Several statements at once (a schema) go through sqlite3_exec.
    char* message = nullptr;
    const int code = sqlite3_exec(Db, sql.c_str(), nullptr, nullptr, &message);
    sqlite3_free(message);
    if (code != SQLITE_OK)
        throw TDatabaseError(Describe(Db, code, FilePath, FKind));
}

int64_t TDatabase::Number(const std::string& sql)
{
    TStatement query = Prepare(sql);
    return query.Step() ? query.Integer(0) : 0;
}

std::string TDatabase::IntegrityCheck()
{
    TStatement query = Prepare("PRAGMA integrity_check");
    std::string found;
    while (query.Step()) {
        if (!found.empty())
            found += "; ";
        found += query.Text(0);
    }
    return found;
}

int64_t TDatabase::LastInsertId()
{
    return sqlite3_last_insert_rowid(Db);
}

void TDatabase::BeginWrite()
{
    // The journal policy: a file made by an older build with a plain journal is kept with a
    // write-ahead log from its first write on. While another holds the file it stays as it
    // is for this write.
    bool logged = false;
    {
        TStatement mode = Prepare("PRAGMA journal_mode");
        logged = mode.Step() && mode.Text(0) == "wal";
    }
    if (!logged)
        sqlite3_exec(Db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    Execute("BEGIN IMMEDIATE");
    InTransaction = true;
}

void TDatabase::Commit()
{
    try {
        Execute("COMMIT");
    } catch (...) {
        // SQLite ends the transaction itself after some failures (a full disk, an I/O error);
        // after others it is still open, to be rolled back.
        InTransaction = sqlite3_get_autocommit(Db) == 0;
        throw;
    }
    InTransaction = false;
}

void TDatabase::Rollback()
{
    if (!InTransaction)
        return;
    InTransaction = false;
    if (sqlite3_get_autocommit(Db) == 0)
        Execute("ROLLBACK");
}

void TDatabase::Abandon() noexcept
{
    // The first error is the one to report: a rollback that fails as well says nothing new,
    // and the log undoes the transaction when the file is next opened.
    try {
        Rollback();
    } catch (...) {
    }
}

void TDatabase::Fail(const std::string& what) const
{
    throw TDatabaseError(FilePath + ": " + what);
}

} // namespace ternox::sqlite
