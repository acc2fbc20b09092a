// The assembler on arbitrary bytes, taken both as a source and as a program file.
//
// As a source: it never fails but with diagnostics that point into the file, and a source that
// assembles gives a program file the game reads back slot for slot, whose disassembly gives it
// again. As a program file: its disassembly always assembles, to the same instructions.
#include "asm/assembler.h"

#include <cstdlib>
#include <string_view>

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
    int errors = 0;
    for (const TDiagnostic& diagnostic : assembly.Diagnostics) {
        Check(diagnostic.Line >= 1 && size_t(diagnostic.Line) <= lines);
        Check(diagnostic.Column >= 1);
        Check(!diagnostic.Message.empty());
        errors += diagnostic.Kind == TDiagnostic::TKind::Error ? 1 : 0;
    }
    Check(errors <= MostErrors + 1);
    if (!assembly.Failed()) {
        const TProgramFile program = ReadProgramBytes("fuzz.prg", assembly.Program);
        // One slot a line, each line the game keeps whole, the name 1 to 10 bytes.
        Check(size_t(program.Text.LinesRead) == assembly.Slots.size());
        Check(program.LinesNotRead == 0);
        Check(program.Text.Name.Length >= 1);
        Check(assembly.Program.find_first_of(std::string_view("\r\x1A", 2)) == std::string::npos);
        Check(assembly.Program.back() == '\n');
        CheckRoundTrip(program);
    }

    // 2. As a program file.
    CheckRoundTrip(ReadProgramBytes("fuzz.prg", bytes));
    return 0;
}
