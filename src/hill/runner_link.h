#pragma once

// The hill's one door into the battle runner and the game: how a program file is read, how a
// pairing is fought, how standings are ranked, and the runner's ways of showing text. The rest
// of the hill goes through here, so a change in the runner's code is met in this file alone.
#include "asm/load.h"
#include "engine/program.h"
#include "tool/json.h"
#include "tool/markup.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ternox::hill {

// A program's text as the game reads it from its file's bytes.
engine::TProgramText ParseText(std::string_view bytes);

// The name as the runner shows it, in UTF-8.
std::string ShownName(std::string_view bytes);

// A file to add, as the runner reads it: a program file, or a source assembled in memory.
struct TReadProgram {
    std::string Program; // the program file's bytes
    std::optional<std::string> Source; // the source's bytes, when the file is one
    std::vector<assembler::TDiagnostic> Warnings;
};

// Reads a program file or a source as the runner does: a file that cannot be read raises the
// runner's error, "PATH: File not found", and a source that does not assemble raises
// assembler::TAssemblyError.
TReadProgram ReadProgramFile(const std::string& path);
// The same from a file's bytes, named `path`: a name ending in .tsm is a source.
TReadProgram ReadProgramBytes(const std::string& path, std::string bytes);

// A diagnostic of a file as the assembler prints it.
std::string DiagnosticText(const std::string& path, const assembler::TDiagnostic& diagnostic);

// One pairing to fight: two programs (indices into the list given to FightPairings), the
// first in slot 1, and the seed of its round 1.
struct TPairingPlan {
    size_t First = 0;
    size_t Second = 0;
    uint64_t Seed = 0;
};

struct TPairingScore {
    uint64_t FirstWins = 0;
    uint64_t SecondWins = 0;
    uint64_t Draws = 0;
    friend bool operator==(const TPairingScore&, const TPairingScore&) = default;
};

// Fights every planned pairing `rounds` battles, exactly as `ternox-battle --hill` fights a
// pairing: round r from seed Seed + r - 1, undecided after `maxCycles` a draw. Rounds are
// shared among `jobs` threads (0: one per core); the scores do not depend on it. A line
// "done/total rounds" is kept up to date on `progress` when it is a terminal (null: nowhere).
std::vector<TPairingScore> FightPairings(const std::vector<engine::TProgramText>& programs,
    const std::vector<TPairingPlan>& plans, uint64_t rounds, int32_t maxCycles, unsigned jobs,
    std::FILE* progress);

// A program's record against the others on the hill.
struct TRecord {
    uint64_t Wins = 0;
    uint64_t Draws = 0;
    uint64_t Losses = 0;
    uint64_t Score() const { return 3 * Wins + Draws; }
};

// Indices of `records` from best to worst, as `ternox-battle --hill` ranks: by score, then
// wins, then the order given.
std::vector<size_t> RankOrder(const std::vector<TRecord>& records);

// The rank shown at each place of `order`: programs with the same score and wins share one.
std::vector<size_t> SharedRanks(
    const std::vector<TRecord>& records, const std::vector<size_t>& order);

// The seed of round 1 when none is given: the clock.
uint64_t SeedFromClock();

// Bytes of a file name or the like as text to show, read as the game reads a program's name.
std::string ShownText(std::string_view bytes);

// Text padded with blanks to `width` columns as a terminal shows it, on the right or, with
// `right`, on the left.
std::string Pad(const std::string& text, size_t width, bool right = false);

// A number with one decimal: 12.5.
std::string Fixed(double value);

// The runner's escaping of text in HTML and SVG, for the hill's page.
using tool::MarkupText;

// The runner's JSON writer, through which every field of the hill's JSON is written.
using tool::JsonArray;
using tool::TJsonObject;

void Write(std::FILE* out, const std::string& text);

} // namespace ternox::hill
