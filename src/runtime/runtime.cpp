#include "runtime/runtime.h"

#include <mutex>
#include <thread>

#include "runtime/detection.h"

namespace corvane {

void setRuntime(SharedState& state, const std::string& id, std::string_view runtimeState, std::int64_t pid,
                bool canClose) {
    std::unique_lock lock(state.lock);
    if (runtimeState.empty() || runtimeState == "idle") {
        state.runtime.erase(id);
        return;
    }
    state.runtime[id] = RuntimeState{std::string(runtimeState), pid, canClose};
}

RuntimeState runtimeFor(const SharedState& state, const std::string& id) {
    std::shared_lock lock(state.lock);
    if (auto it = state.runtime.find(id); it != state.runtime.end()) return it->second;
    return RuntimeState{"idle", 0, false};
}

RuntimeMap runtimeSnapshot(const SharedState& state) {
    std::shared_lock lock(state.lock);
    return state.runtime;
}

std::vector<std::string> splitLaunchArgs(std::string_view launchArgs) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    std::vector<std::string> args;
    std::size_t i = 0;
    while (i < launchArgs.size()) {
        while (i < launchArgs.size() && blank(launchArgs[i])) ++i;
        std::size_t start = i;
        while (i < launchArgs.size() && !blank(launchArgs[i])) ++i;
        if (i > start) args.emplace_back(launchArgs.substr(start, i - start));
    }
    return args;
}

Result<std::int64_t> launchGame(const Game& game, const RuntimeServices& services) {
    if (game.LaunchTarget.empty()) return fail("No launch target was detected for this game.");
    if (game.LaunchTarget.find("://") != std::string::npos) {
        auto opened = services.openExternal(game.LaunchTarget);
        if (!opened) return std::unexpected(opened.error());
        return 0;
    }
    platform::ProcessSpec cmd{.program = game.LaunchTarget,
                              .args = splitLaunchArgs(game.LaunchArgs),
                              .workDir = game.InstallLocation};
    return services.startProgram(cmd);
}

namespace {

void runMonitor(SharedState& state, std::int64_t pid, const PidSet& preLaunch, const Game& game,
                const RuntimeServices& services) {
    using Clock = std::chrono::steady_clock;
    const MonitorTimings& t = services.timings;
    std::this_thread::sleep_for(t.firstLookDelay);

    const auto deadline = Clock::now() + t.searchWindow;
    while (Clock::now() < deadline) {
        std::int64_t found = findRelatedProcess(services.snapshot(), pid, preLaunch, game);
        if (found > 0) {
            setRuntime(state, game.ID, "running", found, true);
            pid = found;
            break;
        }
        std::this_thread::sleep_for(t.searchInterval);
    }

    // The watcher may have found the game while the search was still looking.
    if (pid > 0 && runtimeFor(state, game.ID).State == "running") {
        for (;;) {
            std::this_thread::sleep_for(t.followInterval);
            std::int64_t found = findRelatedProcess(services.snapshot(), pid, preLaunch, game);
            if (found == 0) break;
            if (found != pid) {
                setRuntime(state, game.ID, "running", found, true);
                pid = found;
            }
        }
    }
    setRuntime(state, game.ID, "idle", 0, false);
}

}  // namespace

void startRuntimeMonitor(SharedState& state, std::int64_t pid, PidSet preLaunch, Game game,
                         RuntimeServices services) {
    setRuntime(state, game.ID, "launching", 0, false);
    std::thread([&state, pid, preLaunch = std::move(preLaunch), game = std::move(game),
                 services = std::move(services)] { runMonitor(state, pid, preLaunch, game, services); })
        .detach();
}

}  // namespace corvane
