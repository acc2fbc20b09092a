#include "put_off.h"

#include <bit>
#include <utility>

namespace ternox::engine {

namespace {

// An arena without groups takes its turns put off and sorted by operation (RunSorted) from
// SortFrom machines; below that the threaded loop in scan order costs less than the sorting.
// Against sorting from 32 machines: from 16, a hill of four samples took up to 7 % more time;
// from 64, the generated programs, the twelve samples in one battle and that hill 2 % less.
constexpr int SortFrom = 64;
// The arena takes up groups when it has at least GroupFrom machines to a code position and
// at most one in AloneTill at a kll, or at a mov or crt with room in front (the turns a
// grouped arena takes alone). It drops them when it has fewer than UngroupFrom machines to a
// position, or when more than one turn in AloneTill was taken alone since it last chose.
// Each rule measured by taking it out: dropping groups below 16 machines to a position, the
// generated programs took 1.28 times as long; without the count of turns to be taken alone,
// the breeding movers 1.10; without the count of those taken alone, the generated programs
// 1.04 (and the movers 0.91).
constexpr int GroupFrom = 16;
constexpr int UngroupFrom = 12;
constexpr int AloneTill = 32;
constexpr int GroupingEvery = 64;
// A grouped cycle finds the movs and crts with room from the empty cells while there are at
// most this many (without it, the generated programs took 1.09 times as long).
constexpr size_t FewHoles = 8;
// The bits of each scan word that stand for cells.
constexpr auto CellWords = [] {
    std::array<uint64_t, TExecutor::Words> words {};
    for (size_t i = 0; i < CellCount; ++i)
        words[i / 64] |= uint64_t(1) << (i & 63);
    return words;
}();

} // namespace

// The cycle of an arena without groups: each turn at its place in the scan, every machine
// keeping its own IP. This is where most battles spend their time, so it is a threaded loop:
// each operation's rule (turns.h) is followed by its own fetch and dispatch of the next
// machine, with nothing else on the way. A turn that changes no cell leaves the scan bits as
// they are, so the loop goes on to the next machine of the word; the marks of the machines
// taken are written once the word is done, as nothing reads the marks of cells the scan has
// passed. After a move, kll or crt the word is read again for the cells further on.
//
// Labels as values are a GCC extension, which Clang shares.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
void TExecutor::RunUngrouped(TState& state)
{
    TArena& arena = state.Arena;
    TERNOX_EXPECTS(!arena.Grouped);
    static const void* const handlers[] = {
#define TERNOX_LABEL(name, changes) &&take_##name,
        TERNOX_DECODED_OPERATIONS(TERNOX_LABEL)
#undef TERNOX_LABEL
    };
    const TDecoded* const decoded = arena.Decoded.data();
    TMachine* const machines = arena.Machines.data();
    arena.ActedBits = {};
    // Every machine standing now takes its turn, but for those killed before it.
    uint64_t executed = uint64_t(arena.HeldCount);
    // The words that hold machines when the cycle begins: a machine that comes to another
    // word in the cycle has had its turn.
    for (uint32_t used = arena.OccupiedWords; used; used &= used - 1) {
        const size_t word = size_t(std::countr_zero(used));
        TMachine* const base = machines + word * 64;
        uint64_t scan = arena.Occupied[word] & ~arena.ActedBits[word]; // as last read
        uint64_t waiting = scan; // of those, the machines still to go
        uint64_t idle = 0; // the machines at an unknown operation, which are not marked
        uint64_t taken = 0; // the machines whose turn came, up to the last read
        TMachine* m = nullptr; // the machine whose turn it is; its cell is m - machines
        uint32_t pc = 0; // its code position
        // The next machine of the word: its bit cleared by the word's own value (not by the
        // place LowestBit finds, which takes longer to come), and its cell not kept apart, as
        // most turns do not need it.
#define TERNOX_NEXT                                                                                \
    if (!waiting)                                                                                  \
        goto word_done;                                                                            \
    m = base + LowestBit(waiting);                                                                 \
    waiting &= waiting - 1;                                                                        \
    pc = m->Pc;                                                                                    \
    goto* handlers[uint8_t(decoded[pc].Op)];
        TERNOX_NEXT
#define TERNOX_HANDLER(name, changes)                                                              \
    take_##name                                                                                    \
        : if (UngroupedTurn<TDecodedOp::name>(state, size_t(m - machines), *m, decoded[pc], idle)) \
    {                                                                                              \
        const size_t i = size_t(m - machines);                                                     \
        if constexpr (TDecodedOp::name == TDecodedOp::Kill) {                                      \
            /* A marked machine further on moved there after its turn, or was made there and       \
               was never counted. */                                                               \
            const size_t killed = m->Ahead;                                                        \
            executed -= killed > i && !TArena::Bit(arena.ActedBits, killed);                       \
        }                                                                                          \
        taken |= scan & ~waiting;                                                                  \
        scan = waiting = arena.Occupied[word] & ~arena.ActedBits[word] & Later(int(i & 63));       \
    }                                                                                              \
    TERNOX_NEXT
        TERNOX_DECODED_OPERATIONS(TERNOX_HANDLER)
#undef TERNOX_HANDLER
#undef TERNOX_NEXT
    word_done:
        taken |= scan;
        arena.ActedBits[word] |= taken & ~idle;
    }
    state.Executed += executed;
}
#pragma GCC diagnostic pop

void TExecutor::RunGrouped(TState& state)
{
    TArena& arena = state.Arena;
    arena.ActedBits = {};
    ++arena.Now;
    TPutOff cycle { state };
    cycle.Executed = uint64_t(arena.HeldCount);
    TBits& changing = cycle.Changing;
    TBits idle {}; // the machines at an unknown operation
    // A mov or crt has room only in front of an empty cell. With few of them, the blocked
    // machines are found from their neighbours, not from every grouped machine's direction.
    const bool fewHoles = CellCount - size_t(arena.HeldCount) <= FewHoles;
    if (!fewHoles)
        arena.NoteRoom();
    arena.SweepGroups([&](const TArena::TGroup& g) {
        const TDecodedOp op = arena.Decoded[g.Pc].Op;
        if (op == TDecodedOp::Move || op == TDecodedOp::Create) {
            for (size_t word = 0; word < Words; ++word) {
                const uint64_t blocked
                    = fewHoles ? g.Members[word] : arena.Blocked(word, g.Members[word], g.Turn);
                cycle.Blocked[word] |= blocked;
                changing[word] |= g.Members[word] & ~blocked;
            }
        } else if (ChangesCells(op) || op == TDecodedOp::Idle) {
            TBits& bits = op == TDecodedOp::Idle ? idle : changing;
            for (size_t word = 0; word < Words; ++word)
                bits[word] |= g.Members[word];
        }
    });
    if (fewHoles) {
        for (size_t word = 0; word < Words; ++word) {
            for (uint64_t holes = ~arena.Occupied[word] & CellWords[word]; holes;
                 holes &= holes - 1) {
                const size_t h = word * 64 + size_t(std::countr_zero(holes));
                for (int dir = Left; dir <= Down; ++dir) {
                    const size_t n = FrontTable[h * 8 + size_t(dir)];
                    if (n != Outside && TArena::Bit(cycle.Blocked, n) && arena.AheadOf(n) == h) {
                        TArena::ClearBit(cycle.Blocked, n);
                        TArena::SetBit(changing, n);
                    }
                }
            }
        }
    }
    cycle.Used = arena.OccupiedWords;
    for (size_t word = 0; word < Words; ++word)
        cycle.Pending[word] = arena.Occupied[word] & ~changing[word];
    const int groups = arena.LiveCount;
    // 1. The moves, klls and crts, in scan order: rows top to bottom, left to right, 64
    // cells to a word. After each that filled, emptied or marked cells, the word is read
    // again for the cells further on. A machine that comes to one of these operations in the
    // cycle has had its turn: it is marked, or its place has passed.
    for (uint32_t used = cycle.Used; used; used &= used - 1) {
        const size_t word = size_t(std::countr_zero(used));
        uint64_t waiting = changing[word] & arena.Occupied[word] & ~arena.ActedBits[word];
        while (waiting) {
            const int bit = std::countr_zero(waiting);
            const size_t i = word * 64 + size_t(bit);
            cycle.Place = i;
            ++arena.AloneTurns;
            arena.Leave(i);
            TMachine& m = arena.Machines[i];
            const TDecoded d = arena.Decoded[m.Pc];
            TERNOX_EXPECTS(ChangesCells(d.Op));
            const TEffect effect = DispatchChanging(d.Op, [&]<TDecodedOp Op>() {
                cycle.Before<Op>(i);
                return Turn<Op>(state, i, m, d);
            });
            const size_t front = m.Ahead; // before the record is turned back for its group
            TArena::SetBit(arena.ActedBits, i);
            if (arena.Holds[i])
                arena.Join(i);
            if (effect == TEffect::None) {
                waiting &= waiting - 1;
                continue;
            }
            if (effect == TEffect::Kill) {
                cycle.Killed(front);
                cycle.Emptied(front);
            } else if (effect == TEffect::Move) {
                cycle.Emptied(i);
            }
            waiting = changing[word] & arena.Occupied[word] & ~arena.ActedBits[word] & Later(bit);
        }
    }
    // 2. The turns put off, group by group. A group formed in this cycle (they come after
    // the groups it began with) holds only machines that have had their turns.
    for (int k = 0; k < groups; ++k) {
        const uint16_t group = arena.LiveGroups[size_t(k)];
        const TArena::TGroup& g = arena.Groups[group];
        if (g.Count != 0 && g.Stamp != arena.Now)
            RunGroup(arena, group);
    }
    // Every turn put off and not taken early has now been taken; an unknown operation's
    // machine is not marked.
    for (size_t word = 0; word < Words; ++word)
        arena.ActedBits[word] |= cycle.Pending[word] & ~idle[word];
    state.Executed += cycle.Executed;
}

namespace {

TMachineView ViewOf(const TArena& arena, size_t i)
{
    const int x = int(i % ArenaSize) + 1;
    const int y = int(i / ArenaSize) + 1;
    const TMachine machine = arena.Machine(x, y);
    return { x, y, machine.Owner, machine.Dir, machine.IP(), machine.Generation, machine.Regs };
}

} // namespace

// The cycle in plain scan order, one turn at a time, telling the observer of each.
void TExecutor::RunObserved(TState& state, TTurnObserver& observer)
{
    TArena& arena = state.Arena;
    ForgetOps(arena);
    arena.ActedBits = {};
    ++arena.Now;
    for (size_t word = 0; word < Words; ++word) {
        uint64_t waiting = arena.Occupied[word] & ~arena.ActedBits[word];
        while (waiting) {
            const int bit = std::countr_zero(waiting);
            const size_t i = word * 64 + size_t(bit);
            ++state.Executed;
            TTurnSeen seen;
            seen.Before = ViewOf(arena, i);
            seen.Instruction = arena.Code(seen.Before.x, seen.Before.y, seen.Before.IP);
            const size_t front = arena.AheadOf(i);
            seen.Effect = TakeTurn(state, i);
            size_t stands = i;
            if (seen.Effect != TEffect::None) {
                seen.Target = { int(front % ArenaSize) + 1, int(front / ArenaSize) + 1, true };
                if (seen.Effect == TEffect::Move)
                    stands = front;
            }
            seen.After = ViewOf(arena, stands);
            observer.Turn(seen);
            if (seen.Effect == TEffect::None) {
                waiting &= waiting - 1;
                continue;
            }
            waiting = arena.Occupied[word] & ~arena.ActedBits[word] & Later(bit);
        }
    }
}

void ExecuteInstruction(TState& state, int x, int y)
{
    TERNOX_EXPECTS(x >= 1 && x <= ArenaSize && y >= 1 && y <= ArenaSize);
    if (state.Arena.Empty(x, y))
        return; // no machine, no turn: a stale record in an empty cell is not run
    TExecutor::ForgetOps(state.Arena);
    TExecutor::TakeTurn(state, TArena::Index(x, y));
}

namespace {

void CheckAfterCycle([[maybe_unused]] const TState& state)
{
    if constexpr (SelfChecks) {
        if (const char* fault = Validate(state))
            Broken(fault, __FILE__, __LINE__);
    }
}

} // namespace

// Groups pay where many machines stand at each code position and few of them take turns
// that change cells: one fetch, one dispatch and one advance then serve a whole group, while
// a move, kll or crt is taken alone and costs a group's leaving and joining besides.
// Elsewhere the threaded loop of the arena without groups is cheaper. Every GroupingEvery
// cycles the arena looks: without groups it counts the positions its machines stand at and
// the machines at such turns, with them its groups and the turns it took alone since it last
// looked; and it takes up groups or drops them. The battle comes out the same either way.
void TExecutor::ChooseGrouping(TArena& arena)
{
    const int held = arena.HeldCount;
    const int alone = std::exchange(arena.AloneTurns, 0);
    if (!arena.Grouped) {
        if (held < GroupFrom)
            return;
        const TArena::TPositions counted = arena.CountPositions(held / GroupFrom, held / AloneTill);
        if (counted.Positions * GroupFrom <= held && counted.Changing * AloneTill <= held)
            arena.GroupAll();
        return;
    }
    // A grouped arena counts its groups, which stand at no fewer positions, and the turns it
    // took alone.
    int groups = 0;
    arena.SweepGroups([&](const TArena::TGroup&) { ++groups; });
    if (groups * UngroupFrom > held) {
        arena.ClearGroups();
    } else if (int64_t(alone) * AloneTill > int64_t(held) * GroupingEvery) {
        arena.ClearGroups(); // the count at one cycle looked better than the cycles ran
    }
}

void TExecutor::RunCycle(TState& state)
{
    TArena& arena = state.Arena;
    // With fewer machines than a group needs, the arena drops its groups at once.
    if (arena.Grouped && arena.HeldCount < GroupFrom
        && arena.Preference == TArena::TGrouping::Chosen)
        arena.ClearGroups();
    if (arena.Grouped) {
        ForgetOps(arena); // only the sorted cycle keeps them
        RunGrouped(state);
    } else if (arena.HeldCount >= SortFrom) {
        RunSorted(state);
    } else {
        ForgetOps(arena);
        RunUngrouped(state);
    }
    if (arena.Preference == TArena::TGrouping::Chosen && --arena.GroupingCheck <= 0) {
        arena.GroupingCheck = GroupingEvery;
        ChooseGrouping(arena);
    }
}

void RunMachines(TState& state)
{
    TExecutor::RunCycle(state);
    CheckAfterCycle(state);
}

void RunMachines(TState& state, TTurnObserver& observer)
{
    TExecutor::RunObserved(state, observer);
    CheckAfterCycle(state);
}

} // namespace ternox::engine
