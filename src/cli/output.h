#pragma once

#include <cstdio>
#include <string>

namespace ternox::cli {

// Pads `text` with blanks to `width` columns as shown on a terminal (UTF-8 aware), on the
// right or, with `right`, on the left.
std::string Pad(std::string text, size_t width, bool right = false);

// A number with one decimal: 12.5.
std::string Fixed(double value);

void Write(std::FILE* out, const std::string& text);

} // namespace ternox::cli
