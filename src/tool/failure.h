#pragma once

// How every tool fails: one mapping of errors to messages and exit codes, and one wrapper
// around each tool's command that every main returns through (with CloseStandardOutput).
//
//   0  done
//   1  a file could not be read or written, a command was refused, memory ran out
//   2  a bad command line: "PROGRAM: MESSAGE", then "Try 'PROGRAM --help'."
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ternox::tool {

// A command line that cannot be run: exit code 2.
class TUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Standard output failed after a command had written its file: what it wrote, for the message
// ("PROGRAM: standard output: REASON; WRITTEN"), so that the user knows the file changed.
struct TReportLost {
    int Error = 0;
    std::string Written;
};

// Says on `err` what the exception in flight means and returns its exit code; call it inside
// a catch (...). Standard output that could not be written, a bad command line, an output
// that names an input, no memory left, and every other error, each in its one form.
int ReportFailure(std::string_view program, std::FILE* err) noexcept;

// A tool's command: its arguments (after the program's name), its standard output and error.
using TCommand = std::function<int(const std::vector<std::string>&, std::FILE*, std::FILE*)>;

// Runs `command` and turns any error into its message and exit code; what is still buffered
// for `out` must arrive too, or the status says it did not.
int RunCommand(std::string_view program, const TCommand& command,
    const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err);

} // namespace ternox::tool
