#include "cloud/startup.h"

#include <condition_variable>
#include <memory>
#include <mutex>

#include "cloud/registration.h"

namespace corvane {
namespace {

// Fired once, when registration has ended; waited for by the delayed sync.
struct OneShot {
    std::mutex lock;
    std::condition_variable_any fired;
    bool done = false;

    void fire() {
        {
            std::lock_guard guard(lock);
            done = true;
        }
        fired.notify_all();
    }
};

// Sleeps for the duration unless the stop token fires first; false then.
bool sleepFor(std::stop_token stop, std::chrono::milliseconds duration) {
    std::mutex lock;
    std::condition_variable_any never;
    std::unique_lock guard(lock);
    return !never.wait_for(guard, stop, duration, [] { return false; }) && !stop.stop_requested();
}

}  // namespace

CloudStartupTasks startCloudStartupTasks(CloudContext& ctx, std::function<void()> runSync,
                                         CloudStartupTimings timings) {
    CloudStartupTasks tasks;
    if (!cloudSyncConfigured(ctx.app)) return tasks;
    auto signal = std::make_shared<OneShot>();
    tasks.bootstrap = std::jthread([&ctx, signal](std::stop_token stop) {
        bootstrapAccountOnStartup(ctx, [&stop](std::chrono::milliseconds d) { return sleepFor(stop, d); });
        signal->fire();
    });
    tasks.delayedSync = std::jthread([signal, timings, runSync = std::move(runSync)](std::stop_token stop) {
        {
            std::unique_lock guard(signal->lock);
            signal->fired.wait_for(guard, stop, timings.bootstrapWaitLimit, [&] { return signal->done; });
        }
        if (stop.stop_requested() || !sleepFor(stop, timings.afterBootstrap)) return;
        runSync();
    });
    return tasks;
}

}  // namespace corvane
