#pragma once

#include <string>
#include <string_view>

namespace ternox::server {

// Whether `text` is well-formed UTF-8 without control characters, line ends and tabs allowed
// only with `lines`.
bool IsUtf8(std::string_view text, bool lines = true);

// A file's bytes as text to show: as they are when they are UTF-8 (a source's comments may be
// in any language), else each line read as the game reads a program's name.
std::string ShownLines(const std::string& bytes);

} // namespace ternox::server
