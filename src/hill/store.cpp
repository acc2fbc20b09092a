/*
 * Keeps a hill in an SQLite file: it makes the tables, checks what is stored, and turns rows into
 * structs and back. Opening checks the values, then the file's integrity, and then either upgrades
 * an older schema (to write) or notes in KeepsSources and KeepsQueue what the file lacks (to
 * read); the later queries go by those two flags. The inserting and updating methods open no
 * transaction of their own, so a caller that needs several to stand or fall together puts them
 * between BeginWrite and Commit, with Rollback or Abandon as the way out. Foreign keys are on, so
 * a program must be inserted before a pairing, a departure or a queue entry names it.
 */
#include "store.h"

#include "sqlite/file_kinds.h"

#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace ternox::hill {

namespace {

// Seeds are TEXT because an SQLite integer is signed and 64 bits wide: a seed above
// 9223372036854775807 would not fit one. UNIQUE (first, second) is about the ordered pair, so (3,
// 5) and (5, 3) may both be stored, while a second (3, 5) is refused.
constexpr const char* Schema = R"sql(
CREATE TABLE settings (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    size INTEGER NOT NULL CHECK (size >= 1),
    rounds INTEGER NOT NULL CHECK (rounds >= 1),
    max_cycles INTEGER NOT NULL CHECK (max_cycles >= 1),
    seed TEXT NOT NULL,
    created TEXT NOT NULL
);
CREATE TABLE programs (
    id INTEGER PRIMARY KEY,
    hash TEXT NOT NULL UNIQUE,
    text BLOB NOT NULL,
    file_name BLOB NOT NULL,
    added TEXT NOT NULL,
    age INTEGER NOT NULL DEFAULT 0,
    on_hill INTEGER NOT NULL CHECK (on_hill IN (0, 1)),
    left_in INTEGER REFERENCES programs (id),
    arrival_rank INTEGER NOT NULL,
    arrival_residents INTEGER NOT NULL,
    source BLOB
);
CREATE TABLE pairings (
    id INTEGER PRIMARY KEY,
    first INTEGER NOT NULL REFERENCES programs (id),
    second INTEGER NOT NULL REFERENCES programs (id),
    seed TEXT NOT NULL,
    rounds INTEGER NOT NULL,
    max_cycles INTEGER NOT NULL,
    first_wins INTEGER NOT NULL,
    second_wins INTEGER NOT NULL,
    draws INTEGER NOT NULL,
    UNIQUE (first, second)
);
)sql";

// The queue of a served hill, since schema 3.
constexpr const char* QueueSchema = R"sql(
CREATE TABLE queue (
    id INTEGER PRIMARY KEY,
    submitted TEXT NOT NULL,
    state TEXT NOT NULL CHECK (state IN ('queued', 'done', 'refused')),
    author BLOB NOT NULL,
    secret TEXT NOT NULL,
    text BLOB NOT NULL,
    source BLOB,
    file_name BLOB NOT NULL,
    replaces INTEGER REFERENCES programs (id),
    program INTEGER REFERENCES programs (id),
    message TEXT NOT NULL
);
)sql";

// Takes the whole text as one decimal number or throws. The digits rule in ValueRules lets 20
// digits through, and some of those are too large: 18446744073709551615 is read, while
// 18446744073709551616 overflows uint64_t and is refused here.
uint64_t ParseSeed(const std::string& text, const std::string& path)
{
    uint64_t value = 0;
    // from_chars stops without an error at the first character that is no digit, so "12x" gives 12
    // with rest at the x; only the comparison of rest with the end of the text catches that.
    const auto [rest, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || rest != text.data() + text.size())
        throw THillError(path + ": the hill is damaged (a seed reads '" + text + "')");
    return value;
}

} // namespace

// --- THillFile

void THillFile::Create(const std::string& path, const TSettings& settings)
{
    // The hill is made whole under a temporary name beside it and only then given its own,
    // a name a second init (or anything else) may have taken meanwhile: so a hill is there
    // whole or not at all, even when init is killed.
    sqlite::TDatabase::Create(
        path, sqlite::HillFile, (std::string(Schema) + QueueSchema).c_str(),
        [&](sqlite::TDatabase& db) {
            // The id is always 1, the one value the table's CHECK allows, so a hill can hold no
            // second row of settings. The seed goes in as decimal text, which ParseSeed reads
            // back.
            db.Prepare("INSERT INTO settings (id, size, rounds, max_cycles, seed, created) "
                       "VALUES (1, ?, ?, ?, ?, ?)")
                .Bind(settings.Size)
                .Bind(int64_t(settings.Rounds))
                .Bind(int64_t(settings.MaxCycles))
                .Bind(std::to_string(settings.Seed))
                .Bind(settings.Created)
                .Run();
        },
        [] { StopPointForTests("created"); });
}

THillFile::THillFile(const std::string& path, bool write)
    : Db(path, sqlite::HillFile,
        write ? sqlite::TDatabase::TAccess::Write : sqlite::TDatabase::TAccess::Read)
{
    // 1. Whole, and every value in its range? A damaged file is reported, not written to.
    CheckValues();
    // Comes after CheckValues, so a file with other tables is reported as no hill of a known
    // schema rather than by what this check says of it.
    const std::string check = IntegrityCheck();
    if (check != "ok")
        Fail("the hill is damaged (" + check + "); nothing was changed");
    Execute("PRAGMA foreign_keys = ON");
    // 2. A hill of an older schema is brought up to this one by a write; a read takes it as
    // it is.
    if (Db.Version() < sqlite::HillFile.SchemaVersion) {
        if (write)
            Upgrade();
        else {
            // Schema 1 has neither sources nor a queue, schema 2 has sources only. After an
            // upgrade both flags rightly keep their default, true.
            KeepsSources = Db.Version() >= 2;
            KeepsQueue = false;
        }
    }
}

void THillFile::Upgrade()
{
    // One transaction, which takes the write lock first: another add that upgraded the file
    // meanwhile leaves nothing to do, and a failure leaves the file as it was.
    Db.BeginWrite();
    try {
        // The version is read again now that the write lock is held, as it may have changed since
        // the constructor looked. From schema 1 both steps run, from 2 only the queue is made, and
        // from 3 neither, since repeating either would fail on a column or table already there.
        if (Db.Number("PRAGMA user_version") < 2)
            Execute("ALTER TABLE programs ADD COLUMN source BLOB");
        if (Db.Number("PRAGMA user_version") < 3)
            Execute(QueueSchema);
        Execute("PRAGMA user_version = " + std::to_string(sqlite::HillFile.SchemaVersion));
        Db.Commit();
    } catch (...) {
        // Abandon raises nothing of its own, so the bare throw passes on the error that stopped
        // the upgrade.
        Db.Abandon();
        throw;
    }
}

THillFile::~THillFile() = default;

namespace {

// One rule a stored value keeps, as an SQL condition on its row, and the words for it.
struct TValueRule {
    const char* Table;
    const char* Column;
    // True for a good row; false and NULL both count as broken. CheckValues puts it inside
    // coalesce(...), so it may hold an OR at its top level.
    std::string Condition;
    std::string Wanted;
};

// The type is tested as well as the range because an SQLite column declared INTEGER can still hold
// other types: 2.5 is stored as a real number and would pass BETWEEN 1 AND 10. The bounds are
// inclusive.
std::string WholeNumber(const char* column, int64_t least, int64_t most)
{
    return std::string("typeof(") + column + ") = 'integer' AND " + column + " BETWEEN "
        + std::to_string(least) + " AND " + std::to_string(most);
}

std::string WholeNumberWords(int64_t least, int64_t most)
{
    return "a whole number from " + std::to_string(least) + " to " + std::to_string(most);
}

// The rules, table by table. SQLite keeps a column's CHECK only when the row is written, and
// skips them on a read-only connection's integrity check, so they are checked here.
std::vector<TValueRule> ValueRules()
{
    const int64_t most = INT64_MAX;
    const std::string count = WholeNumberWords(0, most);
    const std::string seed = "decimal digits, at most 20";
    // The GLOB pattern matches text with a character other than 0 to 9 anywhere in it, so NOT GLOB
    // leaves digits only; a sign, a space or a decimal point is refused. Twenty is the length of
    // the largest uint64_t in decimal.
    auto digits = [](const char* column) {
        return std::string("typeof(") + column + ") = 'text' AND length(" + column
            + ") BETWEEN 1 AND 20 AND " + column + " NOT GLOB '*[^0-9]*'";
    };
    // CheckValues also takes from this list the columns each table must have, so a new column
    // needs a rule here to be looked for at all. One that older schemas lack must be left out for
    // them, as is done for the queue and for programs.source. When several rules are broken, the
    // earliest in the list is the one reported.
    return {
        { "settings", "size", WholeNumber("size", 1, MostSize), WholeNumberWords(1, MostSize) },
        { "settings", "rounds", WholeNumber("rounds", 1, MostRounds),
            WholeNumberWords(1, MostRounds) },
        { "settings", "max_cycles", WholeNumber("max_cycles", 1, INT32_MAX),
            WholeNumberWords(1, INT32_MAX) },
        { "settings", "seed", digits("seed"), seed },
        { "settings", "created", "typeof(created) = 'text'", "text" },
        { "programs", "hash",
            "typeof(hash) = 'text' AND length(hash) = 64 AND hash NOT GLOB '*[^0-9a-f]*'",
            "64 lower-case hex digits" },
        { "programs", "text", "typeof(text) = 'blob'", "bytes" },
        { "programs", "file_name", "typeof(file_name) = 'blob'", "bytes" },
        { "programs", "added", "typeof(added) = 'text'", "text" },
        { "programs", "age", WholeNumber("age", 0, most), count },
        { "programs", "on_hill", "typeof(on_hill) = 'integer' AND on_hill IN (0, 1)", "0 or 1" },
        { "programs", "left_in",
            "(on_hill = 1 AND left_in IS NULL) OR (on_hill = 0 AND typeof(left_in) = 'integer')",
            "empty while on the hill, else the add that pushed it off" },
        { "programs", "arrival_rank", WholeNumber("arrival_rank", 0, most), count },
        { "programs", "arrival_residents", WholeNumber("arrival_residents", 0, most), count },
        { "pairings", "first", "typeof(first) = 'integer'", "a program's number" },
        { "pairings", "second", "typeof(second) = 'integer'", "a program's number" },
        { "pairings", "seed", digits("seed"), seed },
        { "pairings", "rounds", WholeNumber("rounds", 1, MostRounds),
            WholeNumberWords(1, MostRounds) },
        { "pairings", "max_cycles", WholeNumber("max_cycles", 1, INT32_MAX),
            WholeNumberWords(1, INT32_MAX) },
        { "pairings", "first_wins",
            WholeNumber("first_wins", 0, most) + " AND first_wins <= rounds",
            "a whole number from 0 to the rounds" },
        { "pairings", "second_wins",
            WholeNumber("second_wins", 0, most) + " AND second_wins <= rounds",
            "a whole number from 0 to the rounds" },
        { "pairings", "draws", WholeNumber("draws", 0, most) + " AND draws <= rounds",
            "a whole number from 0 to the rounds" },
        { "queue", "submitted", "typeof(submitted) = 'text'", "text" },
        { "queue", "state", "state IN ('queued', 'done', 'refused')", "queued, done or refused" },
        { "queue", "author", "typeof(author) = 'blob'", "bytes" },
        { "queue", "secret", "typeof(secret) = 'text'", "text" },
        { "queue", "text", "typeof(text) = 'blob'", "bytes" },
        { "queue", "file_name", "typeof(file_name) = 'blob'", "bytes" },
        { "queue", "replaces", "replaces IS NULL OR typeof(replaces) = 'integer'",
            "empty or a program's number" },
        { "queue", "program",
            "(state = 'done' AND typeof(program) = 'integer') OR (state <> 'done' AND program IS "
            "NULL)",
            "the program's number once fought, else empty" },
        { "queue", "message", "typeof(message) = 'text'", "text" },
    };
}

} // namespace

// Runs before any upgrade, so it must accept the older schemas as they are: it looks at which
// tables and columns exist and fits the rules to them. It only reads, and fails at the first thing
// wrong.
void THillFile::CheckValues()
{
    // 1. Every column there: a file with our marks but other tables is refused alike by
    // every command, before any of them reads a row.
    // The queue came with schema 3: an older hill has none.
    TStatement queue = Prepare("SELECT count(*) FROM sqlite_schema WHERE name = 'queue'");
    const bool hasQueue = queue.Step() && queue.Integer(0) == 1;
    std::vector<TValueRule> rules = ValueRules();
    // With no such table, preparing a query for one of these rules would itself fail. The
    // string_view makes the comparison go by the characters, not by the addresses of two literals.
    if (!hasQueue)
        std::erase_if(
            rules, [](const TValueRule& rule) { return rule.Table == std::string_view("queue"); });
    // The sources came with schema 2.
    TStatement source
        = Prepare("SELECT count(*) FROM pragma_table_info('programs') WHERE name = 'source'");
    if (source.Step() && source.Integer(0) == 1)
        rules.push_back({ "programs", "source", "source IS NULL OR typeof(source) = 'blob'",
            "empty or bytes" });
    for (const char* table : { "settings", "programs", "pairings", "queue" }) {
        if (!hasQueue && table == std::string_view("queue"))
            continue;
        // Added by hand, as id has no rule of its own but the query for broken values below
        // selects it.
        std::vector<const char*> columns { "id" };
        for (const TValueRule& rule : rules)
            if (std::string_view(rule.Table) == table)
                columns.push_back(rule.Column);
        for (const char* column : columns) {
            TStatement has = Prepare("SELECT count(*) FROM pragma_table_info(?) WHERE name = ?");
            has.Bind(std::string(table)).Bind(std::string(column));
            if (!has.Step() || has.Integer(0) != 1)
                Fail(std::string("not a hill of a schema this ternox-hill knows (the table ")
                    + table + " has no column " + column + "); nothing was changed");
        }
    }
    // 2. Every value in its range. The rules' text is this file's own: nothing read from the
    // hill goes into it.
    for (const TValueRule& rule : rules) {
        // Looks for one row that breaks the rule. A NULL state makes its IN condition NULL, and
        // NOT NULL is NULL again, which WHERE drops; coalesce turns it into 0, so the row is
        // found. quote() writes the value as an SQL literal, which lets the message tell the text
        // '12' from the number 12.
        TStatement query = Prepare((std::string("SELECT id, quote(") + rule.Column + ") FROM "
            + rule.Table + " WHERE NOT coalesce(" + rule.Condition + ", 0) LIMIT 1")
                                       .c_str());
        if (!query.Step())
            continue;
        const std::string table = rule.Table;
        std::string where = table == "settings" ? std::string("settings")
            : table == "programs"               ? "program #" + std::to_string(query.Integer(0))
            : table == "queue"                  ? "queue entry " + std::to_string(query.Integer(0))
                                                : "pairing " + std::to_string(query.Integer(0));
        std::string value = query.Text(1);
        // A quoted blob takes two hex digits a byte, so a stored program could fill the message;
        // what is shown ends after 40 characters and the dots.
        if (value.size() > 40)
            value = value.substr(0, 40) + "...";
        Fail("the hill is damaged (" + where + ": " + rule.Column + " is " + ShownText(value)
            + ", not " + rule.Wanted + "); nothing was changed");
    }
    // The rules only find bad rows, and an empty settings table has none, so the row's presence
    // needs a check of its own.
    TStatement settings = Prepare("SELECT count(*) FROM settings WHERE id = 1");
    if (!settings.Step() || settings.Integer(0) != 1)
        Fail("the hill is damaged (it has no settings); nothing was changed");
}

TStatement THillFile::Prepare(const std::string& sql)
{
    return Db.Prepare(sql);
}

void THillFile::Execute(const std::string& sql)
{
    Db.Execute(sql);
}

void THillFile::Fail(const std::string& what)
{
    Db.Fail(what);
}

TSettings THillFile::Settings()
{
    TStatement query
        = Prepare("SELECT size, rounds, max_cycles, seed, created FROM settings WHERE id = 1");
    if (!query.Step())
        Fail("the hill is damaged (it has no settings)");
    TSettings settings;
    settings.Size = query.Integer(0);
    settings.Rounds = uint64_t(query.Integer(1));
    // The narrowing loses nothing for a value CheckValues has passed: it holds max_cycles to at
    // most INT32_MAX.
    settings.MaxCycles = int32_t(query.Integer(2));
    settings.Seed = ParseSeed(query.Text(3), Path());
    settings.Created = query.Text(4);
    return settings;
}

namespace {

// The programs' columns; a hill of schema 1, read without being upgraded, has no sources.
std::string ProgramColumns(bool sources)
{
    // ReadProgramRow reads by position, so the order here and the indices there must change
    // together. Selecting NULL in place of a missing source keeps position 10 filled, and it reads
    // as no source. The trailing space lets callers append their WHERE or ORDER BY.
    return std::string("SELECT id, hash, text, file_name, added, age, on_hill, left_in, "
                       "arrival_rank, arrival_residents, ")
        + (sources ? "source" : "NULL") + " FROM programs ";
}

TProgramRow ReadProgramRow(TStatement& query)
{
    TProgramRow row;
    row.Id = query.Integer(0);
    row.Hash = query.Text(1);
    row.Text = query.Blob(2);
    row.FileName = query.Blob(3);
    row.Added = query.Text(4);
    row.Age = query.Integer(5);
    row.OnHill = query.Integer(6) != 0;
    // NULL becomes 0, which stands for no program: SQLite numbers the rows of a new table from 1.
    row.LeftIn = query.IsNull(7) ? 0 : query.Integer(7);
    row.ArrivalRank = query.Integer(8);
    row.ArrivalResidents = query.Integer(9);
    // No source and an empty source stay apart: NULL leaves Source unset, while an empty blob sets
    // it to an empty string.
    if (!query.IsNull(10))
        row.Source = query.Blob(10);
    return row;
}

} // namespace

std::vector<TProgramRow> THillFile::Programs(bool onHillOnly)
{
    TStatement query = Prepare(ProgramColumns(KeepsSources)
        + (onHillOnly ? "WHERE on_hill = 1 ORDER BY id" : "ORDER BY id"));
    std::vector<TProgramRow> rows;
    while (query.Step())
        rows.push_back(ReadProgramRow(query));
    return rows;
}

// Programs that have left the hill are found too, as the query does not ask for on_hill. The hash
// is UNIQUE, so there is at most one row to read.
std::optional<TProgramRow> THillFile::ProgramByHash(const std::string& hash)
{
    TStatement query = Prepare(ProgramColumns(KeepsSources) + "WHERE hash = ?");
    query.Bind(hash);
    if (!query.Step())
        return std::nullopt;
    return ReadProgramRow(query);
}

std::vector<TPairingRow> THillFile::Pairings()
{
    TStatement query = Prepare("SELECT id, first, second, seed, rounds, max_cycles, first_wins, "
                               "second_wins, draws FROM pairings ORDER BY id");
    std::vector<TPairingRow> rows;
    while (query.Step()) {
        TPairingRow row;
        row.Id = query.Integer(0);
        row.First = query.Integer(1);
        row.Second = query.Integer(2);
        row.Seed = ParseSeed(query.Text(3), Path());
        row.Rounds = uint64_t(query.Integer(4));
        row.MaxCycles = int32_t(query.Integer(5));
        row.Score = { uint64_t(query.Integer(6)), uint64_t(query.Integer(7)),
            uint64_t(query.Integer(8)) };
        rows.push_back(row);
    }
    return rows;
}

std::string THillFile::IntegrityCheck()
{
    return Db.IntegrityCheck();
}

void THillFile::BeginWrite()
{
    Db.BeginWrite();
}

void THillFile::Commit()
{
    Db.Commit();
}

void THillFile::Rollback()
{
    Db.Rollback();
}

void THillFile::Abandon() noexcept
{
    Db.Abandon();
}

// Enters a program as a newcomer: age 0, on the hill, its arrival figures 0 until SetArrival fills
// them. The row's own Id, Age, OnHill, LeftIn and arrival fields are not looked at. A hash already
// stored breaks the UNIQUE constraint, so a caller can ask ProgramByHash first. Returns the new
// program's number.
int64_t THillFile::InsertProgram(const TProgramRow& program)
{
    TStatement insert = Prepare(
        "INSERT INTO programs (hash, text, file_name, added, age, on_hill, left_in, "
        "arrival_rank, arrival_residents, source) VALUES (?, ?, ?, ?, 0, 1, NULL, 0, 0, ?)");
    insert.Bind(program.Hash).BindBlob(program.Text).BindBlob(program.FileName).Bind(program.Added);
    if (program.Source)
        insert.BindBlob(*program.Source);
    else
        insert.BindNull();
    insert.Run();
    return Db.LastInsertId();
}

// Both programs must already be in the table, since the foreign keys are checked as the statement
// runs and not at the commit. The pairing's Id is ignored and SQLite picks one.
void THillFile::InsertPairing(const TPairingRow& pairing)
{
    Prepare("INSERT INTO pairings (first, second, seed, rounds, max_cycles, first_wins, "
            "second_wins, draws) VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
        .Bind(pairing.First)
        .Bind(pairing.Second)
        .Bind(std::to_string(pairing.Seed))
        .Bind(int64_t(pairing.Rounds))
        .Bind(int64_t(pairing.MaxCycles))
        .Bind(int64_t(pairing.Score.FirstWins))
        .Bind(int64_t(pairing.Score.SecondWins))
        .Bind(int64_t(pairing.Score.Draws))
        .Run();
}

void THillFile::SetArrival(int64_t id, int64_t rank, int64_t residents)
{
    Prepare("UPDATE programs SET arrival_rank = ?, arrival_residents = ? WHERE id = ?")
        .Bind(rank)
        .Bind(residents)
        .Bind(id)
        .Run();
}

// Sets both columns in one statement because CheckValues ties them together: off the hill means
// left_in holds a number. That number must be a stored program's. The row itself stays, so
// pairings that name the program remain valid.
void THillFile::SetLeft(int64_t id, int64_t leftIn)
{
    Prepare("UPDATE programs SET on_hill = 0, left_in = ? WHERE id = ?")
        .Bind(leftIn)
        .Bind(id)
        .Run();
}

void THillFile::AddAge(int64_t id)
{
    Prepare("UPDATE programs SET age = age + 1 WHERE id = ?").Bind(id).Run();
}

std::vector<TQueueRow> THillFile::Queue()
{
    std::vector<TQueueRow> rows;
    // An older hill opened to read has no queue table, and preparing the query would fail.
    if (!KeepsQueue)
        return rows;
    TStatement query = Prepare("SELECT id, submitted, state, author, secret, text, source, "
                               "file_name, replaces, program, message FROM queue ORDER BY id");
    while (query.Step()) {
        TQueueRow row;
        row.Id = query.Integer(0);
        row.Submitted = query.Text(1);
        row.State = query.Text(2);
        row.Author = query.Blob(3);
        row.Secret = query.Text(4);
        row.Text = query.Blob(5);
        if (!query.IsNull(6))
            row.Source = query.Blob(6);
        row.FileName = query.Blob(7);
        row.Replaces = query.IsNull(8) ? 0 : query.Integer(8);
        row.Program = query.IsNull(9) ? 0 : query.Integer(9);
        row.Message = query.Text(10);
        rows.push_back(std::move(row));
    }
    return rows;
}

// State, program and message are fixed in the statement, so whatever the row holds for them is
// ignored. The values are bound in the order of the question marks, which is why the optional ones
// bind a NULL rather than being skipped.
int64_t THillFile::InsertQueued(const TQueueRow& row)
{
    TStatement insert
        = Prepare("INSERT INTO queue (submitted, state, author, secret, text, source, file_name, "
                  "replaces, program, message) VALUES (?, 'queued', ?, ?, ?, ?, ?, ?, NULL, '')");
    insert.Bind(row.Submitted).BindBlob(row.Author).Bind(row.Secret).BindBlob(row.Text);
    if (row.Source)
        insert.BindBlob(*row.Source);
    else
        insert.BindNull();
    insert.BindBlob(row.FileName);
    // A 0 has to be stored as NULL: as a number it would name program 0 and break the foreign key.
    if (row.Replaces)
        insert.Bind(row.Replaces);
    else
        insert.BindNull();
    insert.Run();
    return Db.LastInsertId();
}

// Pass a program's number with 'done' and 0 with 'refused'. The table itself does not tie the two
// columns together, but CheckValues does: an entry 'refused' with program 7, or 'done' with none,
// would be stored and then make the next opening report the hill as damaged.
void THillFile::FinishQueued(
    int64_t id, const std::string& state, int64_t program, const std::string& message)
{
    TStatement update
        = Prepare("UPDATE queue SET state = ?, program = ?, message = ? WHERE id = ?");
    update.Bind(state);
    if (program)
        update.Bind(program);
    else
        update.BindNull();
    update.Bind(message).Bind(id).Run();
}

// Only a comparison of two results from the same open THillFile means anything; the number does
// not change for writes made through this connection itself.
int64_t THillFile::DataVersion()
{
    return Db.Number("PRAGMA data_version");
}

void StopPointForTests(const char* point)
{
    const char* wanted = std::getenv("TERNOX_HILL_STOP_AT");
    if (wanted && std::strcmp(wanted, point) == 0) {
        ::unsetenv("TERNOX_HILL_STOP_AT");
        std::raise(SIGSTOP);
    }
}

// Gives whole seconds. The fields have a fixed width with the largest unit first, so for
// four-digit years sorting these texts also sorts the times.
std::string NowIso8601()
{
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc {};
    gmtime_r(&now, &utc);
    // The text takes 20 characters and its closing null, so 32 leaves room.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

} // namespace ternox::hill
