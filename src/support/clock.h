#pragma once
// Wall-clock readings as the program stores and sends them: Unix time in
// whole seconds (last played, last scan, last sync) and in nanoseconds (the
// heartbeat, compared across requests). For intervals use steady_clock.
#include <chrono>
#include <cstdint>

namespace corvane {

inline std::int64_t unixSecondsNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

inline std::int64_t wallClockNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace corvane
