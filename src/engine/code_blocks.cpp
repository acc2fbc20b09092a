#include "code_blocks.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace ternox::engine {

namespace {

constexpr TInstruction EmptyInstruction {};

} // namespace

uint32_t TArena::Allocate()
{
    // A cell holds one block and the empty block is never handed out, so with one block
    // per cell and a spare the pool cannot run dry.
    TERNOX_EXPECTS(FreeCount > 0);
    const uint16_t block = FreeBlocks[size_t(--FreeCount)];
    References[block] = 1;
    return block * BlockSpan;
}

uint32_t TArena::Writable(TMachine& machine)
{
    const uint32_t old = machine.Code();
    if (old != 0 && References[old / BlockSpan] == 1)
        return old;
    const uint32_t code = Allocate();
    std::copy_n(&Decoded[old], IpCount, &Decoded[code]);
    Slots[code / BlockSpan] = Slots[old / BlockSpan];
    Extent[code / BlockSpan] = Extent[old / BlockSpan];
    Release(old);
    machine.Pc = code | machine.IP();
    return code;
}

void TArena::CopyCode(TMachine& to, const TMachine& from, int lo, int hi)
{
    TERNOX_EXPECTS(!Holds[size_t(&to - Machines.data())] && lo <= hi);
    const auto& own = Slots[from.Code() / BlockSpan];
    const int count = std::min(hi - lo + 1, CodeSlots);
    // What the crt puts into slots 1..count: the creator's slots from `first` on, where they
    // all lie in 1..100, or else a copy in which sources outside 1..100 read as empty. The
    // copy is made only then, as filling it is dear beside the rest of a crt.
    const int first = from.IP() + lo;
    if (first >= 1 && first + count - 1 <= CodeSlots) {
        CopySlots(to, from, &own[size_t(first - 1)], count, first);
        return;
    }
    std::array<TInstruction, CodeSlots + 1> gathered;
    for (int s = 1; s <= count; ++s) {
        const int slot = first + s - 1;
        gathered[size_t(s)] = slot >= 1 && slot <= CodeSlots ? own[size_t(slot)] : EmptyInstruction;
    }
    CopySlots(to, from, gathered.data(), count, first);
}

void TArena::CopySlots(
    TMachine& to, const TMachine& from, const TInstruction* copied, int count, int first)
{
    const uint32_t source = from.Code();
    const auto& have = Slots[to.Code() / BlockSpan];
    const auto& own = Slots[source / BlockSpan];
    const auto same = [](const TInstruction* a, const TInstruction* b, int n) {
        return std::memcmp(a, b, size_t(n) * sizeof(TInstruction)) == 0;
    };
    // Which block the code comes to be is not seen, only what it holds: when the cell's block
    // already holds the copy, or the result is the creator's own code or what the creator's
    // last crt that wrote a block made, no block is written. So the machines of one lineage
    // share their code and stand together in groups.
    if (same(&have[1], copied + 1, count))
        return;
    // Block `code` holds the result when its slots 1..count hold the copy and the rest what
    // the cell's block holds there; past the larger extent of the two both are empty.
    const auto holdsResult = [&](uint32_t code) {
        const auto& slots = Slots[code / BlockSpan];
        const int last = std::max(Extent[code / BlockSpan], Extent[to.Code() / BlockSpan]);
        return same(&slots[1], copied + 1, count)
            && (last <= count
                || same(&slots[size_t(count) + 1], &have[size_t(count) + 1], last - count));
    };
    uint16_t& made = LastMade[source / BlockSpan];
    const uint32_t sibling = uint32_t(made) * BlockSpan;
    for (const uint32_t code : { source, sibling }) {
        if (code != 0 && References[code / BlockSpan] != 0 && code != to.Code()
            && holdsResult(code)) {
            const uint8_t ip = to.IP();
            ++References[code / BlockSpan];
            Release(to.Code());
            to.Pc = code | ip;
            return;
        }
    }
    const uint32_t target = Writable(to);
    for (int s = 1; s <= count; ++s) {
        const int slot = first + s - 1;
        if (slot >= 1 && slot <= CodeSlots)
            Write(target, s, own[size_t(slot)], Decoded[source + uint32_t(slot)]);
        else
            Write(target, s, EmptyInstruction, {});
    }
    made = uint16_t(target / BlockSpan);
}

} // namespace ternox::engine
