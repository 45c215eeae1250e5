/*
 * Starts a game, either by handing an address to the system or by running a program, then follows
 * that launch by polling process snapshots. The pid from the start, 0 for an address, and the set
 * of processes that matched before it both feed the monitor's search. That set has to be captured
 * before the start, or the new process would count as an old one. Findings go to the RuntimeTable,
 * which the watcher's passes update as well.
 */
#include "runtime/runtime.h"


#include "runtime/detection.h"

namespace corvane {

// A quote only flips a flag, so it may open in mid-word: a"b c"d gives the single argument ab cd.
// An empty pair "" yields an empty argument, and an unclosed quote takes in the rest of the line.
// Backslashes are ordinary characters and do not escape a quote.
std::vector<std::string> splitLaunchArgs(std::string_view launchArgs) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    std::vector<std::string> args;
    std::size_t i = 0;
    while (i < launchArgs.size()) {
        while (i < launchArgs.size() && blank(launchArgs[i])) ++i;
        if (i == launchArgs.size()) break;
        std::string arg;
        bool quoted = false;
        for (; i < launchArgs.size() && (quoted || !blank(launchArgs[i])); ++i) {
            if (launchArgs[i] == '"') quoted = !quoted;
            else arg += launchArgs[i];
        }
        args.push_back(std::move(arg));
    }
    return args;
}

bool launchesByAddress(const Game& game) {
    const std::string_view target = game.LaunchTarget;
    if (target.find("://") != std::string_view::npos) return true;
    // "lutris:rungameid/3": a scheme of two letters at least, so that a drive
    // ("C:\Games") never counts, and no path after it.
    const std::size_t colon = target.find(':');
    if (colon == std::string_view::npos || colon < 2) return false;
    auto schemeChar = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
               c == '.';
    };
    const char first = target[0];
    if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z'))) return false;
    for (char c : target.substr(0, colon))
        if (!schemeChar(c)) return false;
    const std::string_view rest = target.substr(colon + 1);
    return !rest.empty() && rest[0] != '\\' && rest[0] != '/';
}

Result<std::int64_t> launchGame(const Game& game, const RuntimeServices& services) {
    if (game.LaunchTarget.empty()) return fail("No launch target was detected for this game.");
    if (launchesByAddress(game)) {
        auto opened = services.openExternal(game.LaunchTarget);
        if (!opened) return std::unexpected(opened.error());
        // The handler starts the game, so no pid is known; the monitor then has to find a process
        // by the game's matching rule alone.
        return 0;
    }
    platform::ProcessSpec cmd{.program = game.LaunchTarget,
                              .args = splitLaunchArgs(game.LaunchArgs),
                              .workDir = game.WorkDir.empty() ? game.InstallLocation : game.WorkDir};
    return services.startProgram(cmd);
}

namespace {

void runMonitor(std::stop_token stop, RuntimeTable& runtime, std::int64_t pid, const PidSet& preLaunch,
                const Game& game, const RuntimeServices& services) {
    using Clock = std::chrono::steady_clock;
    const MonitorTimings& t = services.timings;
    if (!sleepFor(stop, t.firstLookDelay)) return;

    // With the default timings this gives about 50 looks, one every 700 ms for 35 s.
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
            // Passing the current pid keeps following it while it lives; once it is gone, a new
            // matching process takes over, as when a starter hands on to the real game.
            std::int64_t found = findRelatedProcess(services.snapshot(), pid, preLaunch, game);
            if (found == 0) break;
            if (found != pid) {
                runtime.set(game.ID, RunState::Running, found, true);
                pid = found;
            }
        }
    }
    // Idle erases the entry, which lets beginLaunch start the game again.
    runtime.set(game.ID, RunState::Idle, 0, false);
}

}  // namespace

void startRuntimeMonitor(TaskGroup& tasks, RuntimeTable& runtime, std::int64_t pid, PidSet preLaunch, Game game,
                         RuntimeServices services) {
    // Set on the calling thread before the task exists, so a launch made inside beginLaunch
    // already shows as taken when its lock is released. The task holds runtime by reference, so
    // the table must outlive it.
    runtime.set(game.ID, RunState::Launching, 0, false);
    // A stopped monitor leaves the state as it was: the process is ending.
    tasks.start([&runtime, pid, preLaunch = std::move(preLaunch), game = std::move(game),
                 services = std::move(services)](std::stop_token stop) {
        runMonitor(stop, runtime, pid, preLaunch, game, services);
    });
}

}  // namespace corvane
