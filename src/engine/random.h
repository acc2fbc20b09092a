#pragma once

#include <cstdint>

namespace ternox::engine {

// The source of the seeding draws: random(n) gives 0..n - 1.
class TRandomSource {
public:
    virtual ~TRandomSource() = default;
    virtual uint32_t random(uint32_t n) = 0;
};

// SplitMix64, the game's default source: with seed S the state starts at S, so a seed
// replays a battle exactly.
class TSplitMix64 final : public TRandomSource {
public:
    TSplitMix64() = default;
    explicit TSplitMix64(uint64_t seed)
        : State(seed)
    {
    }

    void Seed(uint64_t seed) { State = seed; }
    // The state the next draw starts from: Seed(Position()) resumes the same sequence.
    uint64_t Position() const { return State; }

    uint64_t Next()
    {
        State += 0x9E3779B97F4A7C15ull;
        uint64_t z = State;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    uint32_t random(uint32_t n) override { return uint32_t(((Next() >> 32) * n) >> 32); }

private:
    uint64_t State = 0;
};

} // namespace ternox::engine
