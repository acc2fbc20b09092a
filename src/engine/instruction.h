#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace ternox::engine {

// One parsed program line: a three-letter operation and two byte operands.
struct TInstruction {
    std::array<uint8_t, 4> Op {}; // length byte (0 to 3), then the characters; unused ones are 0
    uint8_t A = 0; // first operand, modulo 256
    uint8_t B = 0; // second operand, modulo 256
    uint8_t AIsReg = 0; // 1 if A was written with '#': it names a register
    uint8_t BIsReg = 0; // 1 if B was written with '#'

    friend bool operator==(const TInstruction&, const TInstruction&) = default;
};

// The nine operations, in the order in which an instruction's Op is compared with them.
enum class TOpCode : uint8_t { None, mov, trn, jmp, set, cmp, kll, add, scn, crt };

// One row of the machine language. The executor takes the mnemonic from it (an
// instruction's Op is compared with the mnemonics in this order) and carries out each
// operation in its own block; the runner's listing takes the mnemonic and the operand count,
// and the README's and the Russian guide's short tables are these rows, checked by a test.
struct TOperation {
    TOpCode Code;
    std::string_view Mnemonic;
    int Operands; // how many operands the operation reads (0, 1 or 2)
    std::string_view Meaning; // one line, in English
    std::string_view MeaningRu; // the same line, in Russian
};

inline constexpr std::array<TOperation, 9> Operations { {
    { TOpCode::mov, "mov", 0, "move one cell forward if that cell is free",
        "шаг вперёд, если клетка впереди свободна" },
    { TOpCode::trn, "trn", 1, "a = 1: turn clockwise; a = 0: turn anticlockwise",
        "a = 1: поворот по часовой стрелке; a = 0: против" },
    { TOpCode::jmp, "jmp", 1, "IP := IP + a (no advance)",
        "IP := IP + a (IP не сдвигается ещё на 1, как после других операций)" },
    { TOpCode::set, "set", 2, "R[a] := b", "R[a] := b" },
    { TOpCode::cmp, "cmp", 2, "skip the next slot if a <> b",
        "пропустить следующий слот, если a <> b" },
    { TOpCode::kll, "kll", 0, "kill the machine in front unless it faces back",
        "уничтожить машину впереди, если она не смотрит навстречу" },
    { TOpCode::add, "add", 2, "R[a] := R[a] + b", "R[a] := R[a] + b" },
    { TOpCode::scn, "scn", 0, "R[1] := 0 nothing in front, 1 a friend, 2 a foe",
        "R[1] := 0 впереди пусто, 1 своя машина, 2 чужая" },
    { TOpCode::crt, "crt", 2, "create a machine in front from slots IP+a..IP+b",
        "создать машину впереди из слотов IP+a..IP+b" },
} };

// The operation an instruction names: its Op must be exactly three lower-case characters.
TOpCode Decode(const TInstruction& instruction);

// The operation's characters as written (0 to 3 bytes).
std::string_view OpText(const TInstruction& instruction);

// Converts one operand's text to a number, the way the game always has: a leading '-', blanks,
// a sign, a hexadecimal prefix ("$", "x" or "0x"), then digits up to the first byte that
// cannot continue the number or that would take it past the 32-bit limit. Feed the text's
// bytes, then Finish. What it saw tells the assembler where a number stopped, and why.
class TNumberReader {
public:
    void Feed(uint8_t c);
    uint32_t Finish() const;
    bool Stopped() const { return Phase == TPhase::Stopped; } // a byte ended the number
    bool TookDigit() const { return AnyDigit || Phase == TPhase::Zero; }
    bool Overflowed() const { return Overflow; } // it stopped at a digit, being too large
    bool SignMinus() const { return Minus; } // a '-' after the blanks

private:
    enum class TPhase : uint8_t { First, Spaces, Prefix, Zero, Digits, Stopped };
    TPhase Phase = TPhase::First;
    bool OuterMinus = false; // the text began with '-': the whole result is negated
    bool Minus = false; // a sign after the leading spaces
    bool Hex = false;
    bool AnyDigit = false;
    bool Overflow = false;
    uint32_t Value = 0;
    void Digit(uint8_t c);
};

// Reads one instruction line byte by byte, so that a line of any length is parsed in one
// pass and without keeping it. Feed the line's bytes (without the line end), then Finish.
class TLineParser {
public:
    void Feed(uint8_t c);
    TInstruction Finish();

private:
    enum class TPhase : uint8_t { Op, Separator, OperandStart, A, BStart, B };
    TPhase Phase = TPhase::Op;
    TInstruction Result;
    TNumberReader A, B;
    bool HasB = false;
};

// Parses one instruction line, given without its line end.
TInstruction ParseInstructionLine(std::string_view line);

} // namespace ternox::engine
