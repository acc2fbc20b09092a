#include "decoded.h"

namespace ternox::engine {

TDecoded DecodeSlot(const TInstruction& instruction)
{
    using enum TDecodedOp;
    // An operand is a value, or a register by its place; a register outside 1..12 reads 0.
    struct TOperand {
        bool IsRegister = false;
        uint8_t Value = 0; // the value, or the register's place
    };
    const auto operand = [](uint8_t value, uint8_t isRegister) {
        if (!isRegister)
            return TOperand { false, value };
        const int place = RegisterPlace(int8_t(value));
        return place < 0 ? TOperand {} : TOperand { true, uint8_t(place) };
    };
    const TOperand a = operand(instruction.A, instruction.AIsReg);
    const TOperand b = operand(instruction.B, instruction.BIsReg);
    const auto advance = [](uint8_t by) { return TDecoded { Jump, by, 0, 0 }; };
    // set and add write register a: a value operand names it once for all; a register
    // operand holds its number, found at each turn.
    const auto write = [&](TDecodedOp toValue, TDecodedOp toRegister, TDecodedOp atValue,
                           TDecodedOp atRegister) {
        if (a.IsRegister)
            return TDecoded { b.IsRegister ? atRegister : atValue, a.Value, b.Value, 0 };
        const int place = RegisterPlace(int8_t(a.Value));
        if (place < 0)
            return advance(1); // the write is dropped
        return TDecoded { b.IsRegister ? toRegister : toValue, uint8_t(place), b.Value, 0 };
    };
    switch (Decode(instruction)) {
    case TOpCode::None:
        return {};
    case TOpCode::mov:
        return { Move, 0, 0, 0 };
    case TOpCode::trn:
        if (a.IsRegister)
            return { TurnBy, a.Value, 0, 0 };
        if (a.Value == 0)
            return { TurnLeft, 0, 0, 0 };
        return a.Value == 1 ? TDecoded { TurnRight, 0, 0, 0 } : advance(1);
    case TOpCode::jmp:
        return a.IsRegister ? TDecoded { JumpBy, a.Value, 0, 0 } : advance(a.Value);
    case TOpCode::set:
        return write(SetToValue, SetToRegister, SetAtToValue, SetAtToRegister);
    case TOpCode::add:
        return write(AddValue, AddRegister, AddAtValue, AddAtRegister);
    case TOpCode::cmp:
        if (a.IsRegister && b.IsRegister)
            return { CompareRegisters, a.Value, b.Value, 0 };
        if (a.IsRegister || b.IsRegister) // a <> b either way round
            return a.IsRegister ? TDecoded { CompareToValue, a.Value, b.Value, 0 }
                                : TDecoded { CompareToValue, b.Value, a.Value, 0 };
        return advance(a.Value != b.Value ? 2 : 1);
    case TOpCode::kll:
        return { Kill, 0, 0, 0 };
    case TOpCode::scn:
        return { Scan, 0, 0, 0 };
    case TOpCode::crt:
        return { Create, a.Value, b.Value,
            uint8_t((a.IsRegister ? 1 : 0) | (b.IsRegister ? 2 : 0)) };
    }
    return {};
}

} // namespace ternox::engine
