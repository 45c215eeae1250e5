#pragma once
// The rule by which the launcher ends once its page is gone.
#include <chrono>
#include <cstdint>

namespace corvane {

inline constexpr std::chrono::seconds kLifetimeTick{2};
inline constexpr std::chrono::seconds kFirstHeartbeatGrace{45};
inline constexpr std::chrono::seconds kHeartbeatTimeout{15};

// lastHeartbeatNs: 0 when none has come; nowNs: wall clock; sinceStart: monotonic.
bool shouldEndLauncher(std::int64_t lastHeartbeatNs, std::int64_t nowNs, std::chrono::nanoseconds sinceStart);

}  // namespace corvane
