/*
 * Replays a battle on a private copy, one turn at a time, and writes a line for each turn of the
 * chosen machines. Started takes the copy and must come first; CycleRan then has to be called once
 * per cycle, in order, because a call advances the copy by one cycle and uses the given number
 * just as a label. What a turn did is found by comparing the cell in front before and after the
 * instruction runs. A cycle's lines gather in one string, as text columns or JSON objects, and are
 * written together at its end.
 */
#include "trace.h"

#include "game/inspection.h"
#include "tool/json.h"
#include "tool/output.h"

#include <array>

namespace ternox::cli {

namespace {

std::string Cell(int x, int y)
{
    return "[" + std::to_string(x) + "," + std::to_string(y) + "]";
}

// A machine as --dump writes it, without its owner.
std::string MachineJson(const game::TBattle& battle, int x, int y)
{
    // Machine() gives a copy with its code position, and a grouped machine's turn, already worked
    // in, so the values printed are current ones.
    const engine::TMachine machine = battle.Arena.Machine(x, y);
    std::string out = "{\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y)
        + ",\"dir\":" + std::to_string(machine.Dir) + ",\"ip\":" + std::to_string(machine.IP())
        + ",\"generation\":" + std::to_string(machine.Generation) + ",\"regs\":[";
    for (int r = 0; r < engine::RegisterCount; ++r) {
        if (r > 0)
            out += ',';
        out += std::to_string(machine.Regs[size_t(r)]);
    }
    return out + "]}";
}

// A cell as the text trace writes it: "(14,16)".
std::string CellText(int x, int y)
{
    std::string cell = "(";
    cell.append(std::to_string(x)).append(",").append(std::to_string(y)).append(")");
    return cell;
}

// A turn as a line of the text trace, in aligned columns.
std::string TextLine(const std::string& cycle, const std::string& cell, const std::string& owner,
    const std::string& ip, const std::string& instruction, const std::string& effect,
    const std::string& target)
{
    std::string line = tool::Pad(cycle, 7, true) + "  " + tool::Pad(cell, 8)
        + tool::Pad(owner, 3, true) + tool::Pad(ip, 5, true) + "  " + tool::Pad(instruction, 20)
        + tool::Pad(effect, 8) + target;
    // A turn without a target ends in the padding of the effect column, which is cut off here.
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line + "\n";
}

std::string TextLine(int32_t cycle, int x, int y, int owner, int ip, const std::string& instruction,
    const std::string& effect, const std::string& target)
{
    return TextLine(std::to_string(cycle), CellText(x, y), std::to_string(owner),
        std::to_string(ip), instruction, effect, target);
}

} // namespace

// The stream is borrowed: the destructor leaves it open, so it must outlive the observer.
TTraceObserver::TTraceObserver(std::FILE* out, TTraceChoice choice)
    : Out(out)
    , Choice(choice)
{
}

TTraceObserver::~TTraceObserver() = default;

void TTraceObserver::Started(const game::TBattle& battle)
{
    // HeadWritten outlasts a battle, so an observer started again for another one does not repeat
    // the column names.
    if (Choice.Text && !HeadWritten) {
        tool::WriteFile(
            Out, TextLine("cycle", "cell", "#", "ip", "instruction", "effect", "target"));
        HeadWritten = true;
    }
    Shadow = std::make_unique<game::TBattle>(battle);
    // If the chosen cell is empty at the start, Following stays false and a Cell trace writes no
    // turns for this battle.
    Following = Choice.Kind == TTraceChoice::TKind::Cell && !battle.Arena.Empty(Choice.X, Choice.Y);
    FollowX = Choice.X;
    FollowY = Choice.Y;
}

// One cycle's turns on the copy, in scan order: a machine moved or made into a cell further on
// has had its turn (or takes none) and is passed over there; one killed before its place takes
// none. The victory test changes no cell but in the cycle that ends the battle.
void TTraceObserver::CycleRan(const game::TBattle&, int32_t ran)
{
    if (!Shadow)
        return;
    // Marks cells whose machine must not act again this cycle. A machine moving from (3,5) to
    // (4,5) marks (4,5), so the scan, which comes there next, passes it over instead of giving it
    // a second turn.
    std::array<bool, engine::CellCount> acted {};
    std::string lines;
    for (int y = 1; y <= engine::ArenaSize; ++y) {
        for (int x = 1; x <= engine::ArenaSize; ++x) {
            const size_t i = engine::TArena::Index(x, y);
            if (Shadow->Arena.Empty(x, y) || acted[i])
                continue;
            acted[i] = true;
            // The machine and its instruction are copied before execution, since running the turn
            // may change the IP, the registers or the code they came from.
            const engine::TMachine before = Shadow->Arena.Machine(x, y);
            const engine::TFront front = engine::CellInFront(x, y, before.Dir);
            // Off the arena there is no cell to read, so Exists is tested first; the value is used
            // below only when the front cell exists.
            const bool frontWasEmpty = !front.Exists || Shadow->Arena.Empty(front.x, front.y);
            const engine::TInstruction instruction = Shadow->Arena.Code(x, y, before.IP());
            engine::ExecuteInstruction(*Shadow, x, y);

            // What the turn did to the cell in front, and where the machine now stands.
            std::string effect = "none";
            int ax = x;
            int ay = y;
            if (front.Exists) {
                const bool frontNowEmpty = Shadow->Arena.Empty(front.x, front.y);
                const engine::TOpCode op = Decode(instruction);
                // The opcode alone does not tell the effect: a mov towards an occupied cell finds
                // frontWasEmpty false and stays "none". Both the opcode and the change in the cell
                // must agree.
                if (op == engine::TOpCode::mov && frontWasEmpty && !frontNowEmpty) {
                    effect = "move";
                    ax = front.x;
                    ay = front.y;
                    acted[engine::TArena::Index(front.x, front.y)] = true;
                } else if (op == engine::TOpCode::crt && frontWasEmpty && !frontNowEmpty) {
                    effect = "create";
                    acted[engine::TArena::Index(front.x, front.y)] = true;
                } else if (op == engine::TOpCode::kll && !frontWasEmpty && frontNowEmpty) {
                    effect = "kill";
                }
            }
            bool traced = false;
            switch (Choice.Kind) {
            case TTraceChoice::TKind::All:
                traced = true;
                break;
            case TTraceChoice::TKind::Program:
                traced = before.Owner == Choice.Program;
                break;
            case TTraceChoice::TKind::Cell:
                traced = Following && x == FollowX && y == FollowY;
                if (traced) {
                    // After a move ax, ay is the cell in front, otherwise the machine's own cell,
                    // so the next cycle looks for it in the right place.
                    FollowX = ax;
                    FollowY = ay;
                } else if (Following && effect == "kill" && front.x == FollowX
                    && front.y == FollowY) {
                    Following = false; // killed: a machine made there later is another
                }
                break;
            }
            // The choice is applied after the turn has run: turns left out must still change the
            // copy, or it would drift away from the battle.
            if (!traced)
                continue;
            // A killed machine's cell keeps its record, so its owner is the victim's program.
            const int victim = effect == "kill" ? Shadow->Arena.Machine(front.x, front.y).Owner : 0;
            // Owner and IP come from the state before the turn in both formats; the text line
            // leaves out the machine's state after it.
            if (Choice.Text) {
                std::string target = effect != "none" ? CellText(front.x, front.y) : std::string();
                if (victim)
                    target += " of " + std::to_string(victim);
                lines += TextLine(ran, x, y, before.Owner, before.IP(),
                    game::InstructionText(instruction), effect, target);
                continue;
            }
            lines += "{\"cycle\":" + std::to_string(ran) + ",\"x\":" + std::to_string(x)
                + ",\"y\":" + std::to_string(y) + ",\"owner\":" + std::to_string(before.Owner)
                + ",\"ip\":" + std::to_string(before.IP()) + ",\"instruction\":";
            tool::AppendJsonText(lines, game::InstructionText(instruction));
            lines += ",\"effect\":\"" + effect + "\"";
            if (effect != "none")
                lines += ",\"target\":" + Cell(front.x, front.y);
            if (victim)
                lines += ",\"victim\":" + std::to_string(victim);
            // A machine that moved from (3,5) to (4,5) has "x":3 at the start of the line but
            // "x":4 inside "after".
            lines += ",\"after\":" + MachineJson(*Shadow, ax, ay) + "}\n";
        }
    }
    tool::WriteFile(Out, lines);
}

} // namespace ternox::cli
