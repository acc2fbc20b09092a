#pragma once

#include "engine/arena.h"
#include "hand_set_arena.h"

#include <string>

namespace ternox::tests {

// What breaks the game's invariants in a machine on the arena: it belongs to a loaded program
// and faces one of the four ways. Empty when it does.
inline std::string MachineFault(const engine::TState& state, const engine::TMachine& machine)
{
    if (machine.Owner < 1 || machine.Owner > state.ProgramCount)
        return "a machine with owner " + std::to_string(machine.Owner);
    if (machine.Dir < 1 || machine.Dir > 4)
        return "a machine facing " + std::to_string(machine.Dir);
    return {};
}

// Watches a battle cycle by cycle and says what, if anything, broke the game's invariants:
// the machine counts match the arena, every machine belongs to a loaded program and faces
// one of the four ways, no machine acted twice in a cycle, and the program table is
// unchanged by the battle but for the deepest generations.
class TInvariantWatch {
public:
    explicit TInvariantWatch(const engine::TState& state)
        : Programs(state.Programs)
        , ProgramCount(state.ProgramCount)
    {
        Before(state);
    }

    // Call before each cycle.
    void Before(const engine::TState& state)
    {
        Executed = state.Executed;
        Machines = MachinesOnArena(state);
    }

    // Call after each cycle; empty when all holds.
    std::string After(const engine::TState& state) const
    {
        if (state.ProgramCount != ProgramCount)
            return "ProgramCount changed";
        std::array<int32_t, engine::MaxPrograms + 1> counted {};
        for (int y = 1; y <= engine::ArenaSize; ++y) {
            for (int x = 1; x <= engine::ArenaSize; ++x) {
                if (state.Arena.Empty(x, y))
                    continue;
                // Machine() hands out a copy of the record, not a view into the arena.
                const engine::TMachine machine = state.Arena.Machine(x, y);
                if (std::string fault = MachineFault(state, machine); !fault.empty())
                    return fault;
                ++counted[machine.Owner];
            }
        }
        for (int k = 1; k <= state.ProgramCount; ++k) {
            if (counted[size_t(k)] != state.Processes[size_t(k)])
                return "program " + std::to_string(k) + " has " + std::to_string(counted[size_t(k)])
                    + " machines but Processes says " + std::to_string(state.Processes[size_t(k)]);
        }
        // Machines made in this cycle never act in it, so at most one turn per machine
        // that stood on the arena when it began.
        if (state.Executed - Executed > uint64_t(Machines))
            return std::to_string(state.Executed - Executed) + " turns for "
                + std::to_string(Machines) + " machines";
        return ProgramTableChange(state);
    }

    // Whether the program table is as it was loaded, but for the deepest generations; empty
    // when it is.
    std::string ProgramTableChange(const engine::TState& state) const
    {
        if (state.ProgramCount != ProgramCount)
            return "ProgramCount changed";
        for (int k = 1; k <= state.ProgramCount; ++k) {
            engine::TProgramSlot slot = state.Programs[size_t(k)];
            slot.MaxGeneration = Programs[size_t(k)].MaxGeneration;
            if (!(slot == Programs[size_t(k)]))
                return "program " + std::to_string(k) + " changed in its table slot";
        }
        return {};
    }

private:
    std::array<engine::TProgramSlot, engine::MaxPrograms + 1> Programs;
    int ProgramCount;
    uint64_t Executed = 0;
    int Machines = 0;
};

} // namespace ternox::tests
