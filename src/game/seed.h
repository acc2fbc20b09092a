#pragma once

#include <cstdint>
#include <optional>

namespace ternox::game {

// The seeds of successive battles, for the window and the runner alike: battle r is seeded
// with S + r - 1 (wrapping past 2^64 - 1), where S is the first seed given or, when none is,
// the clock at the time the source is made. So battle r started in the window is round r
// of `ternox-battle --seed S`.
class TSeedSource {
public:
    explicit TSeedSource(std::optional<uint64_t> first = std::nullopt);

    // The seed of battle 1.
    uint64_t First() const { return FFirst; }
    // The seed of battle `battle`, counted from 1.
    uint64_t Of(uint64_t battle) const { return FFirst + (battle - 1); }
    // The seed of the next battle: First() on the first call, then one more each time.
    uint64_t Next() { return FFirst + Taken++; }
    // How many battles have taken a seed.
    uint64_t Battles() const { return Taken; }

private:
    uint64_t FFirst;
    uint64_t Taken = 0;
};

// The clock, in nanoseconds: the first seed when none is given.
uint64_t ClockSeed();

} // namespace ternox::game
