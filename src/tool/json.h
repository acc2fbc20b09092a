#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace ternox::tool {

// The one JSON writer of the runner and the hill. It writes the bytes itself, rather than
// through the JSON library that reads shards back, so that every output keeps its exact
// bytes: no blanks, members in the order written, and a name that is not UTF-8 escaped byte
// by byte instead of refused.

// Appends `text` as a JSON string. Bytes outside printable ASCII are written as \u00XX, so
// the output stays valid JSON whatever a program file holds; pass text already in UTF-8
// through JsonText instead.
void AppendJsonBytes(std::string& out, std::string_view bytes);

// Appends UTF-8 text as a JSON string, escaping quotes, backslashes and control characters.
void AppendJsonText(std::string& out, std::string_view utf8);

// A JSON object built member by member, each value escaped by its kind, so that no value is
// ever pasted into the text unescaped: {"size":5,"name":"A\"b"}.
class TJsonObject {
public:
    template<typename TInteger> TJsonObject& Number(std::string_view key, TInteger value)
    {
        static_assert(std::is_integral_v<TInteger> && !std::is_same_v<TInteger, bool>);
        Key(key);
        Out += std::to_string(value);
        return *this;
    }
    TJsonObject& Bool(std::string_view key, bool value);
    TJsonObject& Text(std::string_view key, std::string_view utf8); // UTF-8 text
    TJsonObject& Bytes(std::string_view key, std::string_view bytes); // bytes of any kind
    // A value this writer made: an object's Close() or a JsonArray.
    TJsonObject& Json(std::string_view key, std::string_view json);

    // The object's text.
    std::string Close() const;

private:
    void Key(std::string_view key);

    std::string Out = "{";
};

// A JSON array of values this writer made.
std::string JsonArray(const std::vector<std::string>& values);

} // namespace ternox::tool
