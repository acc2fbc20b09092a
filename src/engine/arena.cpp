/*
 * Keeps an arena's cells as compact records beside a pool of code blocks, and converts them to and
 * from self-contained TCell values. Reading works out a machine's code position and group turn
 * first; writing vacates the cell, fills its record and code, and marks it held last. Vacancy is
 * kept apart from the records, so an empty cell can still have a readable machine.
 */
#include "code_blocks.h"
#include "groups.h"

#include <cstring>
#include <stdexcept>

namespace ternox::engine {

namespace {

// Has static storage, so Code and CodeSlot can return a reference to it for a slot out of range.
constexpr TInstruction EmptyInstruction {};

} // namespace

TArena::TArena()
{
    // Stacked downwards, so 1 is the last entry. Group 0 is left out because a machine with Group
    // 0 is read as ungrouped.
    for (int group = GroupPoolSize - 1; group >= 1; --group)
        FreeGroups[size_t(FreeGroupCount++)] = uint16_t(group);
    Reset();
}

void TArena::Reset()
{
    OpsNoted = false;
    ClearGroups();
    Grouped = Preference == TGrouping::Always; // with no machine, trivially grouped
    GroupingCheck = 0;
    Unread = {};
    Holds = {};
    NoRoom = {};
    // Clearing NoRoom wipes this entry too, so it must be set again afterwards.
    NoRoom[Outside] = 1;
    Occupied = {};
    OccupiedWords = 0;
    HeldCount = 0;
    ActedBits = {};
    Machines = {};
    References = {};
    FreeCount = 0;
    // Blocks PoolSize - 1 down to 1 are listed, leaving block 1 last and block 0 off the free
    // list.
    for (int block = PoolSize - 1; block >= 1; --block)
        FreeBlocks[size_t(FreeCount++)] = uint16_t(block);
}

// Unlike Reset, this leaves the machine records, code blocks, reference counts and acted bits as
// they are; the cells merely stop being held.
void TArena::EmptyAll()
{
    OpsNoted = false;
    ClearGroups();
    Grouped = Preference == TGrouping::Always;
    Holds = {};
    NoRoom = {};
    NoRoom[Outside] = 1;
    Occupied = {};
    OccupiedWords = 0;
    HeldCount = 0;
}

const TInstruction& TArena::Code(int x, int y, int slot) const
{
    TERNOX_EXPECTS(x >= 1 && x <= ArenaSize && y >= 1 && y <= ArenaSize);
    // Pc is the block's start plus the IP, so dividing by BlockSpan drops the IP: 3 * BlockSpan +
    // 5 gives block 3.
    return slot >= 1 && slot <= CodeSlots ? Slots[PcOf(Index(x, y)) / BlockSpan][size_t(slot)]
                                          : EmptyInstruction;
}

// Does not ask whether the cell is held: for an empty one it returns the record left there, which
// is how a killed machine's owner can still be read.
TMachine TArena::Machine(int x, int y) const
{
    TERNOX_EXPECTS(x >= 1 && x <= ArenaSize && y >= 1 && y <= ArenaSize);
    const size_t i = Index(x, y);
    TMachine machine = Machines[i];
    machine.Pc = PcOf(i);
    if (machine.Group != 0)
        machine.FaceTurned(i, Groups[machine.Group].Turn);
    return machine;
}

TCell TArena::operator()(int x, int y) const
{
    const size_t i = Index(x, y);
    const TMachine machine = Machine(x, y);
    TCell cell;
    cell.Owner = machine.Owner;
    cell.Dir = machine.Dir;
    cell.Empty = !Holds[i];
    cell.Acted = Bit(ActedBits, i);
    cell.IP = machine.IP();
    cell.Generation = machine.Generation;
    cell.Prog.Name = Unread[i].Name;
    cell.Prog.Color = machine.Color;
    cell.Prog.MaxGeneration = Unread[i].MaxGeneration;
    cell.Prog.Regs = machine.Regs;
    for (int slot = 1; slot <= CodeSlots; ++slot)
        cell.Prog.Code[size_t(slot - 1)] = Slots[machine.Pc / BlockSpan][size_t(slot)];
    return cell;
}

void TArena::Set(int x, int y, const TCell& cell)
{
    TERNOX_EXPECTS(x >= 1 && x <= ArenaSize && y >= 1 && y <= ArenaSize);
    const size_t i = Index(x, y);
    OpsNoted = false;
    if (Holds[i])
        Vacate(i);
    TMachine& machine = Machines[i];
    machine.Owner = cell.Owner;
    machine.Dir = cell.Dir;
    // Replaces the IP while keeping the code block the record already has.
    machine.Pc = machine.Code() | cell.IP;
    machine.Generation = cell.Generation;
    // Derived from the direction and the cell, so it has to be set anew whenever Dir is.
    machine.Ahead = FrontOf(cell.Dir, i);
    Unread[i].Name = cell.Prog.Name;
    machine.Color = cell.Prog.Color;
    Unread[i].MaxGeneration = cell.Prog.MaxGeneration;
    machine.Regs = cell.Prog.Regs;
    // Only the slots that differ from what the block holds are decoded and written: a
    // program's empty slots, most of them, usually find empty slots there. A slot is compared
    // as one word.
    static_assert(sizeof(TInstruction) == sizeof(uint64_t));
    const auto word = [](const TInstruction& instruction) {
        uint64_t bits;
        std::memcpy(&bits, &instruction, sizeof bits);
        return bits;
    };
    // The block returned here is the one both compared and written below.
    const uint32_t code = Writable(machine);
    for (int slot = 1; slot <= CodeSlots; ++slot) {
        const TInstruction& instruction = cell.Prog.Code[size_t(slot - 1)];
        if (word(Slots[code / BlockSpan][size_t(slot)]) != word(instruction))
            Write(code, slot, instruction, DecodeSlot(instruction));
    }
    // A cell given as Empty still gets its record and code but is not held.
    if (!cell.Empty)
        Hold(i);
    if (cell.Acted)
        SetBit(ActedBits, i);
    else
        ClearBit(ActedBits, i);
}

// Compares cells as TCell values, so two arenas can be equal although their code lies in different
// blocks.
bool operator==(const TArena& a, const TArena& b)
{
    for (int y = 1; y <= ArenaSize; ++y) {
        for (int x = 1; x <= ArenaSize; ++x) {
            if (!(a(x, y) == b(x, y)))
                return false;
        }
    }
    return true;
}

// Slots count from 1, so slot 1 is Code[0]; slot 0 or one past CodeSlots gives the empty
// instruction.
const TInstruction& CodeSlot(const TProgramSlot& program, int slot)
{
    return slot >= 1 && slot <= CodeSlots ? program.Code[size_t(slot - 1)] : EmptyInstruction;
}

} // namespace ternox::engine
