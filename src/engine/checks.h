#pragma once

// The engine's checks of itself. A build with TERNOX_SELF_CHECKS (the sanitizer and fuzzing
// builds) tests the preconditions the code relies on and validates the arena after every
// cycle; a broken one throws std::logic_error with what broke and where. Other builds test
// nothing, so the checks cost the game nothing.
#include <stdexcept>
#include <string>

namespace ternox::engine {

#ifdef TERNOX_SELF_CHECKS
inline constexpr bool SelfChecks = true;
#else
inline constexpr bool SelfChecks = false;
#endif

[[noreturn]] inline void Broken(const char* what, const char* file, int line)
{
    throw std::logic_error(std::string(file) + ":" + std::to_string(line) + ": " + what);
}

} // namespace ternox::engine

#ifdef TERNOX_SELF_CHECKS
#define TERNOX_EXPECTS(condition)                                                                  \
    ((condition) ? void(0) : ::ternox::engine::Broken("expected " #condition, __FILE__, __LINE__))
#else
#define TERNOX_EXPECTS(condition) void(0)
#endif
