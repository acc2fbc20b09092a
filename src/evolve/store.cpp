/*
 * Keeps a breeding run in an SQLite database: creates it, checks it on opening, reads it back and
 * adds generations. Opening runs the integrity check, then the value checks, and reads the
 * settings last, so the readers and Record start from a run whose numbers have been compared with
 * one another. Generations are numbered from 0 without a gap, so their count is also the number
 * the next one must carry. Programs sit in slots from 1, in the order of the member list. A
 * changed column must be carried through the schema, the value rules, the inserts and the shared
 * column list.
 */
#include "store.h"

#include "genome.h"
#include "hill/runner_link.h"
#include "sqlite/file_kinds.h"

#include <charconv>
#include <climits>
#include <optional>
#include <set>

namespace ternox::evolve {

namespace {

// SQLite's column types are preferences, not guarantees: an INTEGER column can still hold 2.5 or a
// blob, which is why ValueRules tests typeof as well. The seed and random_state are TEXT because
// they are unsigned 64-bit numbers and SQLite's integers are signed.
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

// Turns the stored decimal text back into the unsigned number that std::to_string wrote, or throws
// an error that carries the path and the text.
uint64_t ParseState(const std::string& text, const std::string& path)
{
    uint64_t value = 0;
    const auto [rest, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The digits rule in ValueRules lets through 20 digits, but the largest value,
    // 18446744073709551615, also has 20. Text such as 99999999999999999999 passes that rule and is
    // refused here as out of range. The test on rest refuses text with anything after the number.
    if (text.empty() || error != std::errc() || rest != text.data() + text.size())
        throw TRunError(path + ": the run is damaged (a seed reads '" + text + "')");
    return value;
}

} // namespace

// The rows are inserted in the callback, after which the constructor can open the file. The values
// are not checked here: settings outside the ranges in ValueRules, or an empty list of opponents,
// would be written and then refused on opening.
void TRunFile::Create(const std::string& path, const TRunSettings& settings,
    const std::vector<TKeptFile>& opponents, const std::vector<TKeptFile>& starters)
{
    // Made whole under a temporary name beside it, so that a run is there whole or not at all.
    sqlite::TDatabase::Create(path, sqlite::RunFile, Schema, [&](sqlite::TDatabase& db) {
        // The id is always 1, and the table's CHECK allows no other, so there can be no second row
        // of settings.
        db.Prepare("INSERT INTO settings (id, population, rounds, max_cycles, seed, created) "
                   "VALUES (1, ?, ?, ?, ?, ?)")
            .Bind(int64_t(settings.Population))
            .Bind(int64_t(settings.Rounds))
            .Bind(int64_t(settings.MaxCycles))
            .Bind(std::to_string(settings.Seed))
            .Bind(settings.Created)
            .Run();
        for (const char* table : { "opponents", "starters" }) {
            // A table's name cannot be bound as a parameter, so it is joined into the SQL; it
            // comes from the two literals above, never from input.
            const auto& files = std::string(table) == "opponents" ? opponents : starters;
            const std::string sql = std::string("INSERT INTO ") + table
                + " (number, file_name, text) VALUES (?, ?, ?)";
            // Numbers start at 1 and follow the order of the list. A "from" program names its
            // starting file by this number, so the order must be kept. Names and texts go in as
            // blobs, since the rules want typeof 'blob' and a BLOB column does not convert text.
            for (size_t i = 0; i < files.size(); ++i)
                db.Prepare(sql)
                    .Bind(int64_t(i + 1))
                    .BindBlob(files[i].FileName)
                    .BindBlob(files[i].Text)
                    .Run();
        }
    });
}

TRunFile::TRunFile(const std::string& path, bool write)
    : Db(path, sqlite::RunFile,
        write ? sqlite::TDatabase::TAccess::Write : sqlite::TDatabase::TAccess::Read)
{
    // 1. Whole? A damaged file is reported, not written to.
    const std::string found = Db.IntegrityCheck();
    if (found != "ok")
        Db.Fail("the run is damaged (" + found + "); nothing was changed");
    // Runs before FSettings is filled, so the checks take the population and the rounds from the
    // database and must not use Settings().
    CheckValues();
    // 2. The settings the whole run keeps.
    sqlite::TStatement query = Db.Prepare(
        "SELECT population, rounds, max_cycles, seed, created FROM settings WHERE id = 1");
    if (!query.Step())
        Db.Fail("the run is damaged (it has no settings); nothing was changed");
    FSettings.Population = uint64_t(query.Integer(0));
    FSettings.Rounds = uint64_t(query.Integer(1));
    // The narrowing loses nothing, because the max_cycles rule has already held the value to 1 to
    // INT32_MAX.
    FSettings.MaxCycles = int32_t(query.Integer(2));
    FSettings.Seed = ParseState(query.Text(3), path);
    FSettings.Created = query.Text(4);
}

TRunFile::~TRunFile() = default;

namespace {

// One rule a stored value keeps, as an SQL condition on its row, and the words for it. The
// rules' text is this file's own: nothing read from the run goes into it.
struct TValueRule {
    const char* Table;
    const char* Column;
    // May come out true, false or NULL; CheckValues counts NULL as broken.
    std::string Condition;
    // Ends the message "... is X, not ...", so it is worded to follow "not".
    std::string Wanted;
};

// The bounds are SQL expressions, so a subquery or a product serves as well as a number. The
// typeof test is needed because 2.5 also lies between 1 and 100. A caller may append a further
// AND, as the losses rule does.
std::string WholeNumber(
    const std::string& column, const std::string& least, const std::string& most)
{
    return "typeof(" + column + ") = 'integer' AND " + column + " BETWEEN " + least + " AND "
        + most;
}

// The order matters, because CheckValues stops at the first broken rule: the settings come first,
// and the later conditions use their population and rounds as limits. The rules are also the list
// of columns that must exist, so a new column without a rule is checked for neither presence nor
// value.
std::vector<TValueRule> ValueRules()
{
    // These pieces are pasted into the conditions and evaluated by SQLite. With a population of
    // 64, 8 rounds and 3 opponents, one program has 8 * 3 = 24 battles, and a whole generation at
    // most 64 * 24 = 1536.
    const std::string population = "(SELECT population FROM settings WHERE id = 1)";
    const std::string starters = "(SELECT count(*) FROM starters)";
    // Every program fights every opponent the run's rounds; a kept one carries those scores.
    const std::string battles = "(SELECT rounds FROM settings WHERE id = 1) * (SELECT count(*) "
                                "FROM opponents)";
    // The GLOB pattern matches text with a character other than a digit somewhere in it, so NOT
    // GLOB leaves digits alone; the length test shuts out empty text, which the pattern would let
    // through.
    auto digits = [](const char* column) {
        return std::string("typeof(") + column + ") = 'text' AND length(" + column
            + ") BETWEEN 1 AND 20 AND " + column + " NOT GLOB '*[^0-9]*'";
    };
    const std::string count = "a whole number from 0";
    // Some rules tie columns together. With 24 battles a program, 10 wins, 4 draws and 10 losses
    // add up, and the score must be 3 * 10 + 4 = 34. Generation 0 may hold random, from and
    // mutated programs, the last two with a starting program as first parent; without starting
    // programs that range is 1 to 0, so just random ones pass. Later generations may hold all
    // origins but "from", and their parents are slots.
    return {
        { "settings", "population", WholeNumber("population", "1", std::to_string(MostPopulation)),
            "a whole number from 1 to " + std::to_string(MostPopulation) },
        { "settings", "rounds", WholeNumber("rounds", "1", std::to_string(MostRounds)),
            "a whole number from 1 to " + std::to_string(MostRounds) },
        { "settings", "max_cycles", WholeNumber("max_cycles", "1", std::to_string(INT32_MAX)),
            "a whole number from 1 to " + std::to_string(INT32_MAX) },
        { "settings", "seed", digits("seed"), "decimal digits, at most 20" },
        { "settings", "created", "typeof(created) = 'text'", "text" },
        { "opponents", "number", "typeof(number) = 'integer'", "a whole number" },
        { "opponents", "file_name", "typeof(file_name) = 'blob'", "bytes" },
        { "opponents", "text", "typeof(text) = 'blob'", "bytes" },
        { "starters", "number", "typeof(number) = 'integer'", "a whole number" },
        { "starters", "file_name", "typeof(file_name) = 'blob'", "bytes" },
        { "starters", "text", "typeof(text) = 'blob'", "bytes" },
        { "generations", "number", WholeNumber("number", "0", std::to_string(INT64_MAX)), count },
        { "generations", "random_state", digits("random_state"), "decimal digits, at most 20" },
        { "generations", "battles", WholeNumber("battles", "0", population + " * " + battles),
            "a whole number from 0 to the battles of a whole generation" },
        { "programs", "generation", "generation IN (SELECT number FROM generations)",
            "a generation the run has" },
        { "programs", "slot", WholeNumber("slot", "1", population),
            "a whole number from 1 to the population" },
        { "programs", "code", "typeof(code) = 'blob' AND length(code) >= 1",
            "the bytes of one slot or more" },
        { "programs", "slots", WholeNumber("slots", "1", "100"), "a whole number from 1 to 100" },
        { "programs", "wins", WholeNumber("wins", "0", battles), count },
        { "programs", "draws", WholeNumber("draws", "0", battles), count },
        { "programs", "losses",
            WholeNumber("losses", "0", battles) + " AND wins + draws + losses = " + battles,
            "what makes the wins, draws and losses the rounds against every opponent" },
        { "programs", "score", "typeof(score) = 'integer' AND score = 3 * wins + draws",
            "3 for a win and 1 for a draw" },
        { "programs", "origin",
            "origin IN ('random', 'from', 'kept', 'mutated', 'crossed') AND (origin IN "
            "('random', 'from', 'mutated') OR generation > 0) AND (origin <> 'from' OR "
            "generation = 0)",
            "random, from, kept, mutated or crossed, as its generation allows" },
        { "programs", "first_parent",
            "typeof(first_parent) = 'integer' AND CASE WHEN origin = 'random' THEN first_parent "
            "= 0 WHEN generation = 0 THEN first_parent BETWEEN 1 AND "
                + starters + " ELSE first_parent BETWEEN 1 AND " + population + " END",
            "0 for a random program, else a slot of the generation before (or a starting "
            "program)" },
        { "programs", "second_parent",
            "typeof(second_parent) = 'integer' AND CASE WHEN origin = 'crossed' THEN "
            "second_parent BETWEEN 1 AND "
                + population + " ELSE second_parent = 0 END",
            "a slot of the generation before for a crossed program, else 0" },
    };
}

} // namespace

void TRunFile::Damaged(const std::string& what) const
{
    // The callers go on as if this never returns: after a failed check they use the row or count
    // it vouched for.
    Db.Fail("the run is damaged (" + what + "); nothing was changed");
}

void TRunFile::CheckValues()
{
    // 1. Every column there: a file with our marks but other tables is refused alike by every
    // command, before any of them reads a row.
    const std::vector<TValueRule> rules = ValueRules();
    for (const char* table : { "settings", "opponents", "starters", "generations", "programs" })
        for (const TValueRule& rule : rules) {
            // Compares the characters; comparing the two const char* values would compare
            // addresses.
            if (std::string_view(rule.Table) != table)
                continue;
            sqlite::TStatement has
                = Db.Prepare("SELECT count(*) FROM pragma_table_info(?) WHERE name = ?");
            has.Bind(std::string(table)).Bind(std::string(rule.Column));
            if (!has.Step() || has.Integer(0) != 1)
                Damaged(std::string("the table ") + table + " has no column " + rule.Column);
        }
    sqlite::TStatement settings = Db.Prepare("SELECT count(*) FROM settings WHERE id = 1");
    if (!settings.Step() || settings.Integer(0) != 1)
        Damaged("it has no settings");
    // Without opponents the battles of a program would come to 0, and every score with them.
    sqlite::TStatement opponents = Db.Prepare("SELECT count(*) FROM opponents");
    if (!opponents.Step() || opponents.Integer(0) == 0)
        Damaged("it has no opponents");
    // 2. Every value in its range, the first that is not named by its row.
    for (const TValueRule& rule : rules) {
        const std::string table = rule.Table;
        // The key becomes the row's name in the message: for programs "3, slot 7", which reads
        // "generation 3, slot 7" below. Settings have one row and need no key.
        const std::string key = table == "programs" ? "generation || ', slot ' || slot"
            : table == "settings"                   ? "''"
                                                    : "number";
        // Looks for one row that breaks the rule. A comparison with NULL gives NULL, and NOT NULL
        // is still NULL, so without the coalesce to 0 such a row would slip past the WHERE. The
        // quote() call gives the value as an SQL literal, so that text, blobs and NULL can be told
        // apart in the message.
        sqlite::TStatement query = Db.Prepare(("SELECT " + key + ", quote(" + rule.Column
            + ") FROM " + table + " WHERE NOT coalesce(" + rule.Condition + ", 0) LIMIT 1")
                                                  .c_str());
        if (!query.Step())
            continue;
        const std::string where = table == "settings" ? std::string("settings")
            : table == "programs"                     ? "generation " + query.Text(0)
            : table == "generations"                  ? "generation " + query.Text(0)
            : table == "opponents"                    ? "opponent " + query.Text(0)
                                                      : "starting program " + query.Text(0);
        std::string value = query.Text(1);
        // A program's text can be long, so the message shows the first 40 bytes of the literal.
        if (value.size() > 40)
            value = value.substr(0, 40) + "...";
        Damaged(
            where + ": " + rule.Column + " is " + hill::ShownText(value) + ", not " + rule.Wanted);
    }
    // 3. The run as a whole: the generations from 0 without a gap, and each of them whole.
    auto first = [&](const char* sql) -> std::optional<int64_t> {
        sqlite::TStatement query = Db.Prepare(sql);
        // No row, or a NULL in it, means the query found nothing wrong.
        if (!query.Step() || query.IsNull(0))
            return std::nullopt;
        return query.Integer(0);
    };
    // The first half finds a gap after an existing generation: with 0, 1 and 3 stored, 1 + 1 = 2
    // is below the maximum and absent. The second half reports 0 when there are generations but no
    // first one. A new run with no generations passes both.
    if (const auto missing = first("SELECT g.number + 1 FROM generations g WHERE g.number + 1 "
                                   "< (SELECT max(number) FROM generations) AND g.number + 1 NOT "
                                   "IN (SELECT number FROM generations) "
                                   "UNION ALL SELECT 0 FROM generations WHERE NOT EXISTS "
                                   "(SELECT 1 FROM generations WHERE number = 0) LIMIT 1"))
        Damaged("generation " + std::to_string(*missing) + " is missing");
    // Slots are whole numbers from 1 to the population and the primary key forbids doubles, so the
    // right count means that each slot is filled exactly once.
    if (const auto partial = first("SELECT number FROM generations g WHERE (SELECT count(*) FROM "
                                   "programs p WHERE p.generation = g.number) <> (SELECT "
                                   "population FROM settings WHERE id = 1) LIMIT 1"))
        Damaged("generation " + std::to_string(*partial)
            + " does not hold as many programs as the population");
    // 4. What the evolver breeds from: starting programs with instructions, and code written
    // as it writes code, one slot a line, as many as its slots.
    sqlite::TStatement starters = Db.Prepare("SELECT number, text FROM starters");
    while (starters.Step())
        if (hill::ParseText(starters.Blob(1)).LinesRead == 0)
            Damaged(
                "starting program " + std::to_string(starters.Integer(0)) + " has no instructions");
    sqlite::TStatement codes = Db.Prepare("SELECT generation, slot, code, slots FROM programs");
    while (codes.Step()) {
        const std::string code = codes.Blob(2);
        // Stored code has no name line, while a program file starts with one, so an empty line is
        // put in front before parsing.
        const TCode slots = CodeOf(hill::ParseText("\n" + code));
        // Writes the parsed slots out again and wants the same bytes, so code spelled in any other
        // way than ProgramFile's is refused; substr(1) drops the empty name line. Best and
        // Summaries compare code as bytes, and one spelling for each program keeps those
        // comparisons true.
        if (slots.size() != uint64_t(codes.Integer(3)) || ProgramFile("", slots).substr(1) != code)
            Damaged("generation " + std::to_string(codes.Integer(0)) + ", slot "
                + std::to_string(codes.Integer(1))
                + ": its code is not code the evolver writes, one slot a line");
    }
}

namespace {

// Takes a query whose first two columns are the file name and the text, in that order; the
// caller's ORDER BY decides the order of the list.
std::vector<TKeptFile> KeptFiles(sqlite::TStatement query)
{
    std::vector<TKeptFile> files;
    while (query.Step())
        files.push_back({ query.Blob(0), query.Blob(1) });
    return files;
}

// ReadMember reads columns 0 to 7 by position, and Best reads 8 and 9 itself, so a column put in
// or moved here changes both. The space at the end lets the callers append their WHERE.
constexpr const char* MemberColumns
    = "SELECT code, slots, wins, draws, losses, origin, "
      "first_parent, second_parent, generation, slot FROM programs ";

// Reads the row the query stands on and does not step, so the caller must have stepped to it. The
// stored score is left out: TMember works it out from wins and draws, and the score rule holds the
// two equal.
TMember ReadMember(sqlite::TStatement& query)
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
    return KeptFiles(Db.Prepare("SELECT file_name, text FROM opponents ORDER BY number"));
}

std::vector<TKeptFile> TRunFile::Starters()
{
    return KeptFiles(Db.Prepare("SELECT file_name, text FROM starters ORDER BY number"));
}

// Also the number of the next generation, since the numbers run from 0 without a gap.
int64_t TRunFile::Generations()
{
    sqlite::TStatement query = Db.Prepare("SELECT count(*) FROM generations");
    return query.Step() ? query.Integer(0) : 0;
}

TGeneration TRunFile::Generation(int64_t number)
{
    TGeneration generation;
    generation.Number = number;
    sqlite::TStatement head
        = Db.Prepare("SELECT random_state, battles FROM generations WHERE number = ?");
    head.Bind(number);
    if (!head.Step())
        throw TRunError(
            Path() + ": the run is damaged (generation " + std::to_string(number) + " is missing)");
    generation.RandomState = ParseState(head.Text(0), Path());
    generation.Battles = uint64_t(head.Integer(1));
    // Sorting by slot puts slot 1 at Members[0], the reverse of the i + 1 in Record, so that a
    // parent number p means Members[p - 1] of the generation before.
    sqlite::TStatement query
        = Db.Prepare((std::string(MemberColumns) + "WHERE generation = ? ORDER BY slot").c_str());
    query.Bind(number);
    while (query.Step())
        generation.Members.push_back(ReadMember(query));
    // CheckValues looked at the file when it was opened; this count also covers a generation
    // recorded since then.
    if (generation.Members.size() != FSettings.Population)
        throw TRunError(Path() + ": the run is damaged (generation " + std::to_string(number)
            + " holds " + std::to_string(generation.Members.size()) + " programs, not "
            + std::to_string(FSettings.Population) + ")");
    return generation;
}

std::vector<TGenerationSummary> TRunFile::Summaries()
{
    // The inner join gives every group at least one program, so the mean below never divides by 0.
    // Programs count as different when their code differs in any byte.
    sqlite::TStatement query = Db.Prepare(
        "SELECT g.number, g.battles, max(p.score), sum(p.score), count(*), count(DISTINCT p.code) "
        "FROM generations g JOIN programs p ON p.generation = g.number "
        "GROUP BY g.number ORDER BY g.number");
    std::vector<TGenerationSummary> summaries;
    while (query.Step()) {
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

// Walks the programs from the best down and keeps the first row of each code. If the rows are A
// with 34, A again with 34 and B with 30, a count of 2 gives A and B. The list is shorter than
// count when there are not enough different programs.
std::vector<TRanked> TRunFile::Best(size_t count, int64_t last)
{
    sqlite::TStatement query = Db.Prepare((std::string(MemberColumns)
        + "WHERE generation <= ? ORDER BY score DESC, slots, generation, slot")
                                              .c_str());
    query.Bind(last);
    std::vector<TRanked> best;
    std::set<std::string> seen;
    // The size is tested before the step, so no row is read beyond the ones needed, and a count of
    // 0 reads none.
    while (best.size() < count && query.Step()) {
        // Values in braces are evaluated from left to right, and none of them steps the query, so
        // all three come from the same row.
        TRanked ranked { query.Integer(8), query.Integer(9), ReadMember(query) };
        if (seen.insert(ranked.Member.Code).second)
            best.push_back(ranked);
    }
    return best;
}

void TRunFile::Record(const TGeneration& generation)
{
    Db.BeginWrite();
    try {
        // Checked after BeginWrite, so that the count and the inserts belong to one transaction.
        // With generations 0 to 4 stored the count is 5, and just number 5 is accepted.
        if (Generations() != generation.Number)
            throw TRunError(Path() + ": generation " + std::to_string(generation.Number)
                + " is not the next one; another run wrote the file meanwhile");
        {
            // Goes in before the programs, whose generation column refers to this row.
            Db.Prepare("INSERT INTO generations (number, random_state, battles) VALUES (?, ?, ?)")
                .Bind(generation.Number)
                .Bind(std::to_string(generation.RandomState))
                .Bind(int64_t(generation.Battles))
                .Run();
            // The place in Members becomes the slot, so the caller's order is what later
            // generations' parent numbers point to. The score is stored as well, so that Best and
            // Summaries can sort and add it up in SQL.
            for (size_t i = 0; i < generation.Members.size(); ++i) {
                const TMember& member = generation.Members[i];
                Db.Prepare(
                      "INSERT INTO programs (generation, slot, code, slots, score, wins, draws, "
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
        }
        // An exception thrown by this hook takes the same way out as a failed insert, and the
        // commit is not reached.
        if (BeforeCommit)
            BeforeCommit();
        Db.Commit();
    } catch (...) {
        // The transaction is given up before the same exception goes on to the caller, so this
        // object is not left with a half-written generation open.
        Db.Abandon();
        throw;
    }
}

} // namespace ternox::evolve
