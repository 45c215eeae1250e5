#pragma once
// The cloud's part of start-up: registration with retries on one task, and the
// delayed library sync on another once registration has ended (or 10 s have
// passed), 350 ms later.
#include <chrono>
#include <functional>

#include "cloud/cloud_request.h"
#include "support/task_group.h"

namespace corvane {

struct CloudStartupTimings {
    std::chrono::milliseconds bootstrapWaitLimit{10000};
    std::chrono::milliseconds afterBootstrap{350};
};

// Starts both tasks on the app's task group when cloud sync is on and
// configured, and says whether it did; runSync runs the one delayed sync.
// Stopping the group cuts every wait short.
bool startCloudStartupTasks(CloudContext& ctx, TaskGroup& tasks, std::function<void()> runSync,
                            CloudStartupTimings timings = {});

}  // namespace corvane
