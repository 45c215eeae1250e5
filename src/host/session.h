#pragma once
// The process-wide values that request handlers read: set once during start-up,
// never changed afterwards, except the last heartbeat.
#include <atomic>
#include <cstdint>
#include <string>

#include "host/app_config.h"

namespace corvane {

struct Session {
    std::string executableDir;
    AppConfig app;
    std::string token;
    // Wall-clock nanoseconds since the Unix epoch of the last heartbeat; 0: none yet.
    std::atomic<std::int64_t> lastHeartbeat{0};
};

// 48 lower-case hexadecimal digits from 24 secure random bytes.
std::string randomToken();

}  // namespace corvane
