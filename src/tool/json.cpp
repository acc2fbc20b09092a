/*
 * Builds JSON text by appending to strings. Both string writers share AppendJson and differ only
 * in which bytes they let through, and TJsonObject writes a member's key and comma through Key
 * before its value. Values given to Json and JsonArray go in verbatim, so they must already be
 * valid JSON.
 */
#include "json.h"

#include <cstdint>
#include <cstdio>

namespace ternox::tool {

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
        // Tested first: both characters are printable, so plain would let them through.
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
    AppendJson(out, utf8, [](uint8_t c) { return c >= 0x20 && c != 0x7F; });
}

} // namespace ternox::tool

namespace ternox::tool {

void TJsonObject::Key(std::string_view key)
{
    // Out starts as "{", so only a longer text already holds a member.
    if (Out.size() > 1)
        Out += ',';
    AppendJsonText(Out, key);
    Out += ':';
}

TJsonObject& TJsonObject::Bool(std::string_view key, bool value)
{
    Key(key);
    Out += value ? "true" : "false";
    return *this;
}

TJsonObject& TJsonObject::Text(std::string_view key, std::string_view utf8)
{
    Key(key);
    AppendJsonText(Out, utf8);
    return *this;
}

TJsonObject& TJsonObject::Bytes(std::string_view key, std::string_view bytes)
{
    Key(key);
    AppendJsonBytes(Out, bytes);
    return *this;
}

TJsonObject& TJsonObject::Json(std::string_view key, std::string_view json)
{
    Key(key);
    Out += json;
    return *this;
}

std::string TJsonObject::Close() const
{
    // Out itself stays open, so members can still be added afterwards.
    return Out + "}";
}

std::string JsonArray(const std::vector<std::string>& values)
{
    std::string text = "[";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            text += ',';
        text += values[i];
    }
    return text + "]";
}

} // namespace ternox::tool
