/*
 * Makes and checks salted slow hashes of secrets through libsodium, which the constructor starts;
 * hashing and checking share one mutex, so they run one after the other.
 */
#include "secret.h"

#include <sodium.h>
#include <stdexcept>

namespace ternox::server {

namespace {

// Argon2id at 16 MiB and 3 passes: a few tens of milliseconds a hash.
constexpr unsigned long long Passes = 3;
constexpr size_t Memory = size_t(16) << 20;

} // namespace

TSecrets::TSecrets()
{
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot start");
}

std::string TSecrets::Hash(const std::string& secret)
{
    char out[crypto_pwhash_STRBYTES];
    const std::lock_guard<std::mutex> hold(Lock);
    if (crypto_pwhash_str(out, secret.data(), secret.size(), Passes, Memory) != 0)
        throw std::runtime_error("out of memory for a secret's hash");
    return out;
}

bool TSecrets::Matches(const std::string& secret, const std::string& stored)
{
    // The verifier takes zero-ended text shorter than its fixed size, so an empty or overlong
    // stored hash counts as no match.
    if (stored.empty() || stored.size() >= crypto_pwhash_STRBYTES)
        return false;
    const std::lock_guard<std::mutex> hold(Lock);
    return crypto_pwhash_str_verify(stored.c_str(), secret.data(), secret.size()) == 0;
}

} // namespace ternox::server
