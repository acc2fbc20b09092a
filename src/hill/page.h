#pragma once

// The hill as one static web page: nothing is loaded from elsewhere.
#include "commands.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ternox::hill {

// The colour of program number `number` (1, 2, ...) on the page, as RGB with red in the low
// byte: the game's palette for the first fifteen, then a colour of its own for each.
uint32_t ProgramColour(int64_t number);

// An RGB colour with red in the low byte as a page writes it: "#rrggbb".
std::string CssColour(uint32_t rgb);

// Program number `number`'s swatch: a small square of its colour, styled by the page.
std::string ProgramSwatch(int64_t number);

// The ranking with each program's palette swatch, every pairing's score coloured from loss to
// win, and a chart of the newest program's results against the others.
std::string HillPage(const TSettings& settings, const std::vector<TStanding>& standings,
    const std::vector<TPairingRow>& pairings, const std::string& title);

} // namespace ternox::hill
