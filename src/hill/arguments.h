#pragma once

// A command's words and options, as ternox-hill and ternox-evolve read them: "COMMAND WORD...
// [--option VALUE | --option=VALUE | --flag]...", words and options in any order.
#include "tool/failure.h"

#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace ternox::hill {

using tool::TUsageError;

struct TArguments {
    std::string Command;
    std::vector<std::string> Words; // the file and the other operands, in order
    std::map<std::string, std::string> Values; // options that take a value
    std::set<std::string> Flags;
};

// The number an option gives, least to most; a usage error naming the option otherwise.
uint64_t ParseNumber(
    const std::string& option, const std::string& text, uint64_t least, uint64_t most);

// Splits the arguments after the command into words and the options this command takes.
TArguments ParseArguments(const std::vector<std::string>& arguments,
    const std::set<std::string>& valueOptions, const std::set<std::string>& flagOptions);

// A usage error unless the command has `least` to `most` words; `what` says what it wants.
void WantWords(const TArguments& arguments, size_t least, size_t most, const char* what);

} // namespace ternox::hill
