/*
 * Works out the command that starts the game from this process's surroundings.
 * GameCommandOfThisProcess gathers the executable's path, PATH and the working folder, an input it
 * cannot get being passed on empty, and GameCommand compares the game beside the runner with the
 * one a shell would find.
 */
#include "game_command.h"

#include <climits>
#include <cstdlib>
#include <unistd.h>

namespace ternox::cli {

namespace {

bool IsExecutableFile(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

std::string GameCommand(const std::string& searchPath, const std::filesystem::path& runner,
    const std::filesystem::path& workingFolder)
{
    const std::filesystem::path beside = runner.parent_path() / "ternox";
    if (runner.empty() || !IsExecutableFile(beside))
        return "ternox";
    // The first `ternox` the shell would find decides, as the shell would run it.
    for (size_t from = 0; from <= searchPath.size();) {
        size_t end = searchPath.find(':', from);
        if (end == std::string::npos)
            end = searchPath.size();
        const std::string folder = searchPath.substr(from, end - from);
        const std::filesystem::path found
            = (folder.empty() ? workingFolder : std::filesystem::path(folder)) / "ternox";
        if (IsExecutableFile(found)) {
            std::error_code error;
            // This compares the files themselves, so a link on the path to the game beside the
            // runner counts as a match.
            if (std::filesystem::equivalent(found, beside, error))
                return "ternox";
            // Another game comes first on the path, so the bare name would start that one.
            break;
        }
        // For "/bin:" this gives 5, the string's size, and the loop still takes the empty last
        // entry, which means the working folder.
        from = end + 1;
    }
    const std::filesystem::path relative = beside.lexically_relative(workingFolder);
    const bool inside = !workingFolder.empty() && workingFolder != workingFolder.root_path()
        && !relative.empty() && *relative.begin() != "..";
    // A bare name without a slash would make the shell search the path, hence the "./".
    if (inside)
        return relative.has_parent_path() ? relative.string() : "./" + relative.string();
    return beside.string();
}

std::string GameCommandOfThisProcess()
{
    char self[PATH_MAX];
    // readlink adds no terminating zero, so the string is built from the length it returns.
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    const char* searchPath = std::getenv("PATH");
    std::error_code error;
    const std::filesystem::path working = std::filesystem::current_path(error);
    return GameCommand(searchPath ? searchPath : "",
        length > 0 ? std::filesystem::path(std::string(self, size_t(length))) : "", working);
}

} // namespace ternox::cli
