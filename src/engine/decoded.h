#pragma once

// The executor's form of an instruction slot: every slot is decoded once, when it is written,
// into one of the operations below with its operand kinds settled, so that a turn tests no
// flags and no register ranges. The list is the one place these operations are named: the
// enumeration, the test of which ones fill or empty cells, and the dispatch all come from it.
#include "instruction.h"

#include <cstdint>

namespace ternox::engine {

// X(name, changes cells): the operation, and whether it can fill or empty a cell. The others
// write only their own machine's record and read at most the cell in front, which is what
// lets a cycle put their turns off (see cycle.cpp).
#define TERNOX_DECODED_OPERATIONS(X)                                                               \
    X(Idle, false) /* an operation the language does not have: nothing at all */                   \
    X(Jump, false) /* IP := IP + A: jmp, and every slot whose whole effect is a fixed advance */   \
    X(JumpBy, false) /* IP := IP + R[A] */                                                         \
    X(TurnLeft, false)                                                                             \
    X(TurnRight, false)                                                                            \
    X(TurnBy, false) /* trn by R[A] */                                                             \
    X(SetToValue, false) /* R[A] := B */                                                           \
    X(SetToRegister, false) /* R[A] := R[B] */                                                     \
    X(SetAtToValue, false) /* R[R[A]] := B */                                                      \
    X(SetAtToRegister, false) /* R[R[A]] := R[B] */                                                \
    X(AddValue, false) /* R[A] := R[A] + B */                                                      \
    X(AddRegister, false) /* R[A] := R[A] + R[B] */                                                \
    X(AddAtValue, false) /* R[R[A]] := R[R[A]] + B */                                              \
    X(AddAtRegister, false) /* R[R[A]] := R[R[A]] + R[B] */                                        \
    X(CompareToValue, false) /* skip one if R[A] <> B */                                           \
    X(CompareRegisters, false) /* skip one if R[A] <> R[B] */                                      \
    X(Scan, false) /* R[1] := what stands in front */                                              \
    X(Move, true) /* mov */                                                                        \
    X(Kill, true) /* kll */                                                                        \
    X(Create, true) /* crt; Registers says which operands are read from a register */

enum class TDecodedOp : uint8_t {
#define TERNOX_NAME(name, changes) name,
    TERNOX_DECODED_OPERATIONS(TERNOX_NAME)
#undef TERNOX_NAME
};

inline constexpr int DecodedOpCount = 0
#define TERNOX_COUNT(name, changes) +1
    TERNOX_DECODED_OPERATIONS(TERNOX_COUNT)
#undef TERNOX_COUNT
    ;

// Whether the operation can fill or empty a cell (a move, a kill, a creation).
constexpr bool ChangesCells(TDecodedOp op)
{
    constexpr bool changes[] = {
#define TERNOX_CHANGES(name, changes) changes,
        TERNOX_DECODED_OPERATIONS(TERNOX_CHANGES)
#undef TERNOX_CHANGES
    };
    return changes[int(op)];
}

// A decoded slot. A and B name registers by their place 0..11 in Regs; an operand that names
// a register outside 1..12 has become the value 0, which is what reading it gives.
struct TDecoded {
    TDecodedOp Op = TDecodedOp::Idle;
    uint8_t A = 0;
    uint8_t B = 0;
    uint8_t Registers = 0; // for Create: 1, A is a register; 2, B is
};
static_assert(sizeof(TDecoded) == 4);

// Registers outside 1..12 read as 0 and writes to them are dropped: the place of register
// `index` in Regs, or -1.
constexpr int RegisterPlace(int index)
{
    return unsigned(index - 1) < 12u ? index - 1 : -1;
}

TDecoded DecodeSlot(const TInstruction& instruction);

// Calls visit.operator()<Op>() for the operation `op` names: one switch, made from the list.
template<class TVisit>
[[gnu::always_inline]] inline decltype(auto) Dispatch(TDecodedOp op, TVisit&& visit)
{
    switch (op) {
#define TERNOX_CASE(name, changes)                                                                 \
    case TDecodedOp::name:                                                                         \
        return visit.template operator()<TDecodedOp::name>();
        TERNOX_DECODED_OPERATIONS(TERNOX_CASE)
#undef TERNOX_CASE
    }
    return visit.template operator()<TDecodedOp::Idle>();
}

// The same for an operation known to change cells: the switch has only those cases.
template<class TVisit>
[[gnu::always_inline]] inline decltype(auto) DispatchChanging(TDecodedOp op, TVisit&& visit)
{
    switch (op) {
#define TERNOX_CASE(name, changes)                                                                 \
    case TDecodedOp::name:                                                                         \
        if constexpr (changes)                                                                     \
            return visit.template operator()<TDecodedOp::name>();                                  \
        break;
        TERNOX_DECODED_OPERATIONS(TERNOX_CASE)
#undef TERNOX_CASE
    }
    __builtin_unreachable();
}

} // namespace ternox::engine
