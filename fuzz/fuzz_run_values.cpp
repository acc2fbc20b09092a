// An evolver's run as a tampered file may hold it: each input line sets one column of the
// settings, of the first opponent and starting program, of generation 1 or of its first
// program, past the tables' checks, to an integer ("i-12"), a real ("r2.5"), a text ("tabc"),
// bytes ("bxyz") or NULL ("n"), in the order of Columns below. Then the run is opened and read
// as every command reads it, and the next generation bred from it: it is refused as damaged,
// or every value read is of its type and in its range and breeding goes on without a fault.
#include "evolve/evolution.h"
#include "evolve/store.h"
#include "tampered_file.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace ternox::evolve;
using namespace ternox::fuzz;

namespace {

// Each column with the row it is set in; a generation's number, which is its row's id, last.
constexpr TTamperedColumn Columns[]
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
    static const std::string folder = MakeFolder("run");
    static const std::string made = Template(folder);
    const std::string path = folder + "/run.db";
    // 1. The values, written past the tables' checks.
    CopyTemplate(made, path);
    TamperColumns(path, Columns, data, size);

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
