#pragma once
// Starting games and keeping their runtime states: the runtime map's three
// operations, the launch itself and the monitor that follows one launch.
#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "rules/game.h"
#include "platform/process.h"
#include "platform/processes.h"
#include "platform/shell.h"
#include "runtime/runtime_state.h"
#include "support/error.h"
#include "support/task_group.h"

namespace corvane {

using PidSet = std::set<std::int64_t>;

struct MonitorTimings {
    std::chrono::milliseconds firstLookDelay{750};
    std::chrono::milliseconds searchWindow{35000};
    std::chrono::milliseconds searchInterval{700};
    std::chrono::milliseconds followInterval{1500};
};

// What the runtime asks of the system; tests replace single members.
struct RuntimeServices {
    std::function<std::vector<platform::ProcessInfo>()> snapshot = platform::processSnapshot;
    std::function<Result<>(std::int64_t)> killTree = platform::killProcessTree;
    std::function<Result<std::int64_t>(const platform::ProcessSpec&)> startProgram = platform::startProcess;
    std::function<Result<>(const std::string&)> openExternal = platform::openExternal;
    MonitorTimings timings;
};

// The launch arguments as the program receives them: split at every run of
// white space outside double quotes; the quotes group, and are not passed on
// ("-path \"C:\\My Games\"" is two arguments, the second C:\My Games).
std::vector<std::string> splitLaunchArgs(std::string_view launchArgs);

// Whether the game starts through an address ("://" anywhere in its target,
// or a scheme of two or more letters and a colon, as "lutris:rungameid/3")
// that the default handler of its scheme opens, rather than as a program. An
// owned title that is not installed can be installed only through one.
bool launchesByAddress(const Game& game);

// Starts the game: an address with "://" goes to the default handler of its
// scheme (pid 0), anything else is started directly as a program in the
// install folder. The error text is meant for the user.
Result<std::int64_t> launchGame(const Game& game, const RuntimeServices& services = {});

// Marks the game launching, then follows it on a task of the group until it
// is found running and later ends, is never found, or the task is stopped.
// Returns at once.
void startRuntimeMonitor(TaskGroup& tasks, RuntimeTable& runtime, std::int64_t pid, PidSet preLaunch, Game game,
                         RuntimeServices services = {});

}  // namespace corvane
