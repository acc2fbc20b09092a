// LoadProgram on arbitrary file contents: the new slot is fresh, the loaded ones untouched.
#include "engine/arena.h"

#include <cstdlib>
#include <memory>
#include <string_view>

using namespace ternox::engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string_view First = "First\nset 1,2\ncrt 0,1\n";
    auto state = std::make_unique<TState>();
    TMemorySource first(First);
    LoadProgram(*state, first);
    const TProgramSlot before = state->Programs[1];

    TMemorySource source(std::string_view(reinterpret_cast<const char*>(data), size));
    LoadProgram(*state, source);
    const TProgramSlot& slot = state->Programs[2];
    if (state->ProgramCount != 2 || !(state->Programs[1] == before) || slot.MaxGeneration != 0
        || slot.Color != DefaultPalette[2] || state->Processes[2] != 0
        || slot.Regs != std::array<uint8_t, RegisterCount> {})
        std::abort();
    return 0;
}
