#pragma once

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ternox::cli {

// Text that is not the JSON this runner writes.
class TJsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One JSON value as read back from a line this runner wrote.
using TJsonValue = nlohmann::json;

// Parses one whole JSON value as the runner writes them; anything after it but blanks is an
// error, as are values nested more than 64 deep and numbers that are not whole numbers from 0
// to 2^64 - 1 (seeds reach 2^64 - 1, so they are kept whole, not as doubles).
TJsonValue ParseJson(std::string_view text);

} // namespace ternox::cli
