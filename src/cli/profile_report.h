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
    // The kills made and suffered, by the run's program number whose machine died or killed
    // (from 1; a hill run can have more programs than a battle), and their totals.
    std::vector<uint64_t> KillsOf;
    std::vector<uint64_t> KilledBy;
    uint64_t Kills() const;
    uint64_t Killed() const;
};

// The programs of a plain run or a melee, slot by slot, with the turns of `total` and each
// program's source lines (as many as were read).
std::vector<TProfiledProgram> ProfiledPrograms(const engine::TState& loaded,
    const game::TProfile& total, const std::vector<std::array<int, engine::CodeSlots>>& lines);

// The profile as text: per program a line of totals and one of the kills by program, then a
// row per slot that holds an instruction or was run, with its instruction, its turns and
// their share, the turns by code and their share, and a bar; then the map of the cells.
std::string ProfileText(const std::vector<TProfiledProgram>& programs);

// The same as one JSON object, one line:
// {"profile":true,"programs":[{"program":1,"name":"...","turns":N,...,"slots":[...]}]}: the
// kills by program ("kills_of", "killed_by": one count per program of the run), the turns by
// slot ("slots", "outside") and by code ("by_code", "by_code_other"), and the turns in each
// cell ("cells": 20 rows of 20, y from 1, x from 1).
std::string ProfileJson(const std::vector<TProfiledProgram>& programs);

// One program's object of ProfileJson, in a run of `programs` programs:
// {"program":1,"name":"...","turns":N,...}.
std::string ProgramProfileJson(const TProfiledProgram& program, int programs);

// A run's summary with its profile: the profile's object before the summary line in JSON, its
// table after the summary in text.
std::string WithProfile(
    bool json, const std::string& summary, const std::vector<TProfiledProgram>& programs);

} // namespace ternox::cli
