#pragma once

// A program file as the game reads it, with the text of each instruction line, and what a
// player should know about it: the runner's listing and the warnings every tool prints.
#include "engine/program.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ternox::assembler {

struct TProgramFile {
    std::string File;
    engine::TProgramText Text;
    std::vector<std::string> Lines; // the first bytes of each instruction line
    std::vector<bool> Cut; // the line was longer than what is kept of it
    uint64_t Bytes = 0; // bytes read from the file
    uint64_t NameLineBytes = 0; // bytes of the first line's text, of which the name keeps 10
    bool LoneCrInNameLine = false; // a CR not followed by LF, dropped inside the first line
    uint64_t LinesNotRead = 0; // lines after the 101st, which the game never reads, in the
                               // first megabyte after them
};

// Reads a program file with the game's line rules, streamed as the game reads it, so that a
// line of any length costs no memory; `file` only names it.
TProgramFile ReadProgramFrom(const std::string& file, engine::TByteSource& source);

// The same for a file's bytes in memory.
TProgramFile ReadProgramBytes(const std::string& file, std::string_view bytes);

// One thing a player should know, at a column of the line it is about (1 for the line).
struct TNote {
    int Column = 1;
    std::string Text;
    // Said where the program is loaded, not only in the listing: all but a crt of an empty
    // range, which makes a machine with nothing to run, as a bomb does on purpose.
    bool OnLoad = true;
};

// What a player should know about an instruction: an operation the language does not have,
// an operand that does not read as it looks, an operation glued to its operand, a register
// index or a crt range that leaves the sound ranges or the program, a jump or a step into a
// slot that holds nothing.
std::vector<TNote> InstructionNotes(const TProgramFile& program, int slot);

// What a player should know about the file as a whole: no instructions at all, a name cut to
// 10 bytes or starting with a byte-order mark, lines past the 101st.
std::vector<TNote> FileNotes(const TProgramFile& program);

// How many operands an operation reads; 2 for an unknown one, whose operands are shown all.
int OperandCount(engine::TOpCode code);

// An operand as the listing shows it: "#3", "250 (-6)".
std::string OperandText(uint8_t value, bool isRegister);

// A line's bytes as text to show, with each tab as an arrow.
std::string Shown(std::string_view bytes, bool cut);

} // namespace ternox::assembler
