#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ternox::cli {

// Text that is not the JSON this runner writes.
class TJsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One JSON value as read back from a line this runner wrote. Numbers are the non-negative
// integers it writes (seeds reach 2^64 - 1, so they are kept whole, not as doubles).
struct TJsonValue {
    enum class TKind { Null, Bool, Number, Text, Array, Object };

    TKind Kind = TKind::Null;
    bool Bool = false;
    uint64_t Number = 0;
    std::string Text; // a string's UTF-8 text, escapes undone
    std::vector<TJsonValue> Items; // an array's values
    std::vector<std::string> Keys; // an object's member names, in written order
    std::vector<TJsonValue> Members; // and their values (vectors of a type being declared)
    std::string Raw; // the value exactly as written

    // The member `key` of an object, or nullptr.
    const TJsonValue* Find(std::string_view key) const;
};

// Parses one whole JSON value; anything after it but blanks is an error.
TJsonValue ParseJson(std::string_view text);

} // namespace ternox::cli
