#pragma once

// The hill as one static web page: nothing is loaded from elsewhere.
#include "commands.h"

#include <string>
#include <vector>

namespace ternox::hill {

// The ranking with each program's palette swatch, every pairing's score coloured from loss to
// win, and a chart of the newest program's results against the others.
std::string HillPage(const TSettings& settings, const std::vector<TStanding>& standings,
    const std::vector<TPairingRow>& pairings, const std::string& title);

} // namespace ternox::hill
