#include "runtime/runtime.h"


#include "runtime/detection.h"

namespace corvane {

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

bool launchesByAddress(const Game& game) { return game.LaunchTarget.find("://") != std::string::npos; }

Result<std::int64_t> launchGame(const Game& game, const RuntimeServices& services) {
    if (game.LaunchTarget.empty()) return fail("No launch target was detected for this game.");
    if (launchesByAddress(game)) {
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

void runMonitor(std::stop_token stop, RuntimeTable& runtime, std::int64_t pid, const PidSet& preLaunch,
                const Game& game, const RuntimeServices& services) {
    using Clock = std::chrono::steady_clock;
    const MonitorTimings& t = services.timings;
    if (!sleepFor(stop, t.firstLookDelay)) return;

    const auto deadline = Clock::now() + t.searchWindow;
    while (Clock::now() < deadline) {
        std::int64_t found = findRelatedProcess(services.snapshot(), pid, preLaunch, game);
        if (found > 0) {
            runtime.set(game.ID, RunState::Running, found, true);
            pid = found;
            break;
        }
        if (!sleepFor(stop, t.searchInterval)) return;
    }

    // The watcher may have found the game while the search was still looking.
    if (pid > 0 && runtime.get(game.ID).State == RunState::Running) {
        for (;;) {
            if (!sleepFor(stop, t.followInterval)) return;
            std::int64_t found = findRelatedProcess(services.snapshot(), pid, preLaunch, game);
            if (found == 0) break;
            if (found != pid) {
                runtime.set(game.ID, RunState::Running, found, true);
                pid = found;
            }
        }
    }
    runtime.set(game.ID, RunState::Idle, 0, false);
}

}  // namespace

void startRuntimeMonitor(TaskGroup& tasks, RuntimeTable& runtime, std::int64_t pid, PidSet preLaunch, Game game,
                         RuntimeServices services) {
    runtime.set(game.ID, RunState::Launching, 0, false);
    // A stopped monitor leaves the state as it was: the process is ending.
    tasks.start([&runtime, pid, preLaunch = std::move(preLaunch), game = std::move(game),
                 services = std::move(services)](std::stop_token stop) {
        runMonitor(stop, runtime, pid, preLaunch, game, services);
    });
}

}  // namespace corvane
