#include "code_blocks.h"

#include <algorithm>
#include <bit>

namespace ternox::engine {

namespace {

constexpr TInstruction EmptyInstruction {};

// Two instructions alike, compared as the 8 bytes they are.
bool Same(const TInstruction& a, const TInstruction& b)
{
    static_assert(sizeof(TInstruction) == sizeof(uint64_t));
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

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
    Release(old);
    machine.Pc = code | machine.IP();
    return code;
}

void TArena::CopyCode(TMachine& to, const TMachine& from, int lo, int hi)
{
    TERNOX_EXPECTS(!Holds[size_t(&to - Machines.data())] && lo <= hi);
    const uint32_t source = from.Code();
    const auto& have = Slots[to.Code() / BlockSpan];
    const auto& own = Slots[source / BlockSpan];
    const int count = std::min(hi - lo + 1, CodeSlots);
    // What the crt puts into slot s, 1..count: sources outside 1..100 read as empty.
    const auto copied = [&](int s) -> const TInstruction& {
        const int slot = from.IP() + lo + s - 1;
        return slot >= 1 && slot <= CodeSlots ? own[size_t(slot)] : EmptyInstruction;
    };
    // Which block the code comes to be is not seen, only what it holds: when the cell's block
    // already holds the copy, or the result is the creator's own code or what the creator's
    // last crt that wrote a block made, no block is written. So the machines of one lineage
    // share their code and stand together in groups.
    int s = 1;
    while (s <= count && Same(have[size_t(s)], copied(s)))
        ++s;
    if (s > count)
        return;
    const auto holdsResult = [&](uint32_t code) {
        const auto& slots = Slots[code / BlockSpan];
        for (int k = 1; k <= CodeSlots; ++k) {
            if (!Same(k <= count ? copied(k) : have[size_t(k)], slots[size_t(k)]))
                return false;
        }
        return true;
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
    for (s = 1; s <= count; ++s) {
        const int slot = from.IP() + lo + s - 1;
        if (slot >= 1 && slot <= CodeSlots)
            Write(target, s, own[size_t(slot)], Decoded[source + uint32_t(slot)]);
        else
            Write(target, s, EmptyInstruction, {});
    }
    made = uint16_t(target / BlockSpan);
}

} // namespace ternox::engine
