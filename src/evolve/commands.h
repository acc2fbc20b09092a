#pragma once

// The evolver's commands: init, run, best and show.
#include <cstdio>
#include <string>
#include <vector>

namespace ternox::evolve {

// The whole program: parses the arguments, runs, and turns errors into one line on `err`.
int Main(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err);

} // namespace ternox::evolve
