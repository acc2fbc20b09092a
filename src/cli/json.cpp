#include "json.h"

#include <cstdint>
#include <cstdio>

namespace ternox::cli {

namespace {

void AppendEscape(std::string& out, uint8_t c)
{
    char code[8];
    std::snprintf(code, sizeof code, "\\u%04x", unsigned(c));
    out += code;
}

template<typename Plain> void AppendJson(std::string& out, std::string_view text, Plain plain)
{
    out += '"';
    for (const char ch : text) {
        const auto c = uint8_t(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (plain(c)) {
            out += ch;
        } else {
            AppendEscape(out, c);
        }
    }
    out += '"';
}

} // namespace

void AppendJsonBytes(std::string& out, std::string_view bytes)
{
    AppendJson(out, bytes, [](uint8_t c) { return c >= 0x20 && c < 0x7F; });
}

void AppendJsonText(std::string& out, std::string_view utf8)
{
    // Bytes from 0x80 up pass as they are, so multi-byte UTF-8 sequences stay whole.
    AppendJson(out, utf8, [](uint8_t c) { return c >= 0x20 && c != 0x7F; });
}

} // namespace ternox::cli
