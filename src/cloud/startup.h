#pragma once
// The cloud's part of start-up: registration with retries on one task, and the
// delayed library sync on another once registration has ended (or 10 s have
// passed), 350 ms later.
#include <chrono>
#include <functional>
#include <thread>

#include "cloud/library_sync.h"

namespace corvane {

struct CloudStartupTasks {
    std::jthread bootstrap;
    std::jthread delayedSync;
};

struct CloudStartupTimings {
    std::chrono::milliseconds bootstrapWaitLimit{10000};
    std::chrono::milliseconds afterBootstrap{350};
};

// Starts both tasks when cloud sync is on and configured; otherwise starts
// nothing. runSync runs the one delayed sync. Stopping the tasks (their stop
// tokens, or destroying the record) cuts every wait short.
CloudStartupTasks startCloudStartupTasks(CloudContext& ctx, std::function<void()> runSync,
                                         CloudStartupTimings timings = {});

}  // namespace corvane
