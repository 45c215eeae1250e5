#pragma once
// Play times as the stores write them, in seconds.
#include <cstdint>

namespace corvane {

// A store's play time at or past a century is garbage, not a figure.
inline constexpr std::int64_t kMaxPlaySeconds = 100LL * 366 * 24 * 3600;

// Seconds from a store's figure in units of unitSeconds (60: minutes, 3600:
// hours), rounded; 0 for none, a negative figure or garbage.
inline std::int64_t storePlaySeconds(double figure, double unitSeconds) {
    const double seconds = figure * unitSeconds;
    if (!(seconds > 0) || seconds >= static_cast<double>(kMaxPlaySeconds)) return 0;
    return static_cast<std::int64_t>(seconds + 0.5);
}

}  // namespace corvane
