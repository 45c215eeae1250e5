#pragma once
// Version texts such as "1.6.0", "v1.10.0" or "1.5.2-beta", read leniently.
#include <array>
#include <cstdint>
#include <string_view>

namespace corvane {

using Version = std::array<std::uint64_t, 3>;  // major, minor, patch

// Blanks trimmed, one leading "v" dropped, split at "."; each of the first
// three parts loses its non-digits at both ends and reads as a decimal number,
// 0 when it is not one (or too large); missing parts are 0, later ones ignored.
Version parseVersion(std::string_view text);

// True when a is a higher version than b.
bool versionGreater(std::string_view a, std::string_view b);

}  // namespace corvane
