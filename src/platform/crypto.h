#pragma once
// Cryptographically secure random bytes and SHA-256.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "support/error.h"

namespace corvane::platform {

Result<> secureRandomBytes(std::span<std::uint8_t> out);

std::array<std::uint8_t, 32> sha256(std::string_view data);

}  // namespace corvane::platform
