#pragma once

#include "battle.h"
#include "profile.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ternox::game {

// An instruction as the runner's listing writes it: the operation, then the operands it reads,
// "#" before a register, a byte of 128 or more with its signed value ("crt 252 (-4), 2").
// The empty instruction of an unused slot is the empty text.
std::string InstructionText(const engine::TInstruction& instruction);

// One machine watched from cycle to cycle, as the inspector follows it. The machine that moves
// out of the watched cell by its own mov is the one watched next; a machine made by a crt is a
// new machine and is not followed. Before every cycle the watch notes the machine's record,
// after it finds where the machine stands now, or that it was killed.
class TMachineWatch {
public:
    enum class TState {
        None, // nothing chosen
        Machine, // a machine stands in the watched cell
        EmptyCell, // the chosen cell was empty: its record is what a crt into it inherits
        Killed, // the watched machine was killed; its last record is kept
    };

    // Watches cell (x, y): the machine standing there, or the empty cell's record.
    void Watch(const TBattle& battle, int x, int y);
    void Forget()
    {
        FState = TState::None;
        Marks.clear();
    }
    // The battle started afresh or was cleared: the watched cell is looked at anew.
    void Reset(const TBattle& battle);

    void BeforeCycle(const TBattle& battle);
    void AfterCycle(const TBattle& battle);
    // The battle was put back to, or forward to, a cycle it had been through: the watch is
    // where it was after that cycle, as far as it followed the machine then.
    void GoneTo(const TBattle& battle);

    TState State() const { return FState; }
    int X() const { return FX; }
    int Y() const { return FY; }
    // The cycle whose turns killed the watched machine, as the cycle counter shows it after.
    int32_t KilledIn() const { return FKilledIn; }
    // The record last seen in the watched cell, or of the killed machine before its last cycle.
    const engine::TCell& Last() const { return FLast; }

private:
    // Where the watch stood from a cycle on: noted when it was chosen and whenever it changed.
    struct TMark {
        int32_t Cycle = 0;
        int X = 0;
        int Y = 0;
        TState State = TState::None;
        int32_t KilledIn = 0;
        engine::TCell Last; // of a killed machine
    };
    void Look(const TBattle& battle, int x, int y);
    void Follow(const TBattle& battle); // after a cycle: where the machine now stands
    void Mark(const TBattle& battle);

    std::vector<TMark> Marks;
    TState FState = TState::None;
    int FX = 0;
    int FY = 0;
    int32_t FKilledIn = 0;
    engine::TCell FLast;
    bool FFrontWasEmpty = false; // the cell in front of the watched machine, before the cycle
};

// A program loaded from a source, by slot from 1: the source line each slot came from, as
// written (its label and comment included), and the label naming the slot, "" for none.
struct TProgramSource {
    std::vector<int> Numbers; // the lines' numbers
    std::vector<std::string> Lines;
    std::vector<std::string> Labels;
};

// What the inspector shows of the watched cell, as text in the game's Russian.
struct TInspection {
    TMachineWatch::TState State = TMachineWatch::TState::None;
    std::string Status; // "Машина", "Пустая клетка: след последней машины", "Машина уничтожена ..."
    int Owner = 0; // 0: no program
    std::string Program; // "3: Hunter", empty without a program
    uint32_t Color = 0;
    std::string Cell; // "(5, 7)"
    int Dir = 0; // 1..4, 0 for none
    std::string Direction; // "влево": the window draws the machine's arrow beside it
    std::string Generation;
    int IP = 0;
    std::array<std::string, engine::RegisterCount> Registers; // "255 (-1)"
    struct TSlot {
        std::string Text; // the --list notation, empty for an empty slot
        bool AtIP = false;
        bool Rewritten = false; // differs from the program file's slot: a crt wrote it
        // For a program from a source: the source line of the slot whose copy this is,
        // "строка 4: again: kll ; turns", empty for none.
        std::string Source;
        // The label of the slot a jmp goes to, or of the first slot a crt copies, if it has
        // one: "again".
        std::string Target;
        friend bool operator==(const TSlot&, const TSlot&) = default;
    };
    std::array<TSlot, engine::CodeSlots> Code;
};

// The inspector's content for the watch over `battle`; with the source lines and labels of
// the watched program and the origins of the cells' code, each slot's source line.
TInspection Inspect(const TBattle& battle, const TMachineWatch& watch);
TInspection Inspect(const TBattle& battle, const TMachineWatch& watch, const TProgramSource* source,
    const TCodeOrigins* origins);

// The direction as the inspector writes it beside the machine's arrow.
std::string DirectionText(int dir);

} // namespace ternox::game
