#pragma once

// How many battles, seeds or rounds a long test fights: test.sh sets the number through the
// environment (more in the release build, fewer in the slower sanitized one), and an
// ordinary run keeps the default.
#include <algorithm>
#include <cstdlib>

namespace ternox::tests {

inline int CountFromEnvironment(const char* name, int fallback)
{
    const char* value = std::getenv(name);
    return value ? std::max(1, std::atoi(value)) : fallback;
}

} // namespace ternox::tests
