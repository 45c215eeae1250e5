#include "host/lifetime.h"

namespace corvane {

bool shouldEndLauncher(std::int64_t lastHeartbeatNs, std::int64_t nowNs, std::chrono::nanoseconds sinceStart) {
    if (lastHeartbeatNs == 0) return sinceStart > kFirstHeartbeatGrace;
    // Both sides are wall-clock readings: the heartbeat is stored as one.
    return nowNs - lastHeartbeatNs > std::chrono::nanoseconds(kHeartbeatTimeout).count();
}

}  // namespace corvane
