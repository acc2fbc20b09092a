// LoadProgram on arbitrary file contents: the new slot is fresh, the loaded ones untouched.
#include "engine/arena.h"

#include <cstdlib>
#include <memory>
#include <string_view>

using namespace ternox::engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One state with the first program loaded, made once. Each input is loaded into slot 2,
    // which an earlier program left full of its own values, and unloaded again afterwards.
    static const std::string_view First = "First\nset 1,2\ncrt 0,1\n";
    static const auto state = [] {
        auto made = std::make_unique<TState>();
        TMemorySource first(First);
        LoadProgram(*made, first);
        return made;
    }();
    static const TProgramSlot before = state->Programs[1];
    struct TUnload {
        ~TUnload()
        {
            TProgramSlot left = before;
            left.MaxGeneration = 7;
            left.Regs.fill(9);
            left.Color = 0x123456;
            state->Programs[2] = left;
            state->Processes[2] = 5;
            state->ProgramCount = 1;
        }
    } unload;
    TMemorySource source(std::string_view(reinterpret_cast<const char*>(data), size));
    LoadProgram(*state, source);
    const TProgramSlot& slot = state->Programs[2];
    if (state->ProgramCount != 2 || !(state->Programs[1] == before) || slot.MaxGeneration != 0
        || slot.Color != DefaultPalette[2] || state->Processes[2] != 0
        || slot.Regs != std::array<uint8_t, RegisterCount> {})
        std::abort();
    return 0;
}
