// One pass of the runtime watcher: the machine's process list on its own, and
// the matching of installed games against a process list of a given size.
//   corvane_runtime_bench [--benchmark_* flags]
// bench/runtime_bench.sh runs it and prints the figures.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "library/library_model.h"
#include "library/library_store.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "platform/processes.h"
#include "rules/game_id.h"
#include "runtime/detection.h"
#include "runtime/play_time.h"

namespace corvane {
namespace {

// Games spread over a few drives and libraries, each with its own folder and
// executable; processes of the system, of other programs, and of some of the
// games (one in ten runs, helpers beside some of them).
std::vector<Game> makeGames(int n) {
    std::vector<Game> games;
    games.reserve(n);
    for (int i = 0; i < n; ++i) {
        const std::string folder = std::string(1, static_cast<char>('C' + i % 4)) + ":\\Games\\Library " +
                                   std::to_string(i % 7) + "\\Game Title " + std::to_string(i);
        games.push_back(Game{.ID = "drive:" + std::to_string(i), .Name = "Game Title " + std::to_string(i),
                             .InstallLocation = folder, .Executable = folder + "\\bin\\Game" + std::to_string(i) + ".exe",
                             .Installed = true});
        games.back().CorvaneGameID = ensureCorvaneGameID(games.back());
    }
    return games;
}

std::vector<platform::ProcessInfo> makeProcesses(int n, int games) {
    std::vector<platform::ProcessInfo> procs;
    procs.reserve(n);
    for (int i = 0; i < n; ++i) {
        const std::int64_t pid = 4 + 4 * i;
        if (i % 5 == 0 && games > 0) {
            const int g = (i * 7) % games;
            const std::string folder = std::string(1, static_cast<char>('C' + g % 4)) + ":\\Games\\Library " +
                                       std::to_string(g % 7) + "\\Game Title " + std::to_string(g);
            const std::string name = i % 10 == 0 ? "CrashReporter.exe" : "Game" + std::to_string(g) + ".exe";
            procs.push_back({pid, name, folder + "\\bin\\" + name});
        } else if (i % 3 == 0) {
            procs.push_back({pid, "svchost.exe", ""});  // a protected system process: no path
        } else {
            const std::string name = "tool" + std::to_string(i) + ".exe";
            procs.push_back({pid, name, "C:\\Program Files\\Vendor " + std::to_string(i % 40) + "\\" + name});
        }
    }
    return procs;
}

void BM_processSnapshot(benchmark::State& state) {
    std::size_t count = 0;
    for (auto _ : state) {
        auto snap = platform::processSnapshot();
        count = snap.size();
        benchmark::DoNotOptimize(snap);
    }
    state.counters["processes"] = static_cast<double>(count);
}
BENCHMARK(BM_processSnapshot)->Unit(benchmark::kMillisecond);

// games, processes
// The games of state.range(0) and a process list of state.range(1), as one
// watcher pass sees them.
struct WatcherPass {
    explicit WatcherPass(const benchmark::State& state)
        : games(static_cast<int>(state.range(0))),
          processes(static_cast<int>(state.range(1))),
          listed(*listOf(makeGames(games))),
          snapshot(makeProcesses(processes, games)) {
        services.snapshot = [this] { return snapshot; };
    }
    int games, processes;
    RuntimeTable runtime;
    std::vector<ListedGame> listed;
    std::vector<platform::ProcessInfo> snapshot;
    RuntimeServices services;
};

void BM_watcherMatching(benchmark::State& state) {
    WatcherPass w(state);
    for (auto _ : state) syncDetectedRuntime(w.runtime, w.listed, w.services);
    state.counters["running"] = static_cast<double>(w.runtime.snapshot().size());
    state.SetComplexityN(w.games + w.processes);
}
BENCHMARK(BM_watcherMatching)
    ->Args({500, 125})
    ->Args({2000, 500})
    ->Args({8000, 2000})
    ->Args({2000, 2000})
    ->Args({8000, 500})
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// The same pass with play time: the playing games handed to the tracker (one
// process in ten is a game's own, so 2,000 x 500 has 50 sessions running).
void BM_watcherWithPlayTime(benchmark::State& state) {
    WatcherPass w(state);
    PlayTracker tracker;
    std::vector<PlayingNow> playing;
    std::int64_t now = 1'700'000'000;
    for (auto _ : state) {
        playing.clear();
        syncDetectedRuntime(w.runtime, w.listed, w.services, &playing);
        benchmark::DoNotOptimize(tracker.pass(now += 3, playing));
    }
    state.counters["sessions"] = static_cast<double>(tracker.running());
}
BENCHMARK(BM_watcherWithPlayTime)->Args({500, 125})->Args({2000, 500})->Args({8000, 2000})->Unit(benchmark::kMillisecond);

// Writing one ended session in a library of this many entries: the journal
// line (on disk before it returns) and the entry's change, which saves
// library.json whole.
void BM_recordSession(benchmark::State& state) {
    const int entries = static_cast<int>(state.range(0));
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "corvane-play-bench";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string folder = dir.string();
    const std::vector<Game> games = makeGames(entries);
    if (!LibraryStore(platform::joinNative(folder, "library.json")).save(games)) state.SkipWithError("no library");
    SettingsStore settings(platform::joinNative(folder, "config.json"));
    LibraryModel library(platform::joinNative(folder, "library.json"), settings);
    library.loadStored();
    std::int64_t now = 1'700'000'000;
    PlayTime play(library, platform::joinNative(folder, "play_sessions.jsonl"), {}, [&now] { return now; });
    const std::vector<PlayingNow> one{{games[entries / 2].CorvaneGameID, 42}};
    for (auto _ : state) {
        state.PauseTiming();
        for (int pass = 0; pass < 5; ++pass, now += 3) play.pass(one);
        state.ResumeTiming();
        play.pass({});  // ends the session: journal line and library save
        now += 3;
    }
    state.counters["sessions"] = static_cast<double>(play.journal().read().size());
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_recordSession)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvane

BENCHMARK_MAIN();
