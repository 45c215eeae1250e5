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

}  // namespace

bool startCloudStartupTasks(CloudContext& ctx, TaskGroup& tasks, std::function<void()> runSync,
                            CloudStartupTimings timings) {
    if (!cloudSyncConfigured(ctx.settings)) return false;
    auto signal = std::make_shared<OneShot>();
    // The delayed sync first: should the group refuse the registration task,
    // the signal still fires and the sync is not left waiting the full limit.
    const bool syncStarted = tasks.start([signal, timings, runSync = std::move(runSync)](std::stop_token stop) {
        {
            std::unique_lock guard(signal->lock);
            signal->fired.wait_for(guard, stop, timings.bootstrapWaitLimit, [&] { return signal->done; });
        }
        if (stop.stop_requested() || !sleepFor(stop, timings.afterBootstrap)) return;
        runSync();
    });
    const bool bootstrapStarted = tasks.start([&ctx, signal](std::stop_token stop) {
        bootstrapAccountOnStartup(ctx, [&stop](std::chrono::milliseconds d) { return sleepFor(stop, d); });
        signal->fire();
    });
    if (!bootstrapStarted) signal->fire();
    return syncStarted || bootstrapStarted;
}

}  // namespace corvane
