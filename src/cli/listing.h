#pragma once

#include "engine/program.h"

#include <cstdio>
#include <string>
#include <vector>

namespace ternox::cli {

// A program file as the game reads it, with the text of each instruction line and what the
// reading says about the file as a whole.
struct TListedProgram {
    std::string File;
    engine::TProgramText Text;
    std::vector<std::string> Lines; // the first bytes of each instruction line
    std::vector<bool> Cut; // the line was longer than what is kept of it
    uint64_t Bytes = 0; // bytes read from the file (all of it when it has no instruction line)
    uint64_t NameLineBytes = 0; // bytes of the first line's text, of which the name keeps 10
    bool LoneCrInNameLine = false; // a CR not followed by LF, dropped inside the first line
};

TListedProgram ReadListing(const std::string& path);

// What a player should know about an instruction: an operation the language does not have,
// an operand that does not read as it looks, a register index or a crt range that leaves the
// sound ranges, a jump or a step into a slot that holds nothing.
std::vector<std::string> InstructionNotes(const TListedProgram& program, int slot);

// What a player should know about the file as a whole: no instructions at all, a name cut to
// 10 bytes or starting with a byte-order mark.
std::vector<std::string> FileNotes(const TListedProgram& program);

std::string FormatListing(const TListedProgram& program, bool json);

// Lists every file in turn on `out`. A file that cannot be read is reported on `err` and
// does not stop the others; the result is then 1, else 0.
int ListPrograms(const std::vector<std::string>& files, bool json, std::FILE* out, std::FILE* err);

} // namespace ternox::cli
