#pragma once

// Runs the battle runner from a test and reads what it says: in this process through
// cli::Main where the options and the output are tested, or as the real ternox-battle where
// the process itself matters (exit codes, signals, pipes, memory, time).
#include "cli/runner.h"
#include "support/temp_dir.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace ternox::tests {

struct TRun {
    int Status = -1; // the exit code; -1 when the process did not exit by itself
    std::string Out;
    std::string Err;
    long PeakKilobytes = 0; // of a process run only
    double Seconds = 0;
    // Of a process run only: the processor time it took, user and system, which a loaded
    // machine stretches far less than the wall clock, and the bytes its reads returned, from
    // every file (-1 if the system does not say).
    double CpuSeconds = 0;
    long long BytesRead = -1;
};

// The blank-separated words of a command line (no quoting: paths in tests have no blanks).
inline std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> words;
    std::istringstream stream(line);
    for (std::string word; stream >> word;)
        words.push_back(word);
    return words;
}

// Runs cli::Main with `arguments` in this process and collects its output and exit code.
inline TRun Battle(const std::vector<std::string>& arguments)
{
    TTempDir dir;
    const std::string out = dir.Path + "/out";
    const std::string err = dir.Path + "/err";
    std::FILE* outFile = std::fopen(out.c_str(), "wb");
    std::FILE* errFile = std::fopen(err.c_str(), "wb");
    TRun run;
    const auto started = std::chrono::steady_clock::now();
    run.Status = cli::Main(arguments, outFile, errFile);
    run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fclose(outFile);
    std::fclose(errFile);
    run.Out = Slurp(out);
    run.Err = Slurp(err);
    return run;
}

inline TRun Battle(const std::string& arguments)
{
    return Battle(Words(arguments));
}

// Runs the real ternox-battle directly (no shell) and measures its peak memory and time.
inline TRun BattleProcess(std::vector<std::string> arguments)
{
    TTempDir dir;
    const std::string out = dir.Path + "/out";
    const std::string err = dir.Path + "/err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    arguments.insert(arguments.begin(), TERNOX_BATTLE);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    TRun run;
    const auto started = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, TERNOX_BATTLE, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;
    // Waited for but not yet reaped, the process still shows what it read.
    siginfo_t exited {};
    waitid(P_PID, id_t(pid), &exited, WEXITED | WNOWAIT);
    run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    for (std::string field; io >> field;) {
        if (field == "rchar:")
            io >> run.BytesRead;
    }
    int status = 0;
    rusage usage {};
    wait4(pid, &status, 0, &usage);
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.PeakKilobytes = usage.ru_maxrss;
    run.CpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.Out = Slurp(out);
    run.Err = Slurp(err);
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

// How often `part` occurs in `text`.
inline size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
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
