#pragma once

#include "asm/load.h"

#include <cstdio>
#include <string>
#include <vector>

namespace ternox::cli {

// A program file as the game reads it, or a source with each slot beside its source line and
// label, each instruction with what a player should know about it.
std::string FormatListing(const assembler::TLoadedProgram& loaded, bool json);

// Lists every file in turn on `out`. A file that cannot be read or assembled is reported on
// `err` and does not stop the others; the result is then 1, else 0.
int ListPrograms(const std::vector<std::string>& files, bool json, std::FILE* out, std::FILE* err);

} // namespace ternox::cli
