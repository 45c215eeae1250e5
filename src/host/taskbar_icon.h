#pragma once
// The launcher's own taskbar identity and icon on the app window.
// A background task started once the app window was opened finds the
// browser's window, gives it the launcher's icons and relaunch properties,
// and repeats that for a while. Only Windows has any of it; on Linux the task
// is never started.
#include <chrono>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/taskbar.h"
#include "support/task_group.h"

namespace corvane {

inline constexpr std::string_view kCorvaneAppUserModelId = "CorvaneDevelopment.CorvaneLibrary";
inline constexpr std::string_view kCorvaneRelaunchDisplayName = "Corvane Library";
inline constexpr std::string_view kCorvaneIconFileName = "CorvaneLibrary.ico";
// The built-in icon, keyed like every embedded file: relative to resources/.
inline constexpr std::string_view kEmbeddedIconPath = "assets/corvane-library.ico";

// How long and how often the task tries.
struct TaskbarSchedule {
    std::chrono::milliseconds deadline{30000};  // from the start of the task
    int successesWanted = 8;                    // stop after this many treated attempts
    std::chrono::milliseconds interval{500};    // wait after each attempt that does not stop the task
};

struct TaskbarTries {
    int attempts = 0;
    int successes = 0;
};

using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;
using SleepFor = std::function<void(std::chrono::milliseconds)>;

// The task's loop: while now() is before the deadline, run one attempt; stop
// once successesWanted attempts succeeded, else sleep the interval and go on.
TaskbarTries runTaskbarAttempts(const TaskbarSchedule& schedule, const std::function<bool()>& attempt,
                                const SteadyNow& now, const SleepFor& sleep);

// The rule that picks the launcher's window out of the visible top-level
// windows: the trimmed, lower-cased title contains "corvane library" and the
// class name begins with "Chrome_WidgetWin".
bool looksLikeLauncherWindow(std::string_view title, std::string_view className);

// Writes the built-in icon to CorvaneLibrary.ico in the per-user data folder
// (replacing any earlier copy, mode 0600, a failed write ignored) and returns
// the file's path in every case.
std::string ensureCorvaneWindowIconFile(const std::string& dataDir);

// The id, "<icon file>,0", the running program's full path in double quotes,
// and "Corvane Library". Writes the icon file again.
platform::TaskbarProperties corvaneTaskbarProperties(const std::string& dataDir);

// Writes the four properties into the window's property store; true when the
// id was set and the store committed.
bool setCorvaneTaskbarIdentity(platform::WindowHandle window, const std::string& dataDir);

// One attempt: true when the launcher's window was found and treated (icons
// sent, identity written; only the first matching window).
bool setCorvaneIconOnLauncherWindow(const std::string& dataDir);

// The task: sets the process's explicit application user model id, then runs
// the attempts by the schedule with the real clock; returns when done or
// stopped. Returns at once, with no attempt, where the system has no taskbar
// identity. The icon file goes to the data folder.
TaskbarTries applyCorvaneTaskbarIcon(const std::string& dataDir, const TaskbarSchedule& schedule = {},
                                     std::stop_token stop = {});

// Starts applyCorvaneTaskbarIcon as a task of the group where the system has a
// taskbar identity (Windows); does nothing elsewhere.
void startCorvaneTaskbarIcon(TaskGroup& tasks, const std::string& dataDir);

}  // namespace corvane
