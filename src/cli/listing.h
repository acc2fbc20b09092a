#pragma once

#include "engine/program.h"

#include <string>
#include <vector>

namespace ternox::cli {

// A program file as the game reads it, with the text of each instruction line.
struct TListedProgram {
    std::string File;
    engine::TProgramText Text;
    std::vector<std::string> Lines; // the first bytes of each instruction line
    std::vector<bool> Cut; // the line was longer than what is kept of it
};

TListedProgram ReadListing(const std::string& path);

// What a player should know about an instruction: an operation the language does not have,
// a register index or a crt range that leaves the sound ranges.
std::vector<std::string> InstructionNotes(const engine::TInstruction& instruction, int slot);

std::string FormatListing(const TListedProgram& program, bool json);

} // namespace ternox::cli
