#pragma once

#include "engine/program.h"

#include <string>
#include <string_view>

namespace ternox::game {

// A program name's bytes as text to show, in UTF-8. Bytes that are valid UTF-8 are taken as
// such (a character cut off by the 10-byte name limit is dropped); anything else is read as
// Windows-1251, so files written on either kind of system read right. Control characters
// (C0 and C1), the marks and overrides of the text's direction and the characters of no width
// are shown as U+FFFD so that they cannot garble a list, a terminal or a page.
std::string DisplayText(std::string_view bytes, bool cutAtLimit);

// The name as shown: a character the 10-byte limit cut in two is dropped.
std::string DisplayName(const engine::TProgramName& name);

// How many characters a UTF-8 text shows: its code points.
size_t DisplayWidth(std::string_view utf8);

} // namespace ternox::game
