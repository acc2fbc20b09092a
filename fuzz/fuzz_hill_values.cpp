// A hill's stored settings and rows as a tampered file may hold them: each input line sets one
// column of the settings, of program #1 or of pairing 1, past the tables' checks, to an
// integer ("i-12"), a real ("r2.5"), a text ("tabc"), bytes ("bxyz") or NULL ("n"), in the
// order of Columns below. Then the hill is opened and read as every command reads it: it is
// refused as damaged, or every value read is of its type and in its range.
#include "hill/commands.h"
#include "hill/store.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sqlite3.h>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>

using namespace ternox::hill;

namespace {

constexpr std::pair<const char*, const char*> Columns[]
    = { { "settings", "size" }, { "settings", "rounds" }, { "settings", "max_cycles" },
          { "settings", "seed" }, { "settings", "created" }, { "programs", "hash" },
          { "programs", "text" }, { "programs", "file_name" }, { "programs", "age" },
          { "programs", "on_hill" }, { "programs", "left_in" }, { "programs", "arrival_rank" },
          { "pairings", "first" }, { "pairings", "second" }, { "pairings", "seed" },
          { "pairings", "rounds" }, { "pairings", "max_cycles" }, { "pairings", "first_wins" },
          { "pairings", "second_wins" }, { "pairings", "draws" } };

// A hill of two programs and their pairing, made once.
std::string Template(const std::string& folder)
{
    const std::string path = folder + "/template.db";
    TSettings settings;
    settings.Rounds = 4;
    settings.MaxCycles = 100;
    settings.Seed = 7;
    settings.Created = "2026-12-17T00:00:00Z";
    THillFile::Create(path, settings);
    THillFile hill(path, true);
    hill.BeginWrite();
    for (const char* text : { "A\nmov\n", "B\ntrn\n" }) {
        TProgramRow row;
        row.Text = text;
        row.Hash = std::string(63, '0') + text[0];
        row.Hash.back() = text[0] == 'A' ? 'a' : 'b';
        row.FileName = std::string(1, text[0]) + ".prg";
        row.Added = settings.Created;
        hill.InsertProgram(row);
    }
    TPairingRow pairing;
    pairing.First = 1;
    pairing.Second = 2;
    pairing.Seed = 11;
    pairing.Rounds = 4;
    pairing.MaxCycles = 100;
    pairing.Score = { 1, 2, 1 };
    hill.InsertPairing(pairing);
    hill.Commit();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string folder = [] {
        std::string pattern = "/tmp/ternox-fuzz-hill-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            std::abort();
        return pattern;
    }();
    static const std::string made = Template(folder);
    const std::string path = folder + "/hill.db";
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
    for (const auto& [table, column] : Columns) {
        if (rest.empty())
            break;
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == rest.npos ? std::string_view() : rest.substr(end + 1);
        if (line.empty())
            continue; // the column keeps its value
        sqlite3_stmt* update = nullptr;
        const std::string sql
            = std::string("UPDATE ") + table + " SET " + column + " = ? WHERE id = 1";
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

    // 2. Read as the commands read it: refused as damaged, or every value in its range.
    try {
        THillFile hill(path, false);
        const TSettings settings = hill.Settings();
        if (settings.Size < 1 || settings.Size > MostSize || settings.Rounds < 1
            || settings.Rounds > uint64_t(MostRounds) || settings.MaxCycles < 1)
            std::abort();
        for (const TProgramRow& program : hill.Programs(false)) {
            if (program.Hash.size() != 64 || program.Age < 0 || program.ArrivalRank < 0)
                std::abort();
            ShownName(program.Text);
        }
        for (const TPairingRow& pairing : hill.Pairings())
            if (pairing.Rounds < 1 || pairing.Rounds > uint64_t(MostRounds) || pairing.MaxCycles < 1
                || pairing.Score.FirstWins > pairing.Rounds
                || pairing.Score.SecondWins > pairing.Rounds
                || pairing.Score.Draws > pairing.Rounds)
                std::abort();
        RankedResidents(hill.Programs(true), hill.Pairings());
    } catch (const THillError&) {
    }
    return 0;
}
