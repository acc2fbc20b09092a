#include "inspection.h"

#include "display_text.h"

namespace ternox::game {

using engine::TCell;
using engine::TInstruction;
using engine::TOpCode;

namespace {

std::string Operand(uint8_t value, bool isRegister)
{
    std::string text = isRegister ? "#" : "";
    text += std::to_string(value);
    if (value >= 128)
        text += " (" + std::to_string(int8_t(value)) + ")";
    return text;
}

int OperandCount(TOpCode code)
{
    for (const auto& operation : engine::Operations) {
        if (operation.Code == code)
            return operation.Operands;
    }
    return 2; // an unknown operation: everything that was parsed
}

const TInstruction& SlotOf(const engine::TProgramSlot& program, int slot)
{
    return engine::CodeSlot(program, slot);
}

// The watched machine is still the one in `cell`: a machine's own turns never change its
// owner, generation, colour or code, and no other machine's turn writes into its cell.
bool SameMachine(const TCell& cell, const TCell& before)
{
    return !cell.Empty && cell.Owner == before.Owner && cell.Generation == before.Generation
        && cell.Prog.Color == before.Prog.Color && cell.Prog.Code == before.Prog.Code;
}

// `cell` holds exactly what the watched machine became by moving: the same record one slot on.
bool MovedMachine(const TCell& cell, const TCell& before)
{
    return SameMachine(cell, before) && cell.Dir == before.Dir && cell.IP == uint8_t(before.IP + 1)
        && cell.Prog.Regs == before.Prog.Regs;
}

} // namespace

std::string InstructionText(const TInstruction& instruction)
{
    if (instruction == TInstruction {})
        return {};
    std::string text(engine::OpText(instruction));
    const int operands = OperandCount(Decode(instruction));
    if (operands >= 1)
        text.append(" ").append(Operand(instruction.A, instruction.AIsReg));
    if (operands >= 2)
        text.append(", ").append(Operand(instruction.B, instruction.BIsReg));
    return DisplayText(text, false);
}

std::string DirectionText(int dir)
{
    switch (dir) {
    case engine::Left:
        return "влево";
    case engine::Up:
        return "вверх";
    case engine::Right:
        return "вправо";
    case engine::Down:
        return "вниз";
    default:
        return "нет (" + std::to_string(dir) + ")";
    }
}

void TMachineWatch::Look(const TBattle& battle, int x, int y)
{
    FX = x;
    FY = y;
    FKilledIn = 0;
    FLast = battle.Arena(x, y);
    FState = FLast.Empty ? TState::EmptyCell : TState::Machine;
}

void TMachineWatch::Watch(const TBattle& battle, int x, int y)
{
    Look(battle, x, y);
    Marks.clear();
    Mark(battle);
}

void TMachineWatch::Mark(const TBattle& battle)
{
    if (!Marks.empty()) {
        const TMark& last = Marks.back();
        if (last.X == FX && last.Y == FY && last.State == FState)
            return;
    }
    TMark& mark = Marks.emplace_back();
    mark.Cycle = battle.Cycles;
    mark.X = FX;
    mark.Y = FY;
    mark.State = FState;
    mark.KilledIn = FKilledIn;
    if (FState == TState::Killed)
        mark.Last = FLast;
}

void TMachineWatch::GoneTo(const TBattle& battle)
{
    if (FState == TState::None || Marks.empty())
        return;
    auto mark = Marks.rend() - 1; // before the first mark, the watch is as first chosen
    for (auto m = Marks.rbegin(); m != Marks.rend(); ++m) {
        if (m->Cycle <= battle.Cycles) {
            mark = m;
            break;
        }
    }
    FX = mark->X;
    FY = mark->Y;
    FKilledIn = mark->KilledIn;
    if (mark->State == TState::Killed) {
        FState = TState::Killed;
        FLast = mark->Last;
    } else {
        FLast = battle.Arena(FX, FY);
        FState = FLast.Empty ? TState::EmptyCell : TState::Machine;
    }
}

void TMachineWatch::Reset(const TBattle& battle)
{
    if (FState != TState::None)
        Watch(battle, FX, FY);
}

void TMachineWatch::BeforeCycle(const TBattle& battle)
{
    if (FState == TState::Machine || FState == TState::EmptyCell)
        FLast = battle.Arena(FX, FY);
    const engine::TFront front = engine::CellInFront(FX, FY, FLast.Dir);
    FFrontWasEmpty = !front.Exists || battle.Arena.Empty(front.x, front.y);
}

void TMachineWatch::AfterCycle(const TBattle& battle)
{
    // A cycle the watch followed before, run again after going back, comes out as it did.
    if (!Marks.empty() && Marks.back().Cycle >= battle.Cycles) {
        GoneTo(battle);
        return;
    }
    Follow(battle);
    Mark(battle);
}

void TMachineWatch::Follow(const TBattle& battle)
{
    switch (FState) {
    case TState::None:
    case TState::Killed:
        return;
    case TState::EmptyCell:
        // An empty cell stays watched as a cell: a machine that comes into it is watched.
        Look(battle, FX, FY);
        return;
    case TState::Machine:
        break;
    }
    const TCell here = battle.Arena(FX, FY);
    const bool stays = SameMachine(here, FLast);
    // 1. A mov that found the cell in front free: the record stands there one slot on. A twin
    // may stand in both cells; the watched one moved if the cell in front was free before.
    if (Decode(SlotOf(FLast.Prog, FLast.IP)) == TOpCode::mov) {
        const engine::TFront front = engine::CellInFront(FX, FY, FLast.Dir);
        if (front.Exists && !battle.Arena.Empty(front.x, front.y)) {
            const TCell there = battle.Arena(front.x, front.y);
            if (MovedMachine(there, FLast) && (!stays || FFrontWasEmpty)) {
                FX = front.x;
                FY = front.y;
                FLast = there;
                return;
            }
        }
    }
    // 2. Any other turn leaves the machine where it stood, unless it was killed.
    if (stays) {
        FLast = here;
        return;
    }
    FState = TState::Killed;
    FKilledIn = battle.Cycles;
}

TInspection Inspect(const TBattle& battle, const TMachineWatch& watch)
{
    return Inspect(battle, watch, nullptr, nullptr);
}

TInspection Inspect(const TBattle& battle, const TMachineWatch& watch, const TProgramSource* source,
    const TCodeOrigins* origins)
{
    TInspection view;
    view.State = watch.State();
    switch (watch.State()) {
    case TMachineWatch::TState::None:
        view.Status = "Нажмите на клетку арены";
        return view;
    case TMachineWatch::TState::Machine:
        view.Status = "Машина на арене";
        break;
    case TMachineWatch::TState::EmptyCell:
        view.Status = "Пустая клетка: след последней машины";
        break;
    case TMachineWatch::TState::Killed:
        view.Status = "Машина уничтожена в цикле " + std::to_string(watch.KilledIn());
        break;
    }
    const TCell& cell = watch.Last();
    const bool owned = cell.Owner >= 1 && cell.Owner <= engine::MaxPrograms;
    view.Owner = owned ? cell.Owner : 0;
    const engine::TProgramSlot* program = owned ? &battle.Programs[cell.Owner] : nullptr;
    if (program)
        view.Program = std::to_string(cell.Owner) + ": " + DisplayName(program->Name);
    view.Color = cell.Prog.Color;
    view.Cell = std::string("(").append(std::to_string(watch.X())).append(", ");
    view.Cell.append(std::to_string(watch.Y())).append(")");
    view.Dir = cell.Dir >= engine::Left && cell.Dir <= engine::Down ? cell.Dir : 0;
    view.Direction = DirectionText(cell.Dir);
    view.Generation = std::to_string(cell.Generation);
    view.IP = cell.IP;
    for (int r = 0; r < engine::RegisterCount; ++r)
        view.Registers[size_t(r)] = Operand(cell.Prog.Regs[size_t(r)], false);
    for (int slot = 1; slot <= engine::CodeSlots; ++slot) {
        TInspection::TSlot& row = view.Code[size_t(slot - 1)];
        const TInstruction& instruction = cell.Prog.Code[size_t(slot - 1)];
        row.Text = InstructionText(instruction);
        row.AtIP = slot == cell.IP;
        row.Rewritten = program && !(instruction == SlotOf(*program, slot));
    }
    if (!source || view.Owner == 0)
        return view;
    // The slot of the program's source each slot of the cell is a copy of: as the origins
    // followed it, or, without them, the same slot while no crt rewrote it.
    const auto sourceSlot = [&](int slot) {
        if (slot < 1 || slot > engine::CodeSlots)
            return 0;
        if (origins) {
            const TCodeOrigins::TOrigin origin = origins->Of(watch.X(), watch.Y(), slot);
            return origin.Program == view.Owner ? int(origin.Slot) : 0;
        }
        return view.Code[size_t(slot - 1)].Rewritten ? 0 : slot;
    };
    const auto known = [&](int slot) { return slot >= 1 && size_t(slot) <= source->Lines.size(); };
    for (int slot = 1; slot <= engine::CodeSlots; ++slot) {
        TInspection::TSlot& row = view.Code[size_t(slot - 1)];
        const int from = sourceSlot(slot);
        if (known(from) && !source->Lines[size_t(from - 1)].empty())
            row.Source = "строка " + std::to_string(source->Numbers[size_t(from - 1)]) + ": "
                + source->Lines[size_t(from - 1)];
        // A jmp's target and a crt's first slot copied, counted from this slot.
        const TInstruction& instruction = cell.Prog.Code[size_t(slot - 1)];
        const TOpCode code = Decode(instruction);
        if ((code != TOpCode::jmp && code != TOpCode::crt) || instruction.AIsReg)
            continue;
        const int target
            = code == TOpCode::jmp ? uint8_t(slot + instruction.A) : slot + int8_t(instruction.A);
        const int named = sourceSlot(target);
        if (known(named))
            row.Target = source->Labels[size_t(named - 1)];
    }
    return view;
}

} // namespace ternox::game
