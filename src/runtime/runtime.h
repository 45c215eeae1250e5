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

#include "library/game.h"
#include "library/shared_state.h"
#include "platform/process.h"
#include "platform/processes.h"
#include "platform/shell.h"
#include "runtime/runtime_state.h"
#include "support/error.h"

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

// Stores the state; "idle" or an empty state removes the entry instead.
void setRuntime(SharedState& state, const std::string& id, std::string_view runtimeState, std::int64_t pid,
                bool canClose);
// ("idle", 0, false) for a game without an entry.
RuntimeState runtimeFor(const SharedState& state, const std::string& id);
RuntimeMap runtimeSnapshot(const SharedState& state);

// The launch arguments as the program receives them: split at every run of
// white space, quotes kept as they are.
std::vector<std::string> splitLaunchArgs(std::string_view launchArgs);

// Starts the game: an address with "://" goes to the default handler of its
// scheme (pid 0), anything else is started directly as a program in the
// install folder. The error text is meant for the user.
Result<std::int64_t> launchGame(const Game& game, const RuntimeServices& services = {});

// Marks the game launching, then follows it on a background task until it is
// found running and later ends, or is never found. Returns at once.
void startRuntimeMonitor(SharedState& state, std::int64_t pid, PidSet preLaunch, Game game,
                         RuntimeServices services = {});

}  // namespace corvane
