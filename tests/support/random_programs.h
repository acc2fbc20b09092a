#pragma once

#include <array>
#include <random>
#include <string>
#include <string_view>

namespace ternox::tests {

class TProgramWriter {
public:
    explicit TProgramWriter(uint64_t seed)
        : Random(seed)
    {
    }

    // A program file of random lines: real and broken mnemonics, register operands, and
    // numbers far outside the sound ranges, with either kind of line end. Some programs are
    // a replicator or a hunter with lines changed at random, so that the arena fills up;
    // most loop back to their first slot, so that their machines keep busy.
    std::string Program()
    {
        static constexpr std::array<std::array<std::string_view, 6>, 2> Templates { {
            { "crt 0,3", "mov", "trn 1", "jmp -3", "", "" },
            { "scn", "cmp #1,2", "kll", "mov", "trn 1", "jmp -5" },
        } };
        std::string text = "rnd";
        text += std::to_string(Below(1000));
        const std::string_view lineEnd = Below(2) ? "\n" : "\r\n";
        text += lineEnd;
        if (Below(5) < 2) {
            for (std::string_view line : Templates[Below(Templates.size())]) {
                text += Below(8) ? std::string(line) : Line();
                text += lineEnd;
            }
            return text;
        }
        const int lines = Below(10) ? 1 + int(Below(30)) : int(Below(121));
        for (int i = 0; i < lines; ++i) {
            text += Line();
            text += lineEnd;
        }
        if (Below(10) < 7 && lines < 100) {
            text += "jmp -";
            text += std::to_string(lines);
            text += lineEnd;
        }
        return text;
    }

    // A program of all 100 slots that its machines run through to the last, which jumps back
    // to the first: steps, turns, scans, kills, and crts whose ranges reach the last slot
    // from wherever they stand, some copying more slots than a machine holds. Its machines
    // walk to the arena's edges and act there facing out.
    std::string ReachingProgram()
    {
        std::string text = "far" + std::to_string(Below(1000)) + "\n";
        for (int slot = 1; slot < 100; ++slot) {
            switch (Below(8)) {
            case 0:
            case 1:
                text += "mov";
                break;
            case 2:
                text += "trn " + std::to_string(Below(2));
                break;
            case 3:
                text += "scn";
                break;
            case 4:
                text += "kll";
                break;
            default: {
                // From this slot, the range ends a little before the last slot or past it.
                const int hi = 100 - slot + int(Below(6)) - 2;
                const int lo = Below(2) ? -int(Below(uint32_t(slot))) : hi - 99 - int(Below(4));
                text += "crt " + std::to_string(lo) + "," + std::to_string(hi);
            }
            }
            text += "\n";
        }
        return text + "jmp -99\n";
    }

private:
    std::string Line()
    {
        static constexpr std::array<std::string_view, 20> Mnemonics { "mov", "mov", "trn", "trn",
            "jmp", "set", "set", "cmp", "kll", "kll", "add", "add", "scn", "scn", "crt", "crt",
            "crt", "Mov", "xyz", "" };
        if (Below(50) == 0) {
            std::string bytes; // raw bytes, line ends aside
            for (uint32_t n = Below(12); n > 0; --n) {
                const char c = char(Below(256));
                bytes += c == '\n' || c == '\r' || c == '\x1A' ? 'z' : c;
            }
            return bytes;
        }
        std::string line(Mnemonics[Below(Mnemonics.size())]);
        line += Below(20) ? ' ' : '+';
        line += Operand();
        if (Below(4)) {
            line += ',';
            line += Operand();
        }
        return line;
    }

    std::string Operand()
    {
        std::string text;
        if (Below(4) == 0)
            text += '#';
        switch (Below(8)) {
        case 0:
            return text + std::to_string(int(Below(601)) - 300);
        case 1:
            return text + "$" + std::to_string(Below(300));
        case 2:
            return text + "x" + std::to_string(Below(100));
        case 3:
            return text + std::to_string(int(Below(2000000)) - 1000000);
        default:
            return text + std::to_string(int(Below(17)) - 4);
        }
    }

    uint32_t Below(size_t n)
    {
        return uint32_t(std::uniform_int_distribution<size_t>(0, n - 1)(Random));
    }

    std::mt19937_64 Random;
};

} // namespace ternox::tests
