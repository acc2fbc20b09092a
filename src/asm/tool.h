#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace ternox::assembler {

std::string ToolHelpText();

// ternox-asm: assembles sources into program files, or disassembles a program file into a
// source. Returns the exit status: 0 done, 1 an error in a file, 2 a bad command line.
int ToolMain(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err);

} // namespace ternox::assembler
