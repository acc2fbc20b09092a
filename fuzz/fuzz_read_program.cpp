// The line reader and the instruction parser on arbitrary bytes.
#include "engine/program.h"

#include <cstdlib>
#include <string_view>

using namespace ternox::engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    TMemorySource source(bytes);
    const TProgramText text = ReadProgram(source);
    if (text.LinesRead < 0 || text.LinesRead > CodeSlots || text.Name.Length > NameLength)
        std::abort();
    for (int i = text.LinesRead; i < CodeSlots; ++i) {
        if (!(text.Code[size_t(i)] == TInstruction {}))
            std::abort(); // slots after the last line read stay empty
    }

    // A line without line ends or Ctrl+Z reads the same alone as as the first instruction.
    const TInstruction alone = ParseInstructionLine(bytes);
    if (alone.Op[0] > 3)
        std::abort();
    if (bytes.find_first_of(std::string_view("\n\r\x1A", 3)) == std::string_view::npos) {
        const std::string file = "name\n" + std::string(bytes);
        TMemorySource wrapped(file);
        const TProgramText one = ReadProgram(wrapped);
        if (one.LinesRead != (bytes.empty() ? 0 : 1) || (!bytes.empty() && !(one.Code[0] == alone)))
            std::abort();
    }
    return 0;
}
