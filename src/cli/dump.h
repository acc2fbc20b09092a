#pragma once

#include "game/battle.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ternox::cli {

// One machine standing on the arena, as --dump shows it.
struct TDumpedMachine {
    int X = 0; // 1..20, left to right
    int Y = 0; // 1..20, top to bottom
    int Owner = 0; // the program's number, 1..15
    int Dir = 0; // 1 left, 2 up, 3 right, 4 down
    int IP = 0; // the slot it runs next
    int32_t Generation = 0; // 1 for a placed machine, one more for each crt before it
    std::array<uint8_t, engine::RegisterCount> Regs {}; // Regs[0] is register 1
};

// The machines on the arena, in scan order: row by row from the top, left to right.
using TArenaDump = std::vector<TDumpedMachine>;

TArenaDump DumpArena(const game::TBattle& battle);

// The JSON array of --dump --json: [{"x":3,"y":15,"owner":1,"dir":3,"ip":2,...},...].
std::string DumpJson(const TArenaDump& machines);

// The text of --dump: a 20 × 20 picture, one character a cell (the program's number in base
// 36, '.' for an empty cell), then a line per machine.
std::string DumpText(const TArenaDump& machines);

} // namespace ternox::cli
