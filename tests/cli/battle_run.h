#pragma once

// Runs the real ternox-battle from a test and reads what it says.
#include "support/temp_dir.h"

#include <cstdlib>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace ternox::tests {

struct TRun {
    int Status = -1;
    std::string Out;
    std::string Err;
};

inline std::string Slurp(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(file), {} };
}

// Runs ternox-battle with `arguments` (shell words) and collects its output and exit code.
inline TRun Battle(const std::string& arguments)
{
    ternox::tests::TTempDir dir;
    const std::string command = std::string(TERNOX_BATTLE) + " " + arguments + " >" + dir.Path
        + "/out 2>" + dir.Path + "/err";
    TRun run;
    const int status = std::system(command.c_str());
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.Out = Slurp(dir.Path + "/out");
    run.Err = Slurp(dir.Path + "/err");
    return run;
}

inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// The numbers of a JSON array member `"key":[1,2,3]` in a one-line object.
inline std::vector<long long> Numbers(const std::string& object, const std::string& key)
{
    std::vector<long long> numbers;
    const size_t at = object.find("\"" + key + "\":[");
    if (at == std::string::npos)
        return numbers;
    std::istringstream list(object.substr(at + key.size() + 4));
    for (long long value = 0; list >> value;) {
        numbers.push_back(value);
        if (list.peek() != ',')
            break;
        list.get();
    }
    return numbers;
}

// The number of a JSON member `"key":5` in a one-line object, or -1.
inline long long Number(const std::string& object, const std::string& key)
{
    const size_t at = object.find("\"" + key + "\":");
    return at == std::string::npos ? -1 : std::atoll(object.c_str() + at + key.size() + 3);
}

inline const std::string Programs = TERNOX_PROGRAMS_DIR;

inline std::string Sample(const std::string& name)
{
    return Programs + "/" + name + ".prg";
}

// Every sample program, in file-name order.
inline const std::vector<std::string> SampleNames { "beam", "bomber", "breeder", "guard", "hunter",
    "plague", "replicator", "seeker", "sitter", "spinner", "swarm", "wallrunner" };

inline std::string AllSamples()
{
    std::string files;
    for (const std::string& name : SampleNames)
        files += Sample(name) + " ";
    return files;
}

} // namespace ternox::tests
