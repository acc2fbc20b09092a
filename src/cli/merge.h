#pragma once

#include "runner.h"

#include <cstdio>
#include <stdexcept>

namespace ternox::cli {

// Shards that cannot be merged: missing, doubled, of different runs or damaged. Exit code 1.
class TShardError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the shard files options.Files, all of one run, and prints what that run prints when
// fought by one process, as text or, with options.Json, as JSON Lines. Returns the exit code.
int RunMerge(const TOptions& options, std::FILE* out);

} // namespace ternox::cli
