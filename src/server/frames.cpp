/*
 * Fights a round again from its seed and writes one page of it as JSON. RoundFrames passes a
 * TFrameWriter to FightTournament as its observer; the writer keeps the last arena seen as a grid,
 * writes it out in full once, and from then on writes only the cells that differ from one cycle to
 * the next. Page joins the pieces and is called after the fight returns, since the end is known
 * only then.
 */
#include "frames.h"

#include "game/battle.h"

#include <array>
#include <memory>

namespace ternox::server {

namespace {

constexpr int Cells = engine::ArenaSize * engine::ArenaSize;

struct TSeenCell {
    uint8_t Owner = 0; // 0 for an empty cell
    uint8_t Dir = 0;
    bool operator==(const TSeenCell&) const = default;
};
using TGrid = std::array<TSeenCell, Cells>;

TGrid Seen(const game::TBattle& battle)
{
    TGrid grid {};
    for (int y = 1; y <= engine::ArenaSize; ++y)
        for (int x = 1; x <= engine::ArenaSize; ++x) {
            const engine::TCell& cell = battle.Arena(x, y);
            // Arena counts from 1 and the grid from 0: x 3, y 2 goes to index ArenaSize + 2, which
            // AppendCell turns back into 3 and 2. An empty cell keeps the zeros, so a direction
            // left over in it is not seen as a change.
            if (!cell.Empty)
                grid[size_t((y - 1) * engine::ArenaSize + x - 1)] = { cell.Owner, cell.Dir };
        }
    return grid;
}

void AppendCell(std::string& out, int index, const TSeenCell& cell)
{
    // Cells follow one another after a '[' the caller has already written, so `out` is not empty
    // here.
    if (out.back() != '[')
        out += ',';
    out += '[' + std::to_string(index % engine::ArenaSize + 1) + ','
        + std::to_string(index / engine::ArenaSize + 1) + ',' + std::to_string(cell.Owner) + ','
        + std::to_string(cell.Dir) + ']';
}

// Writes the page as the battle runs: the arena at cycle `from`, then each cycle's changes.
class TFrameWriter final : public game::TTournamentObserver {
public:
    TFrameWriter(int32_t from, int32_t count)
        : From(from)
        , Last(from + count)
    {
    }

    void Started(const game::TBattle& battle) override
    {
        Grid = Seen(battle);
        if (From == 0)
            Key();
    }
    void CycleRan(const game::TBattle& battle, int32_t ran) override
    {
        // A win is told before the cycle that found it, and the arena is emptied after.
        if (Over)
            return;
        Ran = ran;
        if (ran < From)
            return;
        const TGrid next = Seen(battle);
        if (ran == From) {
            Grid = next;
            Key();
            return;
        }
        // Frames starts as a lone '[', so only a longer text already holds a frame. A cycle
        // without changes still adds an empty [], as a frame's place tells its cycle.
        Frames += Frames.size() > 1 ? ",[" : "[";
        for (int i = 0; i < Cells; ++i)
            if (!(next[size_t(i)] == Grid[size_t(i)]))
                AppendCell(Frames, i, next[size_t(i)]);
        Frames += ']';
        Grid = next;
    }
    void Decided(const game::TBattle& battle) override
    {
        // A win is found by a cycle of its own, which the arena shows; a draw ends with the
        // cycle last told.
        if (battle.Winner && Ran >= From - 1)
            CycleRan(battle, Ran + 1);
        else if (battle.Winner)
            Ran += 1;
        // Set only now, as the call of CycleRan above would otherwise return at once.
        Over = true;
        if (Arena.empty()) {
            // Decided before the page's first cycle: it shows the end.
            Grid = Seen(battle);
            Key();
        }
        if (battle.Winner || battle.IsDraw)
            End = "{\"cycle\":" + std::to_string(Ran)
                + ",\"winner\":" + std::to_string(battle.Winner)
                + ",\"draw\":" + (battle.IsDraw ? "true" : "false") + '}';
    }
    bool EveryCycle() const override { return true; }
    // With from 2000 and count 500, Last is 2500: the arena is that of cycle 2000 and the frames
    // are cycles 2001 to 2500.
    bool Stopped() const override { return Ran >= Last; }

    std::string Page() const
    {
        return "{\"from\":" + std::to_string(From) + ",\"arena\":" + Arena + ",\"frames\":" + Frames
            + "],\"end\":" + End + "}\n";
    }

private:
    void Key()
    {
        Arena.assign(1, '[');
        for (int i = 0; i < Cells; ++i)
            if (Grid[size_t(i)].Owner)
                AppendCell(Arena, i, Grid[size_t(i)]);
        Arena += ']';
    }

    int32_t From, Last;
    int32_t Ran = 0;
    bool Over = false;
    TGrid Grid {};
    std::string Arena;
    std::string Frames = "[";
    std::string End = "null";
};

} // namespace

std::string RoundFrames(const engine::TProgramText& first, const engine::TProgramText& second,
    uint64_t seed, int32_t maxCycles, int32_t from, int32_t count)
{
    const auto battle = std::make_unique<game::TBattle>();
    engine::LoadProgram(*battle, first);
    engine::LoadProgram(*battle, second);
    game::StartTournament(*battle, seed);
    TFrameWriter writer(from, count);
    game::FightTournament(*battle, maxCycles, &writer);
    return writer.Page();
}

} // namespace ternox::server
