#pragma once

// The kinds of database file the tools keep, so that each tells the others' files apart.
#include "database.h"

#include <array>

namespace ternox::sqlite {

// A standing hill of ternox-hill.
extern const TFileKind HillFile;
// A run of ternox-evolve.
extern const TFileKind RunFile;

std::array<const TFileKind*, 2> KnownKinds();

} // namespace ternox::sqlite
