#pragma once

#include <string>
#include <string_view>

namespace ternox::hill {

// The SHA-256 digest of `bytes`, as 64 lower-case hex digits: how the hill names a program's
// text and derives the seed of a pairing.
std::string Sha256Hex(std::string_view bytes);

} // namespace ternox::hill
