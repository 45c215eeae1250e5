/*
 * Finds the browser window that shows the app and puts the launcher's icons and relaunch
 * properties on it. startCorvaneTaskbarIcon runs applyCorvaneTaskbarIcon in a background task,
 * which gives runTaskbarAttempts one window search per attempt. The loop gets its clock and its
 * sleep as functions, and a stop request reaches it through these and through the attempt itself.
 */
#include "host/taskbar_icon.h"

#include <thread>

#include "host/embedded_resources.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "platform/paths.h"
#include "support/text.h"

namespace corvane {

TaskbarTries runTaskbarAttempts(const TaskbarSchedule& schedule, const std::function<bool()>& attempt,
                                const SteadyNow& now, const SleepFor& sleep) {
    TaskbarTries tries;
    // Fixed once, before the first attempt. With the default schedule, quick attempts that all
    // succeed end after 8 tries and 7 pauses, about 3.5 s; a window that never shows up costs
    // about 60 tries over 30 s.
    const auto deadline = now() + schedule.deadline;
    while (now() < deadline) {
        ++tries.attempts;
        if (attempt() && ++tries.successes >= schedule.successesWanted) break;
        sleep(schedule.interval);
    }
    return tries;
}

bool looksLikeLauncherWindow(std::string_view title, std::string_view className) {
    // Both tests are needed: the title alone could also fit a folder window of that name, and the
    // class alone fits other Chromium windows.
    return toLowerASCII(trimSpace(title)).find("corvane library") != std::string::npos &&
           className.starts_with("Chrome_WidgetWin");
}

std::string ensureCorvaneWindowIconFile(const std::string& dataDir) {
    const std::string path = platform::joinNative(dataDir, kCorvaneIconFileName);
    for (const auto& file : embeddedFiles()) {
        if (file.path != kEmbeddedIconPath) continue;
        // With an empty embedded icon nothing is written, so a file from an earlier run stays in
        // place.
        if (!file.data.empty()) (void)platform::writeFileAtomic(path, file.data, 0600);
        break;
    }
    return path;
}

platform::TaskbarProperties corvaneTaskbarProperties(const std::string& dataDir) {
    const std::string program = platform::executablePath().value_or(std::string());
    const std::string iconFile = ensureCorvaneWindowIconFile(dataDir);
    return {.appUserModelId = std::string(kCorvaneAppUserModelId),
            .relaunchIconResource = iconFile + ",0",
            .relaunchCommand = "\"" + program + "\"",
            .relaunchDisplayName = std::string(kCorvaneRelaunchDisplayName)};
}

bool setCorvaneTaskbarIdentity(platform::WindowHandle window, const std::string& dataDir) {
    return platform::setWindowTaskbarProperties(window, [&] { return corvaneTaskbarProperties(dataDir); });
}

bool setCorvaneIconOnLauncherWindow(const std::string& dataDir) {
    const platform::WindowIcons icons = platform::loadWindowIcons(ensureCorvaneWindowIconFile(dataDir));
    // Without icons no window is looked at, and the attempt counts as failed.
    if (icons.empty()) return false;
    bool treated = false;
    platform::forEachTopLevelWindow([&](platform::WindowHandle window) {
        // Returning true goes on to the next window; false ends the search.
        if (!platform::isWindowVisible(window)) return true;
        if (!looksLikeLauncherWindow(platform::windowText(window), platform::windowClass(window))) return true;
        platform::giveWindowIcons(window, icons);
        (void)setCorvaneTaskbarIdentity(window, dataDir);
        treated = true;
        return false;
    });
    // Icons given to a window stay with it; the others would only pile up over
    // the attempts of a task that finds no window.
    if (!treated) platform::destroyWindowIcons(icons);
    return treated;
}

TaskbarTries applyCorvaneTaskbarIcon(const std::string& dataDir, const TaskbarSchedule& schedule,
                                     std::stop_token stop) {
    if (!platform::hasTaskbarIdentity() || stop.stop_requested()) return {};
    (void)platform::setProcessAppUserModelId(std::string(kCorvaneAppUserModelId));
    // A stop ends the schedule: the clock then reads past any deadline.
    return runTaskbarAttempts(
        schedule, [&] { return !stop.stop_requested() && setCorvaneIconOnLauncherWindow(dataDir); },
        [&] {
            const auto now = std::chrono::steady_clock::now();
            // The extra is added to the time of this read: in a 30 s schedule, a stop seen at 5 s
            // reads as 3635 s, and the loop's next check ends it.
            return stop.stop_requested() ? now + schedule.deadline + std::chrono::hours(1) : now;
        },
        [&](std::chrono::milliseconds pause) { sleepFor(stop, pause); });
}

void startCorvaneTaskbarIcon(TaskGroup& tasks, const std::string& dataDir) {
    if (!platform::hasTaskbarIdentity()) return;
    // Every failure here is silent: a task that cannot start, or one that runs
    // out of memory, leaves the window as the browser made it.
    try {
        // dataDir is captured by value, because the task can outlive the caller's string.
        tasks.start([dataDir](std::stop_token stop) {
            try {
                applyCorvaneTaskbarIcon(dataDir, {}, stop);
            } catch (...) {
            }
        });
    } catch (...) {
    }
}

}  // namespace corvane
