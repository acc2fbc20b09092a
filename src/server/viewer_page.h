#pragma once

// The page that plays a round on a canvas, as the game window draws the arena.
#include "view.h"

#include <string>

namespace ternox::server {

// Round `round` (from 1) of `pairing`, its frames fetched page by page from the frames API.
std::string ViewerPage(const TView& view, const hill::TPairingRow& pairing, uint64_t round);

// The viewer's script, served as /static/viewer.js.
const char* ViewerScript();

} // namespace ternox::server
