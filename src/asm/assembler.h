#pragma once

// The source language players write programs in (.tsm): comments, labels, constants and
// register names, assembled to exactly the program file (.prg) a player would have written
// by hand, and back again.
#include "program_file.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ternox::assembler {

// The extension that marks a source; every other file is read as a program file.
inline constexpr std::string_view SourceExtension = ".tsm";

bool IsSourceFile(std::string_view path);

struct TDiagnostic {
    enum class TKind { Error, Warning };
    TKind Kind = TKind::Error;
    int Line = 1; // from 1
    int Column = 1; // from 1, in bytes
    std::string Message;
    std::string Text; // the whole line, without its line end
    int Slot = 0; // the program's slot a warning about an instruction is about, else 0

    friend bool operator==(const TDiagnostic&, const TDiagnostic&) = default;
};

// "FILE:LINE:COLUMN: error: MESSAGE", then the line and a caret under the column: under its
// character, however many bytes the characters before it take.
std::string FormatDiagnostic(std::string_view file, const TDiagnostic& diagnostic);

// Where a slot of an assembled program comes from.
struct TSlotOrigin {
    int Line = 0; // the source line of its statement
    std::string Label; // the last label naming this slot, or empty
    std::string Statement; // the statement as written, without labels, comment or blanks
    // Which repetition of the .rep blocks around it made the slot, from the outermost: "2"
    // for the third of ".rep N", "i=2" for the third of ".rep N i"; empty outside them.
    std::string Repetition;
};

struct TAssembly {
    std::string Program; // the program file's bytes, complete only when there is no error
    std::vector<TSlotOrigin> Slots;
    std::vector<TDiagnostic> Diagnostics; // errors and warnings, by line and column

    bool Failed() const;
};

// At most this many errors, and as many warnings, of one source are reported; the rest is
// summed up in one line each.
inline constexpr int MostErrors = 20;
inline constexpr int MostWarnings = MostErrors;

// A source larger than this is refused whole: the longest program with a comment on every
// line is some twenty kilobytes.
inline constexpr size_t MostSourceBytes = size_t(1) << 20;

// Assembles a source's bytes; `file` is its path, whose base name names a program that has no
// .name line.
TAssembly Assemble(std::string_view source, std::string_view file);

// A source for a program file: every jump and crt target has a label, each slot's number is
// in a comment, and a line the language cannot say otherwise is kept verbatim. Assembling it
// gives the same instructions, slot for slot.
std::string Disassemble(const TProgramFile& program);

// The warnings of a program file in diagnostic form: a slot's line is its slot + 1.
std::vector<TDiagnostic> ProgramFileWarnings(const TProgramFile& program);

} // namespace ternox::assembler
