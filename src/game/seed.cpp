/*
 * Fixes the first seed when the source is made: a given one, even 0, wins over the clock.
 */
#include "seed.h"

#include <chrono>

namespace ternox::game {

TSeedSource::TSeedSource(std::optional<uint64_t> first)
    : FFirst(first ? *first : ClockSeed())
{
}

uint64_t ClockSeed()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

} // namespace ternox::game
