/*
 * Makes and changes programs held as lists of instructions, and turns them into program text and
 * back. CodeOf brings parsed text into a uniform form, Mutated and Crossed build new lists from it
 * without touching the parents, and ProgramFile writes a list out again. Parents must have at
 * least one slot, and the operators keep that true for their results. Growth stops at the engine's
 * slot limit.
 */
#include "genome.h"

#include <algorithm>

namespace ternox::evolve {

namespace {

using engine::TInstruction;
using engine::TOpCode;

constexpr size_t MostSlots = engine::CodeSlots;

// The table starts with the operation numbered 1, so None has no row here; InstructionLine and
// CodeOf test for it before they ask.
const engine::TOperation& OperationOf(TOpCode code)
{
    return engine::Operations[size_t(code) - 1];
}

// Operands are stored as bytes, so a negative number wraps: -3 becomes 253, and InstructionLine
// reads it back as -3 through int8_t.
TInstruction Make(TOpCode code, int a = 0, bool aIsReg = false, int b = 0, bool bIsReg = false)
{
    const std::string_view mnemonic = OperationOf(code).Mnemonic;
    TInstruction instruction;
    instruction.Op = { 3, uint8_t(mnemonic[0]), uint8_t(mnemonic[1]), uint8_t(mnemonic[2]) };
    instruction.A = uint8_t(a);
    instruction.AIsReg = aIsReg;
    instruction.B = uint8_t(b);
    instruction.BIsReg = bIsReg;
    return instruction;
}

// The operations drawn for a new slot, each as often as it appears here: the ones that fight
// and breed more often than the arithmetic.
constexpr TOpCode Drawn[] = { TOpCode::mov, TOpCode::mov, TOpCode::mov, TOpCode::trn, TOpCode::trn,
    TOpCode::trn, TOpCode::jmp, TOpCode::jmp, TOpCode::set, TOpCode::cmp, TOpCode::cmp,
    TOpCode::kll, TOpCode::kll, TOpCode::kll, TOpCode::add, TOpCode::scn, TOpCode::scn,
    TOpCode::crt, TOpCode::crt, TOpCode::crt };

// A register that programs use: 1 (where scn writes) to 6.
int Register(TRandom& random)
{
    return 1 + int(random.Below(6));
}

// Both ends can be drawn: -8 to 8 asks for one of 17 values. The least must not be above the most.
int Between(TRandom& random, int least, int most)
{
    return least + int(random.Below(uint32_t(most - least + 1)));
}

// The table has 20 entries, so each entry weighs 5 per cent and an operation listed three times
// comes up 15 per cent of the time. Operations without a case of their own get zero operands.
TInstruction RandomInstruction(TRandom& random)
{
    const TOpCode code = Drawn[random.Below(std::size(Drawn))];
    switch (code) {
    case TOpCode::trn:
        return random.Chance(90) ? Make(code, int(random.Below(2)))
                                 : Make(code, Register(random), true);
    case TOpCode::jmp:
        return Make(code, Between(random, -8, 8));
    case TOpCode::set:
        return random.Chance(30) ? Make(code, Register(random), false, Register(random), true)
                                 : Make(code, Register(random), false, Between(random, -2, 12));
    case TOpCode::add:
        return random.Chance(20) ? Make(code, Register(random), false, Register(random), true)
                                 : Make(code, Register(random), false, Between(random, -2, 3));
    case TOpCode::cmp: {
        // Favours the register that scn writes. Register can return 1 as well, so it is compared
        // in about 67 of 100 cases: 60, plus a sixth of the other 40.
        const int a = random.Chance(60) ? 1 : Register(random);
        return random.Chance(75) ? Make(code, a, true, Between(random, 0, 2))
                                 : Make(code, a, true, Register(random), true);
    }
    case TOpCode::crt:
        return Make(code, -int(random.Below(8)), false, int(random.Below(8)));
    default:
        return Make(code);
    }
}

// One operand of `instruction` moved a step or two, or turned from a number into a register
// and back.
TInstruction Tweaked(TInstruction instruction, TRandom& random)
{
    // An operation without operands has nothing to move, so the whole instruction is drawn anew.
    const int operands = OperationOf(engine::Decode(instruction)).Operands;
    if (operands == 0)
        return RandomInstruction(random);
    const bool second = operands == 2 && random.Chance(50);
    uint8_t& value = second ? instruction.B : instruction.A;
    uint8_t& isReg = second ? instruction.BIsReg : instruction.AIsReg;
    if (random.Chance(15)) {
        // Turning into a register draws a new register number, since the old value may be none
        // that programs use. Turning back keeps the value, so register 4 becomes the number 4.
        isReg = !isReg;
        if (isReg)
            value = uint8_t(Register(random));
    } else {
        static constexpr int Steps[] = { -2, -1, 1, 2 };
        // The sum is cut to a byte, so 0 with a step of -1 is stored as 255 and written as -1.
        value = uint8_t(value + Steps[random.Below(4)]);
    }
    return instruction;
}

} // namespace

// Writes only the operands the operation reads: register 1 and the number 2 follow the operation
// as #1,2. An unknown operation is written without operands.
std::string InstructionLine(const TInstruction& instruction)
{
    const TOpCode code = engine::Decode(instruction);
    std::string line(engine::OpText(instruction));
    const int operands = code == TOpCode::None ? 0 : OperationOf(code).Operands;
    auto operand = [&](char before, uint8_t value, uint8_t isReg) {
        line += before;
        if (isReg)
            line += '#';
        line += std::to_string(int(int8_t(value)));
    };
    if (operands >= 1)
        operand(' ', instruction.A, instruction.AIsReg);
    if (operands == 2)
        operand(',', instruction.B, instruction.BIsReg);
    return line;
}

std::string ProgramFile(const std::string& name, const TCode& code)
{
    std::string text = name + "\n";
    for (const TInstruction& instruction : code)
        text += InstructionLine(instruction) + "\n";
    return text;
}

TCode CodeOf(const engine::TProgramText& text)
{
    // A line the language does not have stands still for ever, as `jmp 0` does; operands an
    // operation does not read are dropped, so that every slot is written as it is meant.
    TCode code;
    // Each line read gives exactly one slot, unknown ones included. Leaving a line out would
    // change the distance of jumps across it, as they count slots from their own place.
    for (int i = 0; i < text.LinesRead; ++i) {
        const TInstruction& read = text.Code[size_t(i)];
        const TOpCode op = engine::Decode(read);
        if (op == TOpCode::None) {
            code.push_back(Make(TOpCode::jmp, 0));
            continue;
        }
        const int operands = OperationOf(op).Operands;
        code.push_back(Make(op, operands >= 1 ? read.A : 0, operands >= 1 && read.AIsReg,
            operands == 2 ? read.B : 0, operands == 2 && read.BIsReg));
    }
    return code;
}

// Goes through the written text instead of filling the structure directly, so the result is what
// the engine reads from the same program's file.
engine::TProgramText ProgramTextOf(const std::string& name, const TCode& code)
{
    const std::string file = ProgramFile(name, code);
    engine::TMemorySource source(file);
    return engine::ReadProgram(source);
}

TCode RandomCode(TRandom& random)
{
    TCode code;
    // Gives 3 to 14 slots.
    const size_t slots = 3 + random.Below(12);
    for (size_t i = 0; i < slots; ++i)
        code.push_back(RandomInstruction(random));
    // Makes most random programs loop: the last slot is overwritten by a jump to the first. With 5
    // slots it stands at index 4 and jumps by -4.
    if (random.Chance(70))
        code.back() = Make(TOpCode::jmp, -int(slots - 1));
    return code;
}

// The chances are 25 replace, 30 tweak, 17 insert, 15 erase, 5 double and 8 swap. A kind that the
// size rules out falls through to a later branch: in a full program the insert draws erase
// instead, and in a program of one slot the erase draws double it. The result can equal the
// parent, for instance when a slot is swapped with itself, so callers that need a new program must
// compare.
TCode Mutated(const TCode& parent, TRandom& random)
{
    TCode code = parent;
    const uint32_t kind = random.Below(100);
    const size_t at = random.Below(uint32_t(code.size()));
    if (kind < 25) {
        code[at] = RandomInstruction(random);
    } else if (kind < 55) {
        code[at] = Tweaked(code[at], random);
    } else if (kind < 72 && code.size() < MostSlots) {
        // The extra place lets the new instruction also go after the last slot.
        code.insert(code.begin() + std::ptrdiff_t(random.Below(uint32_t(code.size() + 1))),
            RandomInstruction(random));
    } else if (kind < 87 && code.size() > 1) {
        code.erase(code.begin() + std::ptrdiff_t(at));
    } else if (kind < 92 && code.size() < MostSlots) {
        // The copy lands next to its original. Passing an element of the same vector is allowed,
        // as insert must cope with that.
        code.insert(code.begin() + std::ptrdiff_t(at), code[at]);
    } else {
        std::swap(code[at], code[random.Below(uint32_t(code.size()))]);
    }
    return code;
}

// Joins a head of the first parent, at least one slot, to a tail of the second. The cuts are drawn
// independently, so the length can change: keeping 2 slots and taking a parent of 6 from index 4
// gives 4 slots. What would pass the slot limit is cut off the end.
TCode Crossed(const TCode& first, const TCode& second, TRandom& random)
{
    const size_t keep = 1 + random.Below(uint32_t(first.size()));
    const size_t from = random.Below(uint32_t(second.size()));
    TCode code(first.begin(), first.begin() + std::ptrdiff_t(keep));
    for (size_t i = from; i < second.size() && code.size() < MostSlots; ++i)
        code.push_back(second[i]);
    return code;
}

} // namespace ternox::evolve
