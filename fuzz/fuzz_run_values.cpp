// An evolver's run as a tampered file may hold it: each input line sets one column of the
// settings, of the first opponent and starting program, of generation 1 or of its first
// program, past the tables' checks, to an integer ("i-12"), a real ("r2.5"), a text ("tabc"),
// bytes ("bxyz") or NULL ("n"), in the order of Columns below. Then the run is opened and read
// as every command reads it, and the next generation bred from it: it is refused as damaged,
// or every value read is of its type and in its range and breeding goes on without a fault.
#include "evolve/evolution.h"
#include "evolve/store.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sqlite3.h>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>

using namespace ternox::evolve;

namespace {

// Each column with the row it is set in; a generation's number, which is its row's id, last.
struct TColumn {
    const char* Table;
    const char* Column;
    const char* Row;
};
constexpr TColumn Columns[]
    = { { "settings", "population", "rowid = 1" }, { "settings", "rounds", "rowid = 1" },
          { "settings", "max_cycles", "rowid = 1" }, { "settings", "seed", "rowid = 1" },
          { "opponents", "text", "rowid = 1" }, { "starters", "text", "rowid = 1" },
          { "programs", "code", "rowid = 4" }, { "programs", "slots", "rowid = 4" },
          { "programs", "wins", "rowid = 4" }, { "programs", "draws", "rowid = 4" },
          { "programs", "losses", "rowid = 4" }, { "programs", "score", "rowid = 4" },
          { "programs", "origin", "rowid = 4" }, { "programs", "first_parent", "rowid = 4" },
          { "programs", "second_parent", "rowid = 4" }, { "programs", "slot", "rowid = 4" },
          { "programs", "generation", "rowid = 4" }, { "generations", "random_state", "rowid = 1" },
          { "generations", "battles", "rowid = 1" }, { "generations", "number", "rowid = 1" } };

std::FILE* Quiet()
{
    static std::FILE* file = std::fopen("/dev/null", "w");
    if (!file)
        std::abort();
    return file;
}

// A run of three programs against one opponent, one round of at most 20 cycles, two
// generations bred, made once.
std::string Template(const std::string& folder)
{
    const std::string path = folder + "/template.db";
    TRunSettings settings;
    settings.Population = 3;
    settings.Rounds = 1;
    settings.MaxCycles = 20;
    settings.Seed = 7;
    settings.Created = "2026-12-18T00:00:00Z";
    TRunFile::Create(path, settings, { { "o.prg", "O\nscn\nkll\njmp -2\n" } },
        { { "s.prg", "S\nmov\ntrn 1\njmp -2\n" } });
    TRunFile run(path, true);
    ternox::hill::TFightPlace place;
    place.Jobs = 1;
    std::optional<TGeneration> last;
    for (int i = 0; i < 2; ++i) {
        TGeneration next = NextGeneration(run.Settings(), run.Opponents(), run.Starters(),
            last ? &*last : nullptr, place, Quiet());
        run.Record(next);
        last = std::move(next);
    }
    return path;
}

void Check(bool holds)
{
    if (!holds)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string folder = [] {
        std::string pattern = "/tmp/ternox-fuzz-run-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            std::abort();
        return pattern;
    }();
    static const std::string made = Template(folder);
    const std::string path = folder + "/run.db";
    // libFuzzer's timer signal can interrupt the copy: then it is made again, whole.
    for (;;) {
        std::error_code error;
        std::filesystem::copy_file(
            made, path, std::filesystem::copy_options::overwrite_existing, error);
        if (!error)
            break;
        if (error != std::errc::interrupted)
            std::abort();
    }

    // 1. The values, written as a hand with the sqlite3 shell would.
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        std::abort();
    sqlite3_exec(db, "PRAGMA ignore_check_constraints = 1", nullptr, nullptr, nullptr);
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    for (const TColumn& column : Columns) {
        if (rest.empty())
            break;
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == rest.npos ? std::string_view() : rest.substr(end + 1);
        if (line.empty())
            continue; // the column keeps its value
        sqlite3_stmt* update = nullptr;
        const std::string sql = std::string("UPDATE ") + column.Table + " SET " + column.Column
            + " = ? WHERE " + column.Row;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &update, nullptr) != SQLITE_OK)
            std::abort();
        const std::string value(line.substr(1));
        switch (line[0]) {
        case 'i':
            sqlite3_bind_int64(update, 1, std::strtoll(value.c_str(), nullptr, 10));
            break;
        case 'r':
            sqlite3_bind_double(update, 1, std::strtod(value.c_str(), nullptr));
            break;
        case 'b':
            sqlite3_bind_blob(update, 1, value.data(), int(value.size()), SQLITE_TRANSIENT);
            break;
        case 'n':
            sqlite3_bind_null(update, 1);
            break;
        default:
            sqlite3_bind_text(update, 1, value.data(), int(value.size()), SQLITE_TRANSIENT);
        }
        sqlite3_step(update); // a NOT NULL or UNIQUE refusal leaves the value as it was
        sqlite3_finalize(update);
    }
    sqlite3_close(db);

    // 2. Read as the commands read it, then bred from: refused as damaged, or sound.
    try {
        TRunFile run(path, false);
        const TRunSettings settings = run.Settings();
        Check(settings.Population >= 1 && settings.Population <= uint64_t(MostPopulation));
        Check(settings.Rounds >= 1 && settings.Rounds <= uint64_t(MostRounds));
        Check(settings.MaxCycles >= 1);
        const std::vector<TKeptFile> opponents = run.Opponents();
        const std::vector<TKeptFile> starters = run.Starters();
        Check(!opponents.empty());
        const uint64_t most = 3 * settings.Rounds * opponents.size();
        run.Summaries();
        run.Best(5, INT64_MAX);
        std::optional<TGeneration> last;
        for (int64_t number = 0; number < run.Generations(); ++number) {
            last = run.Generation(number);
            Check(last->Members.size() == settings.Population);
            for (const TMember& member : last->Members) {
                Check(member.Slots >= 1 && member.Slots <= 100);
                Check(MemberCode(member).size() == member.Slots);
                Check(member.Score() <= most);
                Check(member.Origin == "random" || member.First >= 1);
                Check(number == 0 || member.First <= int64_t(settings.Population));
            }
        }
        // Breeding fights: only a run as small as the template's is bred again.
        if (settings.Population * settings.Rounds * opponents.size() <= 12
            && settings.MaxCycles <= 100) {
            ternox::hill::TFightPlace place;
            place.Jobs = 1;
            NextGeneration(settings, opponents, starters, last ? &*last : nullptr, place, Quiet());
        }
    } catch (const TRunError&) {
    }
    return 0;
}
