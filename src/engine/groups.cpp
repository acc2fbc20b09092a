#include "groups.h"

namespace ternox::engine {

void TArena::ClearGroups()
{
    R1Known = {};
    for (int k = 0; k < LiveCount; ++k) {
        TGroup& g = Groups[LiveGroups[size_t(k)]];
        for (size_t word = 0; word < Words; ++word) {
            for (uint64_t bits = g.Members[word]; bits; bits &= bits - 1)
                Machines[word * 64 + size_t(std::countr_zero(bits))].Pc = g.Pc;
        }
        g.Members = {};
        g.Count = 0;
    }
    LiveCount = 0;
    FreeGroupCount = 0;
    for (int group = GroupPoolSize - 1; group >= 1; --group)
        FreeGroups[size_t(FreeGroupCount++)] = uint16_t(group);
}

} // namespace ternox::engine
