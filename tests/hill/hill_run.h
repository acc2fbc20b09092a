#pragma once

// Runs the real ternox-hill and ternox-battle from a test, without a shell, and reads a hill
// file's whole contents straight from SQLite.
#include "support/temp_dir.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <sqlite3.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ternox::hill::tests {

struct TRun {
    int Status = -1; // exit code, or -1 when killed by a signal
    std::string Out;
    std::string Err;
};

using ternox::tests::Slurp;

inline const std::string Programs = TERNOX_PROGRAMS_DIR;

inline std::string Sample(const std::string& name)
{
    return Programs + "/" + name + ".prg";
}

// A program started in the background, its output going to files of its own folder.
class TChild {
public:
    // `stopAt` names the point where an add stops itself (see the add's crash-test hook).
    TChild(const std::string& executable, const std::vector<std::string>& arguments,
        const std::string& stopAt = "")
    {
        const std::string out = Dir.Path + "/out", err = Dir.Path + "/err";
        Pid = ::fork();
        if (Pid == 0) {
            std::freopen(out.c_str(), "wb", stdout);
            std::freopen(err.c_str(), "wb", stderr);
            if (!stopAt.empty())
                ::setenv("TERNOX_HILL_STOP_AT", stopAt.c_str(), 1);
            std::vector<char*> argv { const_cast<char*>(executable.c_str()) };
            for (const std::string& argument : arguments)
                argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            ::execv(executable.c_str(), argv.data());
            ::_exit(127);
        }
    }
    ~TChild()
    {
        if (Pid > 0 && !Reaped) {
            ::kill(Pid, SIGKILL);
            ::waitpid(Pid, nullptr, 0);
        }
    }
    TChild(const TChild&) = delete;
    TChild& operator=(const TChild&) = delete;

    // Waits until the child has stopped itself; false if it ended instead.
    bool WaitStopped()
    {
        int status = 0;
        if (::waitpid(Pid, &status, WUNTRACED) != Pid || !WIFSTOPPED(status)) {
            Reaped = true;
            Last = status;
            return false;
        }
        return true;
    }
    void Signal(int signal) { ::kill(Pid, signal); }
    // True while the child has not ended.
    bool Running()
    {
        if (Reaped)
            return false;
        int status = 0;
        const pid_t got = ::waitpid(Pid, &status, WNOHANG);
        if (got == Pid && (WIFEXITED(status) || WIFSIGNALED(status))) {
            Reaped = true;
            Last = status;
        }
        return !Reaped;
    }
    TRun Finish()
    {
        if (!Reaped) {
            int status = 0;
            while (::waitpid(Pid, &status, 0) == Pid
                && !(WIFEXITED(status) || WIFSIGNALED(status))) { }
            Last = status;
            Reaped = true;
        }
        TRun run;
        run.Status = WIFEXITED(Last) ? WEXITSTATUS(Last) : -1;
        run.Out = Slurp(Dir.Path + "/out");
        run.Err = Slurp(Dir.Path + "/err");
        KilledBy = WIFSIGNALED(Last) ? WTERMSIG(Last) : 0;
        return run;
    }
    int KilledBy = 0;

private:
    ternox::tests::TTempDir Dir;
    pid_t Pid = -1;
    bool Reaped = false;
    int Last = 0;
};

inline TRun Hill(const std::vector<std::string>& arguments)
{
    return TChild(TERNOX_HILL, arguments).Finish();
}

inline TRun Battle(const std::vector<std::string>& arguments)
{
    return TChild(TERNOX_BATTLE, arguments).Finish();
}

inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// Runs SQL on a file with the real SQLite: for setting up damaged or altered hills.
inline void Sql(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    char* message = nullptr;
    const int code = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    const std::string text = message ? message : "";
    sqlite3_free(message);
    sqlite3_close(db);
    if (code != SQLITE_OK)
        throw std::runtime_error(path + ": " + text);
}

// The rows `queries` return from a database, in order, as text: "column=value ..." a line.
inline std::string QueryContents(const std::string& path, const std::vector<std::string>& queries)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::string dump;
    auto row = [](void* out, int columns, char** values, char** names) {
        auto& text = *static_cast<std::string*>(out);
        for (int c = 0; c < columns; ++c)
            text += std::string(names[c]) + "=" + (values[c] ? values[c] : "NULL") + " ";
        text += "\n";
        return 0;
    };
    for (const std::string& query : queries)
        sqlite3_exec(db, query.c_str(), row, &dump, nullptr);
    sqlite3_close(db);
    return dump;
}

// Every row of every table of a hill, in order, as text: what "the hill as it was" means.
inline std::string HillContents(const std::string& path)
{
    return QueryContents(path,
        { "SELECT * FROM settings ORDER BY id", "SELECT * FROM programs ORDER BY id",
            "SELECT * FROM pairings ORDER BY id", "PRAGMA user_version" });
}

} // namespace ternox::hill::tests
