#pragma once

// A bred program's code, and the ways the evolver makes new code: at random, by changing a
// parent, and by joining two parents at a slot boundary. Every slot holds one of the nine
// operations with operands written the way a player would write them, so that the program
// file the evolver writes reads back as exactly this code.
#include "engine/program.h"
#include "engine/random.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ternox::evolve {

// Slots 1 to n of a program, 1 <= n <= 100; Code[0] is slot 1.
using TCode = std::vector<engine::TInstruction>;

// The evolver's random source: the game's SplitMix64, whose position is kept in the run file
// after every generation, so that a resumed run draws what the uninterrupted one would.
class TRandom {
public:
    explicit TRandom(uint64_t position)
        : Source(position)
    {
    }
    uint64_t Position() const { return Source.Position(); }
    // 0 to n - 1, n >= 1.
    uint32_t Below(uint32_t n) { return Source.random(n); }
    // True with probability percent / 100.
    bool Chance(uint32_t percent) { return Below(100) < percent; }

private:
    engine::TSplitMix64 Source;
};

// One slot as a program file's line: "set #2,-3", "jmp -4", "mov".
std::string InstructionLine(const engine::TInstruction& instruction);

// The program file: the name line, then one line a slot.
std::string ProgramFile(const std::string& name, const TCode& code);

// The slots of a program file's text, up to its last line; code of nine operations only.
TCode CodeOf(const engine::TProgramText& text);

// The engine's form of the code, named `name`, as the game reads ProgramFile(name, code).
engine::TProgramText ProgramTextOf(const std::string& name, const TCode& code);

// A new random program: 3 to 14 random slots, most of them closed by a jump back to slot 1.
TCode RandomCode(TRandom& random);

// A parent changed in one place: one slot replaced, an operand altered, a slot put in, taken
// out, doubled, or two slots swapped; never longer than 100 slots nor empty.
TCode Mutated(const TCode& parent, TRandom& random);

// The first slots of one parent followed by the last of the other, cut at slot boundaries.
TCode Crossed(const TCode& first, const TCode& second, TRandom& random);

} // namespace ternox::evolve
