#pragma once

// `ternox-hill serve`: one process serving one or more hills over HTTP, with a worker that
// fights their queues.
#include <cstdio>
#include <string>
#include <vector>

namespace ternox::server {

// The whole command: `arguments` starts with "serve". Returns the exit status.
int Main(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err);

} // namespace ternox::server
