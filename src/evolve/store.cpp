#include "store.h"

#include "sqlite/file_kinds.h"

#include <charconv>
#include <set>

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

} // namespace

void TRunFile::Create(const std::string& path, const TRunSettings& settings,
    const std::vector<TKeptFile>& opponents, const std::vector<TKeptFile>& starters)
{
    // Made whole under a temporary name beside it, so that a run is there whole or not at all.
    sqlite::TDatabase::Create(path, sqlite::RunFile, Schema, [&](sqlite::TDatabase& db) {
        db.Prepare("INSERT INTO settings (id, population, rounds, max_cycles, seed, created) "
                   "VALUES (1, ?, ?, ?, ?, ?)")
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
    // 2. The settings the whole run keeps.
    sqlite::TStatement query = Db.Prepare(
        "SELECT population, rounds, max_cycles, seed, created FROM settings WHERE id = 1");
    if (!query.Step())
        Db.Fail("the run is damaged (it has no settings); nothing was changed");
    FSettings.Population = uint64_t(query.Integer(0));
    FSettings.Rounds = uint64_t(query.Integer(1));
    FSettings.MaxCycles = int32_t(query.Integer(2));
    FSettings.Seed = ParseState(query.Text(3), path);
    FSettings.Created = query.Text(4);
}

TRunFile::~TRunFile() = default;

namespace {

std::vector<TKeptFile> KeptFiles(sqlite::TStatement query)
{
    std::vector<TKeptFile> files;
    while (query.Step())
        files.push_back({ query.Blob(0), query.Blob(1) });
    return files;
}

constexpr const char* MemberColumns
    = "SELECT code, slots, wins, draws, losses, origin, "
      "first_parent, second_parent, generation, slot FROM programs ";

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
    sqlite::TStatement query
        = Db.Prepare((std::string(MemberColumns) + "WHERE generation = ? ORDER BY slot").c_str());
    query.Bind(number);
    while (query.Step())
        generation.Members.push_back(ReadMember(query));
    if (generation.Members.size() != FSettings.Population)
        throw TRunError(Path() + ": the run is damaged (generation " + std::to_string(number)
            + " holds " + std::to_string(generation.Members.size()) + " programs, not "
            + std::to_string(FSettings.Population) + ")");
    return generation;
}

std::vector<TGenerationSummary> TRunFile::Summaries()
{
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

std::vector<TRanked> TRunFile::Best(size_t count, int64_t last)
{
    sqlite::TStatement query = Db.Prepare((std::string(MemberColumns)
        + "WHERE generation <= ? ORDER BY score DESC, slots, generation, slot")
                                              .c_str());
    query.Bind(last);
    std::vector<TRanked> best;
    std::set<std::string> seen;
    while (best.size() < count && query.Step()) {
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
        if (Generations() != generation.Number)
            throw TRunError(Path() + ": generation " + std::to_string(generation.Number)
                + " is not the next one; another run wrote the file meanwhile");
        {
            Db.Prepare("INSERT INTO generations (number, random_state, battles) VALUES (?, ?, ?)")
                .Bind(generation.Number)
                .Bind(std::to_string(generation.RandomState))
                .Bind(int64_t(generation.Battles))
                .Run();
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
        if (BeforeCommit)
            BeforeCommit();
        Db.Commit();
    } catch (...) {
        Db.Abandon();
        throw;
    }
}

} // namespace ternox::evolve
