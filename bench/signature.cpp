/*
 * Fights a fixed list of battles and folds the final state of each into one 64-bit hash, so that
 * two builds can be compared by a single number. The list joins hand-written programs with melees
 * of programs generated from fixed seeds. Each battle's digest is the start value of the next, so
 * the result depends on the order of the fights as well as on their outcomes. The battle, cycle
 * and instruction totals are summed beside the digest and are not hashed into it.
 */
#include "signature.h"

#include <memory>

namespace ternox::bench {

namespace {

class TDigest {
public:
    explicit TDigest(uint64_t start)
        : Value(start)
    {
    }
    void Byte(uint8_t b)
    {
        // The XOR must come before the multiply, and the product wraps modulo 2^64; either change
        // gives other digests.
        Value ^= b;
        Value *= 0x100000001B3ull; // FNV-1a
    }
    void Word(uint32_t w)
    {
        // Lowest byte first whatever the host's byte order: 0x01020304 goes in as 04, 03, 02, 01.
        for (int i = 0; i < 4; ++i)
            Byte(uint8_t(w >> (8 * i)));
    }
    void Instruction(const engine::TInstruction& instruction)
    {
        // Op[0] is the length of the mnemonic. It is capped at 3 to bound the reads below, and
        // bytes past the length stay out of the digest.
        const int length = std::min<int>(instruction.Op[0], 3);
        Byte(uint8_t(length));
        for (int i = 1; i <= length; ++i)
            Byte(instruction.Op[size_t(i)]);
        Byte(instruction.A);
        Byte(instruction.B);
        Byte(instruction.AIsReg);
        Byte(instruction.BIsReg);
    }
    void Slot(const engine::TProgramSlot& slot)
    {
        // The length goes in ahead of the characters, so that names of different lengths cannot
        // run into the fields that follow.
        Byte(slot.Name.Length);
        for (int i = 0; i < slot.Name.Length; ++i)
            Byte(slot.Name.Chars[size_t(i)]);
        Word(slot.Color);
        Word(uint32_t(slot.MaxGeneration));
        for (const engine::TInstruction& instruction : slot.Code)
            Instruction(instruction);
        for (const uint8_t r : slot.Regs)
            Byte(r);
    }
    uint64_t Value;
};

const char* const Replicator
    = "Replicator\nscn\ncmp #1,2\nkll\ncmp #1,0\ncrt -4,2\ntrn 1\njmp -6\n";
const char* const Hunter = "Hunter\nscn\ncmp #1,2\nkll\ncmp #1,0\nmov\ntrn 1\njmp -6\n";
const char* const Sitter = "Sitter\njmp 0\n";
// Breeds, then wanders: many machines that mostly move.
const char* const Wanderer = "Wanderer\ncrt 0,5\ntrn 1\nmov\nmov\ntrn 0\njmp -3\n";

// Round r of a fight is played with seed FirstSeed + r, up to DrawCycles cycles.
struct TFight {
    std::vector<std::string> Programs;
    uint64_t FirstSeed;
    int Rounds;
    int32_t DrawCycles;
};

} // namespace

// Executed is left out: a change in the turns taken alone shows in the signature's Instructions,
// not here.
uint64_t DigestBattle(const game::TBattle& battle, uint64_t start)
{
    TDigest digest(start);
    for (int y = 1; y <= engine::ArenaSize; ++y) {
        for (int x = 1; x <= engine::ArenaSize; ++x) {
            const engine::TCell& cell = battle.Arena(x, y);
            digest.Byte(cell.Empty);
            digest.Byte(cell.Owner);
            digest.Byte(cell.Dir);
            digest.Byte(cell.IP);
            digest.Word(uint32_t(cell.Generation));
            digest.Slot(cell.Prog);
        }
    }
    digest.Word(uint32_t(battle.ProgramCount));
    for (int k = 1; k <= battle.ProgramCount; ++k) {
        digest.Word(uint32_t(battle.Processes[size_t(k)]));
        digest.Slot(battle.Programs[size_t(k)]);
    }
    digest.Word(uint32_t(battle.Winner));
    digest.Byte(battle.IsDraw);
    digest.Word(uint32_t(battle.Cycles));
    return digest.Value;
}

std::vector<std::string> SignaturePrograms(uint64_t seed, int count)
{
    static constexpr const char* Mnemonics[]
        = { "mov", "trn", "jmp", "set", "cmp", "kll", "add", "scn", "crt", "Mov", "" };
    // One generator serves every draw, so adding, dropping or reordering a draw changes all that
    // follows, and with it the digest.
    engine::TSplitMix64 random(seed);
    std::vector<std::string> programs;
    for (int p = 0; p < count; ++p) {
        std::string text = "rnd" + std::to_string(p) + "\n";
        const int lines = 3 + int(random.random(40));
        for (int i = 0; i < lines; ++i) {
            text += Mnemonics[random.random(11)];
            text += ' ';
            for (int operand = 0; operand < 2; ++operand) {
                if (random.random(4) == 0)
                    text += '#';
                const uint32_t kind = random.random(10);
                // One operand in ten spans -128 to 127, the rest -3 to 12. The casts to int let
                // the subtraction go below zero.
                text += kind == 0 ? std::to_string(int(random.random(256)) - 128)
                                  : std::to_string(int(random.random(16)) - 3);
                if (operand == 0)
                    text += ',';
            }
            text += '\n';
        }
        // Jumps are relative to their own slot: with 3 lines before it, "jmp -3" in slot 3 leads
        // back to slot 0.
        text += "jmp -" + std::to_string(lines) + "\n";
        programs.push_back(text);
    }
    return programs;
}

TSignature RunSignature()
{
    std::vector<TFight> fights {
        { { Replicator, Hunter }, 1, 20, game::DrawCycles },
        { { Hunter, Replicator, Wanderer }, 100, 10, game::DrawCycles },
        { { Replicator, Replicator }, 200, 4, 5000 },
        { { Wanderer, Wanderer, Sitter }, 300, 3, 3000 },
        { { Sitter, Sitter }, 400, 1, game::DrawCycles },
    };
    // Seeds 500 to 504 for the first melee, 510 to 514 for the second, so no two melees share one.
    for (uint64_t set = 0; set < 8; ++set)
        fights.push_back({ SignaturePrograms(1000 + set, 15), 500 + 10 * set, 5, 2000 });

    TSignature signature;
    signature.Digest = 0xCBF29CE484222325ull;
    auto loaded = std::make_unique<game::TBattle>();
    auto battle = std::make_unique<game::TBattle>();
    for (const TFight& fight : fights) {
        *loaded = game::TBattle {};
        for (const std::string& text : fight.Programs) {
            engine::TMemorySource source(text);
            engine::LoadProgram(*loaded, source);
        }
        // The programs are parsed once per fight; each round starts again from `loaded`, which
        // must stay unfought.
        for (int round = 0; round < fight.Rounds; ++round) {
            game::ResetBattle(*battle, *loaded);
            game::StartTournament(*battle, fight.FirstSeed + uint64_t(round));
            game::FightTournament(*battle, fight.DrawCycles);
            ++signature.Battles;
            signature.Cycles += uint64_t(battle->Cycles);
            signature.Instructions += battle->Executed;
            signature.Digest = DigestBattle(*battle, signature.Digest);
        }
    }
    return signature;
}

} // namespace ternox::bench
