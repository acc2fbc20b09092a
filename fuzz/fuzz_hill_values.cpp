// A hill's stored settings and rows as a tampered file may hold them: each input line sets one
// column of the settings, of program #1 or of pairing 1, past the tables' checks, to an
// integer ("i-12"), a real ("r2.5"), a text ("tabc"), bytes ("bxyz") or NULL ("n"), in the
// order of Columns below. Then the hill is opened and read as every command reads it: it is
// refused as damaged, or every value read is of its type and in its range.
#include "hill/commands.h"
#include "hill/store.h"
#include "tampered_file.h"

#include <cstdlib>
#include <string>

using namespace ternox::hill;
using namespace ternox::fuzz;

namespace {

// Each column of the settings, of program #1 and of pairing 1.
constexpr TTamperedColumn Columns[]
    = { { "settings", "size", "id = 1" }, { "settings", "rounds", "id = 1" },
          { "settings", "max_cycles", "id = 1" }, { "settings", "seed", "id = 1" },
          { "settings", "created", "id = 1" }, { "programs", "hash", "id = 1" },
          { "programs", "text", "id = 1" }, { "programs", "file_name", "id = 1" },
          { "programs", "age", "id = 1" }, { "programs", "on_hill", "id = 1" },
          { "programs", "left_in", "id = 1" }, { "programs", "arrival_rank", "id = 1" },
          { "pairings", "first", "id = 1" }, { "pairings", "second", "id = 1" },
          { "pairings", "seed", "id = 1" }, { "pairings", "rounds", "id = 1" },
          { "pairings", "max_cycles", "id = 1" }, { "pairings", "first_wins", "id = 1" },
          { "pairings", "second_wins", "id = 1" }, { "pairings", "draws", "id = 1" } };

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
    static const std::string folder = MakeFolder("hill");
    static const std::string made = Template(folder);
    const std::string path = folder + "/hill.db";
    // 1. The values, written past the tables' checks.
    CopyTemplate(made, path);
    TamperColumns(path, Columns, data, size);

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
