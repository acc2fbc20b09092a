/*
 * Compares the arena's overlapping records with one another and reports the first disagreement as
 * a message, or a null pointer when none is found. It takes the cells first, then the code blocks,
 * then the groups, and ends with the planes of register 1 on both the grouped and the ungrouped
 * path. Nothing is changed on the way. Counts and list entries are checked before they index the
 * tables of block holders, free blocks and listed groups, so those checks have to stay ahead of
 * the uses.
 */
#include "groups.h"

#include <bit>
#include <type_traits>

namespace ternox::engine {

namespace {

// Stops the build if an instruction no longer fills one word or its default is no longer all zero
// bits, because EmptyFrom would then give wrong answers silently.
static_assert(sizeof(TInstruction) == sizeof(uint64_t)
    && std::has_unique_object_representations_v<
        TInstruction> && std::bit_cast<uint64_t>(TInstruction {}) == 0);

// Whether slots `from` on of a block hold only the empty instruction. Its bytes are all 0 and
// an instruction has no padding, so the slots are read as words: compared slot by slot, this
// took most of the time of a sanitized or fuzzed battle, which validates after every cycle.
bool EmptyFrom(const std::array<TInstruction, 128>& slots, size_t from)
{
    // The words are ORed together without an early exit and tested once. With `from` at 128 the
    // loop has no steps and the answer is true, as for a block whose extent is 127.
    uint64_t any = 0;
    for (const TInstruction* slot = slots.data() + from; slot < slots.data() + slots.size(); ++slot)
        any |= std::bit_cast<uint64_t>(*slot);
    return any == 0;
}

} // namespace

const char* TArena::Validate() const
{
    // 1. The scan bits and the cells in front.
    if (Holds[Outside] || !NoRoom[Outside])
        return "the cell outside holds a machine, or leaves room";
    int held = 0;
    for (size_t i = 0; i < CellCount; ++i) {
        if (bool(Holds[i]) != Bit(Occupied, i) || NoRoom[i] != Holds[i])
            return "a cell's scan bit differs from whether it holds a machine";
        held += Holds[i];
        // Directions run from 1 to 4. A 0 wraps to 255 after the subtraction and fails just as 5
        // does, so one comparison covers both ends.
        if (Holds[i] && uint8_t(Machines[i].Dir - 1) >= 4u)
            return "a machine faces none of the four ways";
        if (Holds[i] && Machines[i].Ahead != FrontOf(Machines[i].Dir, i))
            return "a machine's cell in front does not follow its direction";
    }
    if (held != HeldCount)
        return "the count of cells that hold machines is wrong";
    for (size_t word = 0; word < Words; ++word) {
        if (bool(Occupied[word]) != bool(OccupiedWords >> word & 1))
            return "the words of scan bits that hold machines are not those noted";
    }
    if (OccupiedWords >> Words != 0)
        return "a word past the scan bits is noted as holding machines";
    if (OpsNoted) {
        if (Grouped)
            return "operations are noted for the sorted cycle on an arena with groups";
        for (size_t i = 0; i < CellCount; ++i) {
            for (int op = 0; op < DecodedOpCount; ++op) {
                const bool noted = (NotedOps[i / 64][size_t(op)] >> (i & 63) & 1) != 0;
                // For an empty cell the right side is false for each op, so no plane may note it,
                // and its code position is not looked up.
                if (noted != (Holds[i] && int(Decoded[Machines[i].Pc].Op) == op))
                    return "the operations noted for the sorted cycle are not the machines' own";
            }
        }
    }
    // 2. The code blocks: every record's Pc in the pool with its carry bit clear, each block's
    // references the cells whose records hold it, and the free list exactly the others.
    std::array<int, PoolSize> holders {};
    // The loop takes in the record at CellCount, one past the cells, because it holds a block
    // reference too.
    for (size_t i = 0; i <= CellCount; ++i) {
        const uint32_t pc = Machines[i].Pc;
        if (pc / BlockSpan >= PoolSize || (pc & IpCount) != 0)
            return "a cell's code position is outside the pool";
        ++holders[pc / BlockSpan];
    }
    if (FreeCount < 0 || FreeCount >= PoolSize)
        return "the free block count is out of bounds";
    std::array<uint8_t, PoolSize> free {};
    for (int k = 0; k < FreeCount; ++k) {
        const uint16_t block = FreeBlocks[size_t(k)];
        if (block == 0 || block >= PoolSize || free[block])
            return "the free block list names a block twice, or none";
        free[block] = 1;
    }
    // Block 0 stays out of this comparison, and the list check above refuses it as a free block.
    for (size_t block = 1; block < PoolSize; ++block) {
        if (References[block] != holders[block])
            return "a block's reference count differs from the cells that hold it";
        if (bool(free[block]) != (References[block] == 0))
            return "a block is both free and held, or neither";
    }
    for (size_t block = 0; block < PoolSize; ++block) {
        if (block != 0 && References[block] == 0)
            continue;
        // The extent is the last slot that may be in use: with an extent of 5, slots 6 to 127 must
        // be empty.
        if (!EmptyFrom(Slots[block], Extent[block] + 1u))
            return "a block holds an instruction past its extent";
    }
    // 3. The groups: the pool's lists whole, each live group's count its members and every
    // member a machine at the group's block, and every machine in exactly one group.
    if (LiveCount < 0 || FreeGroupCount < 0 || LiveCount + FreeGroupCount != GroupPoolSize - 1)
        return "the group lists are out of bounds";
    std::array<uint8_t, GroupPoolSize> listed {};
    // Both lists are read as one sequence. It has GroupPoolSize - 1 entries, and with 0 and
    // repeats refused, each group from 1 up must appear exactly once.
    for (int k = 0; k < LiveCount + FreeGroupCount; ++k) {
        const uint16_t group
            = k < LiveCount ? LiveGroups[size_t(k)] : FreeGroups[size_t(k - LiveCount)];
        if (group == 0 || group >= GroupPoolSize || listed[group])
            return "the group lists name a group twice, or none";
        listed[group] = 1;
    }
    if (!Grouped) {
        if (LiveCount != 0)
            return "an arena without groups has a group in use";
        for (size_t i = 0; i <= CellCount; ++i) {
            if (Machines[i].Group != 0)
                return "a record out of any group names one";
        }
        return CheckPlanes();
    }
    TBits grouped {};
    for (int k = 0; k < LiveCount; ++k) {
        const TGroup& g = Groups[LiveGroups[size_t(k)]];
        int members = 0;
        for (size_t word = 0; word < Words; ++word) {
            if (g.Members[word] & grouped[word])
                return "a machine is in two groups";
            grouped[word] |= g.Members[word];
            members += std::popcount(g.Members[word]);
            // Clearing the lowest set bit moves on to the next member; bit 3 of word 1 is cell 67.
            for (uint64_t bits = g.Members[word]; bits; bits &= bits - 1) {
                const size_t i = word * 64 + size_t(std::countr_zero(bits));
                if (i >= CellCount || !Holds[i])
                    return "a group holds a cell without a machine";
                if (Machines[i].Group != LiveGroups[size_t(k)])
                    return "a machine names another group than the one that holds it";
                if (Machines[i].Code() != (g.Pc & ~uint32_t(511)))
                    return "a machine's code block differs from its group's";
                // Two bits hold the direction, so 1, 2 and 3 stand as themselves and 4 is noted as
                // 0, with both planes clear.
                if ((Machines[i].Dir & 3u) != (Bit(DirLow, i) | uint32_t(Bit(DirHigh, i)) << 1))
                    return "the planes of directions differ from a grouped machine's record";
            }
        }
        if (members != g.Count)
            return "a group's count differs from its members";
        if (g.Turn > 3)
            return "a group has turned more than three quarter turns";
    }
    for (int k = 0; k < FreeGroupCount; ++k) {
        if (Groups[FreeGroups[size_t(k)]].Count != 0)
            return "a free group has machines";
    }
    // No cell was in two groups, so equality with the scan bits proves that each machine is in
    // exactly one.
    if (grouped != Occupied)
        return "a machine is in no group";
    for (size_t i = 0; i <= CellCount; ++i) {
        if (!Holds[i] && Machines[i].Group != 0)
            return "an empty cell's record names a group";
    }
    if (Groups[0].Turn != 0)
        return "group 0, which is none, has turned";
    return CheckPlanes();
}

// Register 1 as the planes note it.
const char* TArena::CheckPlanes() const
{
    for (size_t i = 0; i < CellCount; ++i) {
        if (!Holds[i] || !Bit(R1Known, i))
            continue;
        const uint8_t value = Machines[i].Regs[0];
        // Two bits tell 0, 1, 2 and larger values apart: 1 sets low, 2 sets high, and 3 or more
        // sets both, so 7 and 200 are noted alike.
        const bool low = value == 1 || value > 2;
        const bool high = value >= 2;
        if (Bit(R1Low, i) != low || Bit(R1High, i) != high)
            return "the planes of register 1 differ from a machine's register";
    }
    return nullptr;
}

const char* Validate(const TState& state)
{
    return state.Arena.Validate();
}

} // namespace ternox::engine
