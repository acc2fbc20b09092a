#pragma once

#include "game/battle.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ternox::bench {

// A digest of everything a battle leaves behind that the rules can observe: every cell's
// whole record (empty cells included, for what a later crt inherits), the counts, the
// deepest generations and the result.
uint64_t DigestBattle(const game::TBattle& battle, uint64_t digest = 0xCBF29CE484222325ull);

struct TSignature {
    uint64_t Battles = 0;
    uint64_t Cycles = 0;
    uint64_t Instructions = 0; // machine turns taken
    uint64_t Digest = 0;
};

// Fights the fixed list of battles of the signature: the sample programs against each other
// and fifteen-program melees of random programs that put every operation and every range
// rule in play. Any change to the game's behaviour changes the digest.
TSignature RunSignature();

// The programs of the signature's melees, made from a fixed seed.
std::vector<std::string> SignaturePrograms(uint64_t seed, int count);

} // namespace ternox::bench
