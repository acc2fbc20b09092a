#pragma once

#include <filesystem>
#include <string>

namespace ternox::cli {

// How the runner's "Watch round" line starts the game so that it runs as printed: `ternox`
// when the path finds the game beside the runner (installed), else the path of the game beside
// the runner (built in build/bin/ and not on the path), relative to `workingFolder` when it
// lies inside it. `ternox` as well when there is no game beside the runner (a build without
// Qt). `searchPath` is the value of PATH.
std::string GameCommand(const std::string& searchPath, const std::filesystem::path& runner,
    const std::filesystem::path& workingFolder);

// The same for this process: its own executable, its PATH and its working folder.
std::string GameCommandOfThisProcess();

} // namespace ternox::cli
