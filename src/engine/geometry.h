#pragma once

// The arena's shape: its cells, the four directions and the cell in front of a machine.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace ternox::engine {

inline constexpr int ArenaSize = 20; // columns and rows, 1..20
inline constexpr int CellCount = ArenaSize * ArenaSize;
// The index of the cell "in front" at the edge, past the 400 cells: it never holds a machine.
inline constexpr size_t Outside = CellCount;

// Directions, in screen terms: the arena's y grows downwards.
enum TDirection : uint8_t { Left = 1, Up = 2, Right = 3, Down = 4 };

// Cell (x, y) among the 400, row by row: the scan order.
constexpr size_t CellIndex(int x, int y)
{
    return size_t((y - 1) * ArenaSize + (x - 1));
}

struct TFront {
    int x = 0;
    int y = 0;
    bool Exists = false;
};

// The cell in front of (x, y) for a machine facing `dir`; the arena has no wrap-around.
constexpr TFront CellInFront(int x, int y, int dir)
{
    switch (dir) {
    case Left:
        return { x - 1, y, x > 1 };
    case Up:
        return { x, y - 1, y > 1 };
    case Right:
        return { x + 1, y, x < ArenaSize };
    case Down:
        return { x, y + 1, y < ArenaSize };
    default:
        return {};
    }
}

// The direction that faces back toward a machine facing `dir`.
constexpr int FacingBack(int dir)
{
    return (dir + 1) % 4 + 1;
}

// The index of the cell in front of each cell for each direction, FrontTable[cell × 8 + dir];
// at the edge, Outside. A cell has eight entries (directions 1..4 used), so that its own are
// found by a shift.
inline constexpr auto FrontTable = [] {
    std::array<uint16_t, CellCount * 8> table {};
    for (int y = 1; y <= ArenaSize; ++y) {
        for (int x = 1; x <= ArenaSize; ++x) {
            for (int dir = 0; dir < 8; ++dir) {
                const TFront front = CellInFront(x, y, dir);
                table[CellIndex(x, y) * 8 + size_t(dir)]
                    = uint16_t(front.Exists ? CellIndex(front.x, front.y) : Outside);
            }
        }
    }
    return table;
}();

// A turn in each cell from each direction d, found at [cell × 4 + d % 4] (1 left, 2 up,
// 3 right, 0 down): the new direction `turned(d)` in the low byte and the cell in front for
// it in the high half, as a machine's record keeps them side by side.
constexpr std::array<uint32_t, CellCount * 4> TurnTable(uint32_t (*turned)(uint32_t))
{
    std::array<uint32_t, CellCount * 4> table {};
    for (size_t i = 0; i < size_t(CellCount); ++i) {
        for (uint32_t from = 1; from <= 4; ++from) {
            const uint32_t dir = turned(from);
            table[i * 4 + from % 4] = dir | uint32_t(FrontTable[i * 8 + dir]) << 16;
        }
    }
    return table;
}

// Clockwise, d + 1 with 4 becoming 1; anticlockwise, d - 1 with 1 becoming 4.
inline constexpr auto ClockwiseTable = TurnTable([](uint32_t d) { return d % 4 + 1; });
inline constexpr auto AnticlockwiseTable
    = TurnTable([](uint32_t d) { return d == 1 ? 4u : d - 1; });
// No turn: the direction d itself with the cell in front for it, found at [cell × 4 + d % 4].
// In d % 4 (1 left, 2 up, 3 right, 0 down) a clockwise quarter turn adds 1 modulo 4, so the
// direction t quarter turns clockwise from d is at [cell × 4 + (d + t) % 4].
inline constexpr auto FacingTable = TurnTable([](uint32_t d) { return d; });

// The place (0..63) of the lowest set bit of a scan word that is not 0. On x86-64 this is
// tzcnt into a register of the compiler's choice: its own countr_zero clears the target
// register first (for older processors, which would wait on its old value) and extends the
// result's sign, two instructions more in every loop over the machines of a word. (A
// processor without tzcnt runs it as bsf, which gives the same place for a word not 0.)
inline uint64_t LowestBit(uint64_t bits)
{
#if defined(__x86_64__)
    uint64_t place;
    asm("tzcnt %1, %0" : "=r"(place) : "r"(bits) : "cc");
    return place;
#else
    return uint64_t(std::countr_zero(bits));
#endif
}

// The number of bits set in some words, without a branch on any: the x86-64 baseline has no
// popcnt, and the compiler calls a library function for each word instead. Each word's count
// is formed in its bytes, the bytes of all words summed (8 bits a word at most, so a byte
// holds the sum of 31 words), then in 16-bit lanes, and the lanes added by one multiply.
template<size_t N> inline int CountBits(const std::array<uint64_t, N>& words)
{
    static_assert(N <= 31 && N * 64 < 65536);
    uint64_t bytes = 0;
    for (uint64_t x : words) {
        x -= (x >> 1) & 0x5555555555555555u;
        x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
        bytes += (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fu;
    }
    const uint64_t lanes = (bytes & 0x00ff00ff00ff00ffu) + ((bytes >> 8) & 0x00ff00ff00ff00ffu);
    return int((lanes * 0x0001000100010001u) >> 48);
}

// Bit w set for each word w that is not 0, found without a branch on any: a loop over the
// bits this gives visits the words that hold cells, where a test of each word would be a
// toss-up for the processor when a few machines stand in a word or two.
template<size_t N> inline uint32_t WordsUsed(const std::array<uint64_t, N>& words)
{
    static_assert(N <= 32);
    uint32_t used = 0;
    for (size_t w = 0; w < N; ++w)
        used |= uint32_t(words[w] != 0) << w;
    return used;
}

// The cell in front of cell i for a machine facing `dir`; a direction outside 1..4 faces
// nowhere.
inline uint16_t FrontOf(uint8_t dir, size_t i)
{
    return uint16_t(dir <= 4 ? FrontTable[i * 8 + dir] : Outside);
}

} // namespace ternox::engine
