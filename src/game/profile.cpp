/*
 * Counts what the programs of a battle do, turn by turn, and traces which program slot each cell's
 * code was copied from. Count books a turn by the origins as they stand and then has Follow update
 * them, so turns must arrive in order. StateSaved and PeriodsSkipped account for repetitions that
 * were not run: the growth since the last save is added once for every period.
 */
#include "profile.h"

#include <numeric>

namespace ternox::game {

uint64_t TProgramProfile::TotalTurns() const
{
    // The 64-bit zero sets the type of the running sum; a plain 0 would add up in int.
    return std::accumulate(Turns.begin(), Turns.end(), uint64_t(0));
}

uint64_t TProgramProfile::Kills() const
{
    return std::accumulate(KillsOf.begin(), KillsOf.end(), uint64_t(0));
}

uint64_t TProgramProfile::Killed() const
{
    return std::accumulate(KilledBy.begin(), KilledBy.end(), uint64_t(0));
}

namespace {

template<size_t N>
void AddTimes(std::array<uint64_t, N>& into, const std::array<uint64_t, N>& other, uint64_t times)
{
    for (size_t k = 0; k < N; ++k)
        into[k] += other[k] * times;
}

template<size_t N>
void SubtractAll(std::array<uint64_t, N>& from, const std::array<uint64_t, N>& other)
{
    for (size_t k = 0; k < N; ++k)
        from[k] -= other[k];
}

} // namespace

void TProgramProfile::Add(const TProgramProfile& other, uint64_t times)
{
    AddTimes(Turns, other.Turns, times);
    AddTimes(CodeTurns, other.CodeTurns, times);
    AddTimes(KillsOf, other.KillsOf, times);
    AddTimes(KilledBy, other.KilledBy, times);
    AddTimes(Visits, other.Visits, times);
    Moves += other.Moves * times;
    Made += other.Made * times;
    NoRoom += other.NoRoom * times;
}

// Meant for an earlier snapshot of the same counters: they are unsigned, so a larger value in
// `other` would wrap. A counter added to Add belongs here too.
void TProgramProfile::Subtract(const TProgramProfile& other)
{
    SubtractAll(Turns, other.Turns);
    SubtractAll(CodeTurns, other.CodeTurns);
    SubtractAll(KillsOf, other.KillsOf);
    SubtractAll(KilledBy, other.KilledBy);
    SubtractAll(Visits, other.Visits);
    Moves -= other.Moves;
    Made -= other.Made;
    NoRoom -= other.NoRoom;
}

void TProfile::Add(const TProfile& other)
{
    for (size_t k = 0; k < Programs.size(); ++k)
        Programs[k].Add(other.Programs[k]);
}

// In a freshly placed machine each slot is its own origin; an empty cell has none.
void TCodeOrigins::Seeded(const engine::TState& state)
{
    for (int y = 1; y <= engine::ArenaSize; ++y) {
        for (int x = 1; x <= engine::ArenaSize; ++x) {
            TCellOrigins& cell = Cells[engine::TArena::Index(x, y)];
            const uint8_t owner = state.Arena.Empty(x, y) ? 0 : state.Arena.Machine(x, y).Owner;
            for (int slot = 1; slot <= engine::CodeSlots; ++slot)
                cell[size_t(slot)] = owner ? TOrigin { owner, uint8_t(slot) } : TOrigin {};
        }
    }
}

void TCodeOrigins::Follow(const engine::TTurnSeen& turn)
{
    const size_t from = engine::TArena::Index(turn.Before.x, turn.Before.y);
    switch (turn.Effect) {
    case engine::TEffect::Move:
        // The whole record moves; the emptied cell keeps its copy of the code.
        Cells[engine::TArena::Index(turn.Target.x, turn.Target.y)] = Cells[from];
        break;
    case engine::TEffect::Create: {
        // Slots IP + lo .. IP + hi, counted from the crt, land in slots 1.. of the new
        // machine: the operands as the crt read them, a register's as the machine held it.
        const engine::TInstruction& crt = turn.Instruction;
        // An operand's byte is signed: 252 is -4. Registers are numbered from 1, an index out of
        // range reads as 0, and a register's value is taken as signed too.
        auto operand = [&](uint8_t value, bool isRegister) {
            const int index = int8_t(value);
            if (isRegister)
                value = index >= 1 && index <= engine::RegisterCount
                    ? turn.Before.Regs[size_t(index - 1)]
                    : 0;
            return int(int8_t(value));
        };
        const int lo = operand(crt.A, crt.AIsReg);
        const int hi = operand(crt.B, crt.BIsReg);
        TCellOrigins& made = Cells[engine::TArena::Index(turn.Target.x, turn.Target.y)];
        const TCellOrigins& maker = Cells[from];
        // With IP 5, lo -4 and hi -2, the maker's slots 1 to 3 go to slots 1 to 3. The second test
        // keeps the copy within the new machine's slots, and lo above hi copies nothing. Slots not
        // reached keep the origins the cell had.
        for (int k = lo; k <= hi && k - lo + 1 <= engine::CodeSlots; ++k) {
            const int source = turn.Before.IP + k;
            made[size_t(k - lo + 1)]
                = source >= 1 && source <= engine::CodeSlots ? maker[size_t(source)] : TOrigin {};
        }
        break;
    }
    case engine::TEffect::Kill:
    case engine::TEffect::None:
        break;
    }
}

void TProfileCounter::Count(const engine::TTurnSeen& turn, const engine::TState& state)
{
    const uint8_t owner = turn.Before.Owner;
    TProgramProfile& row = Out.Programs[owner];
    ++row.Turns[turn.Before.IP];
    const TCodeOrigins::TOrigin origin = FOrigins.Of(turn.Before.x, turn.Before.y, turn.Before.IP);
    // Entry 0 gathers the turns spent on code not traced to the machine's own program.
    ++row.CodeTurns[origin.Program == owner ? origin.Slot : 0];
    ++row.Visits[engine::TArena::Index(turn.Before.x, turn.Before.y)];
    switch (turn.Effect) {
    case engine::TEffect::Move:
        ++row.Moves;
        break;
    case engine::TEffect::Kill: {
        // An emptied cell keeps its record, so its owner is the killed machine's.
        const uint8_t victim = state.Arena.Machine(turn.Target.x, turn.Target.y).Owner;
        // Booked on both sides; when a program kills its own machine, both counts land in the same
        // row.
        ++row.KillsOf[victim];
        ++Out.Programs[victim].KilledBy[owner];
        break;
    }
    case engine::TEffect::Create:
        ++row.Made;
        break;
    case engine::TEffect::None:
        // A crt makes a machine whenever the cell in front exists and is free.
        if (engine::Decode(turn.Instruction) == engine::TOpCode::crt)
            ++row.NoRoom;
        break;
    }
    FOrigins.Follow(turn);
}

void TProfileObserver::StateSaved()
{
    // Allocated at the first save and reused, so a later save replaces the earlier one.
    if (!Saved)
        Saved = std::make_unique<TProfile>();
    if (!SavedOrigins)
        SavedOrigins = std::make_unique<TCodeOrigins>();
    *Saved = FCounter.Profile();
    *SavedOrigins = FCounter.Origins();
}

void TProfileObserver::PeriodsSkipped(uint64_t periods)
{
    // The counts since the last save are those of one period, as the watch found the battle
    // back in the state it saved.
    TProfile& out = FCounter.Profile();
    for (size_t k = 0; k < out.Programs.size(); ++k) {
        // A copy, as the live row is still to be added to. With 40 turns saved and 100 now, a
        // period has 60, and 3 skipped periods make 280. StateSaved must have run before.
        TProgramProfile period = out.Programs[k];
        period.Subtract(Saved->Programs[k]);
        out.Programs[k].Add(period, periods);
    }
}

} // namespace ternox::game
