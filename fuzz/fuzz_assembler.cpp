// The assembler on arbitrary bytes, taken both as a source and as a program file.
//
// As a source: it never fails but with diagnostics that point into the file, and a source that
// assembles gives a program file the game reads back slot for slot, whose disassembly gives it
// again byte for byte. As a program file: its disassembly always assembles, to the same
// instructions.
//
// Beside libFuzzer's own changes, one in eight repeats a piece of the input many times over,
// so that brackets nest, signs chain and lines repeat far deeper than changes one byte at a
// time reach in a run.
#include "asm/assembler.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

using namespace ternox;
using namespace ternox::assembler;

namespace {

void Check(bool holds)
{
    if (!holds)
        std::abort();
}

// Assembling the disassembly of `program` gives its instructions back, slot for slot.
void CheckRoundTrip(const TProgramFile& program)
{
    const TAssembly again = Assemble(Disassemble(program), "again.tsm");
    Check(!again.Failed());
    const TProgramFile read = ReadProgramBytes("again.prg", again.Program);
    Check(read.Text.LinesRead == program.Text.LinesRead);
    Check(read.Text.Code == program.Text.Code);
    if (program.Text.Name.Length > 0)
        Check(read.Text.Name.View() == program.Text.Name.View());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // 1. As a source.
    const TAssembly assembly = Assemble(bytes, "fuzz.tsm");
    size_t lines = 1;
    for (char c : bytes)
        lines += c == '\n' ? 1 : 0;
    int errors = 0, warnings = 0;
    for (const TDiagnostic& diagnostic : assembly.Diagnostics) {
        Check(diagnostic.Line >= 1 && size_t(diagnostic.Line) <= lines);
        Check(diagnostic.Column >= 1);
        Check(!diagnostic.Message.empty());
        errors += diagnostic.Kind == TDiagnostic::TKind::Error ? 1 : 0;
        warnings += diagnostic.Kind == TDiagnostic::TKind::Warning ? 1 : 0;
        // The report shows no byte that could steer a terminal.
        const std::string shown = FormatDiagnostic("fuzz.tsm", diagnostic);
        for (const char c : shown)
            Check(uint8_t(c) >= 0x20 || c == '\n' || c == '\t');
    }
    Check(errors <= MostErrors + 1);
    Check(warnings <= MostWarnings + 1);
    if (!assembly.Failed()) {
        const TProgramFile program = ReadProgramBytes("fuzz.prg", assembly.Program);
        // One slot a line, each line the game keeps whole, the name 1 to 10 bytes.
        Check(size_t(program.Text.LinesRead) == assembly.Slots.size());
        Check(program.LinesNotRead == 0);
        Check(assembly.Program.find_first_of(std::string_view("\r\x1A", 2)) == std::string::npos);
        Check(assembly.Program.back() == '\n');
        CheckRoundTrip(program);
        // What the assembler writes comes back from its disassembly byte for byte, but for a
        // line longer than the reader keeps.
        if (std::none_of(program.Cut.begin(), program.Cut.end(), [](bool cut) { return cut; }))
            Check(Assemble(Disassemble(program), "again.tsm").Program == assembly.Program);
    }

    // 2. As a program file.
    CheckRoundTrip(ReadProgramBytes("fuzz.prg", bytes));
    return 0;
}

// libFuzzer's change, or a piece of 1 to 8 bytes written again up to thousands of times in a
// row where it stands.
extern "C" size_t LLVMFuzzerCustomMutator(
    uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    if (seed % 8 != 0 || size == 0)
        return LLVMFuzzerMutate(data, size, maxSize);
    const size_t at = (seed >> 3) % size;
    const size_t length = std::min<size_t>(1 + (seed >> 8) % 8, size - at);
    const size_t room = maxSize > size ? (maxSize - size) / length : 0;
    const size_t times = std::min<size_t>(room, 1 + (seed >> 12) % 6000);
    if (times == 0)
        return LLVMFuzzerMutate(data, size, maxSize);
    // Move the rest up, then fill the gap with copies of the piece.
    std::memmove(data + at + length * (times + 1), data + at + length, size - at - length);
    for (size_t k = 1; k <= times; ++k)
        std::memcpy(data + at + length * k, data + at, length);
    return size + length * times;
}
