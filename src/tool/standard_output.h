#pragma once

#include <cstdio>
#include <string_view>

namespace ternox::tool {

// Says on `err` that standard output could not be written: "<program>: standard output:
// <reason>". A closed pipe (EPIPE) is not reported: the reader stopped reading, as
// `ternox-battle ... | head` does, and has what it wanted.
void ReportOutputError(std::FILE* err, std::string_view program, int error);

// Flushes `out` and tells whether everything written to it arrived: 0, or the error number of
// the failure (EIO when an earlier write failed and its reason is lost).
int FlushOutput(std::FILE* out);

// Ends a program's standard output: flushes and closes it. A failure is reported as above and
// turns a successful `status` into 1; a program that already failed has said why, so only its
// status is kept. Every executable's main returns through this.
int CloseStandardOutput(std::string_view program, int status);

} // namespace ternox::tool
