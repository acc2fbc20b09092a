#pragma once

#include <string>
#include <string_view>

namespace ternox::cli {

// Appends `text` as a JSON string. Bytes outside printable ASCII are written as \u00XX, so
// the output stays valid JSON whatever a program file holds; pass text already in UTF-8
// through JsonText instead.
void AppendJsonBytes(std::string& out, std::string_view bytes);

// Appends UTF-8 text as a JSON string, escaping quotes, backslashes and control characters.
void AppendJsonText(std::string& out, std::string_view utf8);

} // namespace ternox::cli
