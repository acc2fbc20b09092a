#pragma once

#include "engine/program.h"
#include "game/profile.h"

#include <string>
#include <vector>

namespace ternox::cli {

// One program's part of --profile: its number and name as the run shows them, the code its
// slots held when loaded, and the turns of all its rounds.
struct TProfiledProgram {
    int Number = 0;
    std::string Name;
    std::array<engine::TInstruction, engine::CodeSlots> Code {};
    // For a program read from a source: the source line each slot came from, 0 for none.
    std::array<int, engine::CodeSlots> Lines {};
    game::TProgramProfile Counts;
};

// The programs of a plain run or a melee, slot by slot, with the turns of `total` and each
// program's source lines (as many as were read).
std::vector<TProfiledProgram> ProfiledPrograms(const engine::TState& loaded,
    const game::TProfile& total, const std::vector<std::array<int, engine::CodeSlots>>& lines);

// The profile as text: per program a line of totals, then a row per slot that holds an
// instruction or was run, with its instruction, its turns, their share and a bar.
std::string ProfileText(const std::vector<TProfiledProgram>& programs);

// The same as one JSON object, one line:
// {"profile":true,"programs":[{"program":1,"name":"...","turns":N,...,"slots":[...]}]}.
std::string ProfileJson(const std::vector<TProfiledProgram>& programs);

// One program's object of ProfileJson: {"program":1,"name":"...","turns":N,...}.
std::string ProgramProfileJson(const TProfiledProgram& program);

// A run's summary with its profile: the profile's object before the summary line in JSON, its
// table after the summary in text.
std::string WithProfile(
    bool json, const std::string& summary, const std::vector<TProfiledProgram>& programs);

} // namespace ternox::cli
