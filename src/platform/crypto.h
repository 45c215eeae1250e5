#pragma once
// Cryptographically secure random bytes and SHA-256.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "support/error.h"

namespace corvane::platform {

Result<> secureRandomBytes(std::span<std::uint8_t> out);

std::array<std::uint8_t, 32> sha256(std::string_view data);

// SHA-256 over data that arrives in pieces (a download streamed to disk), so
// the whole never has to be held at once.
class Sha256Hasher {
public:
    Sha256Hasher();
    ~Sha256Hasher();
    Sha256Hasher(const Sha256Hasher&) = delete;
    Sha256Hasher& operator=(const Sha256Hasher&) = delete;

    void update(std::string_view data);
    // The digest of everything given so far; the hasher is spent afterwards.
    std::array<std::uint8_t, 32> finish();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace corvane::platform
