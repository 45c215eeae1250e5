#include "host/taskbar_icon.h"

#include <thread>

#include "host/data_paths.h"
#include "host/embedded_resources.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "platform/paths.h"
#include "support/text.h"

namespace corvane {

TaskbarTries runTaskbarAttempts(const TaskbarSchedule& schedule, const std::function<bool()>& attempt,
                                const SteadyNow& now, const SleepFor& sleep) {
    TaskbarTries tries;
    const auto deadline = now() + schedule.deadline;
    while (now() < deadline) {
        ++tries.attempts;
        if (attempt() && ++tries.successes >= schedule.successesWanted) break;
        sleep(schedule.interval);
    }
    return tries;
}

bool looksLikeLauncherWindow(std::string_view title, std::string_view className) {
    return toLowerASCII(trimSpace(title)).find("corvane library") != std::string::npos &&
           className.starts_with("Chrome_WidgetWin");
}

std::string ensureCorvaneWindowIconFile() {
    const std::string path = platform::joinNative(configDir(), kCorvaneIconFileName);
    for (const auto& file : embeddedFiles()) {
        if (file.path != kEmbeddedIconPath) continue;
        if (!file.data.empty()) (void)platform::writeFileAtomic(path, file.data, 0600);
        break;
    }
    return path;
}

platform::TaskbarProperties corvaneTaskbarProperties() {
    const std::string program = platform::executablePath().value_or(std::string());
    const std::string iconFile = ensureCorvaneWindowIconFile();
    return {.appUserModelId = std::string(kCorvaneAppUserModelId),
            .relaunchIconResource = iconFile + ",0",
            .relaunchCommand = "\"" + program + "\"",
            .relaunchDisplayName = std::string(kCorvaneRelaunchDisplayName)};
}

bool setCorvaneTaskbarIdentity(platform::WindowHandle window) {
    return platform::setWindowTaskbarProperties(window, corvaneTaskbarProperties);
}

bool setCorvaneIconOnLauncherWindow() {
    const platform::WindowIcons icons = platform::loadWindowIcons(ensureCorvaneWindowIconFile());
    if (icons.empty()) return false;
    bool treated = false;
    platform::forEachTopLevelWindow([&](platform::WindowHandle window) {
        if (!platform::isWindowVisible(window)) return true;
        if (!looksLikeLauncherWindow(platform::windowText(window), platform::windowClass(window))) return true;
        platform::giveWindowIcons(window, icons);
        (void)setCorvaneTaskbarIdentity(window);
        treated = true;
        return false;
    });
    // Icons given to a window stay with it; the others would only pile up over
    // the attempts of a task that finds no window.
    if (!treated) platform::destroyWindowIcons(icons);
    return treated;
}

TaskbarTries applyCorvaneTaskbarIcon(const TaskbarSchedule& schedule) {
    if (!platform::hasTaskbarIdentity()) return {};
    (void)platform::setProcessAppUserModelId(std::string(kCorvaneAppUserModelId));
    return runTaskbarAttempts(
        schedule, setCorvaneIconOnLauncherWindow, [] { return std::chrono::steady_clock::now(); },
        [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); });
}

void startCorvaneTaskbarIcon() {
    if (!platform::hasTaskbarIdentity()) return;
    // Every failure here is silent: a thread that cannot start, or
    // a task that runs out of memory, leaves the window as the browser made it.
    try {
        std::thread([] {
            try {
                applyCorvaneTaskbarIcon();
            } catch (...) {
            }
        }).detach();
    } catch (...) {
    }
}

}  // namespace corvane
