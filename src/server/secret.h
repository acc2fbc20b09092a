#pragma once

// Submissions' secrets, kept only as salted slow hashes (libsodium's crypto_pwhash, Argon2id).
#include <mutex>
#include <string>

namespace ternox::server {

class TSecrets {
public:
    TSecrets();
    // The hash of `secret` as libsodium's self-describing text (algorithm, limits, salt, hash).
    std::string Hash(const std::string& secret);
    // Whether `secret` is the one `stored` was made from.
    bool Matches(const std::string& secret, const std::string& stored);

private:
    std::mutex Lock; // one hash at a time: a burst of submissions takes the memory of one
};

} // namespace ternox::server
