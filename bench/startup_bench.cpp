// The library's share of start-up at the sizes users have: reading
// library.json, the checks of each entry's folder and pictures, and the first
// encoding of the page's views. Entries are made as a scan writes them, each
// with an install folder and a banner on disk.
#include <benchmark/benchmark.h>

#include <array>
#include <filesystem>

#include "library/game_list.h"
#include "library/library_model.h"
#include "library/library_store.h"
#include "library/views.h"
#include "platform/crypto.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "support/text.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

std::string gRoot;

std::string libraryOf(int entries) {
    const std::string path = platform::joinNative(gRoot, "library-" + std::to_string(entries) + ".json");
    if (platform::isFile(path)) return path;
    std::vector<Game> games;
    for (int i = 0; i < entries; ++i) {
        const std::string folder = platform::joinNative(gRoot, "games", "game-" + std::to_string(i));
        platform::makeDirs(folder);
        const std::string banner = platform::joinNative(folder, "banner.jpg");
        (void)platform::writeFileAtomic(banner, "jpg");
        Game g{.ID = "steam:" + std::to_string(100000 + i), .Name = "Benchmark Game " + std::to_string(i),
               .Publisher = "Bench Publisher", .Developer = "Bench Studio",
               .StoreAppID = std::to_string(100000 + i), .Manufacturer = "Bench", .InstallLocation = folder,
               .LaunchTarget = "steam://rungameid/" + std::to_string(100000 + i), .SizeBytes = 1000000 + i,
               .BannerPath = banner, .Executable = platform::joinNative(folder, "game.exe"), .Source = "Steam",
               .Owned = true, .Installed = true};
        g.CorvaneGameID = ensureCorvaneGameID(g);
        games.push_back(std::move(g));
    }
    (void)platform::writeFileAtomic(path, encodeGameCache(games));
    return path;
}

void BM_decodeLibrary(benchmark::State& state) {
    const auto text = platform::readFile(libraryOf(static_cast<int>(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(decodeGameCache(*text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text->size()));
}

// Read, decode and the load repairs, as the launcher's start-up does.
void BM_loadLibrary(benchmark::State& state) {
    const LibraryStore store(libraryOf(static_cast<int>(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(store.load());
}

// Publishing the loaded entries for the page with the picture checks.
void BM_publishList(benchmark::State& state) {
    const std::vector<Game> games = LibraryStore(libraryOf(static_cast<int>(state.range(0)))).load();
    for (auto _ : state) benchmark::DoNotOptimize(listOf(games));
}

// Reading the library into the model and its visible list, unchecked, as
// start-up does; then the checks start-up runs after.
const SettingsStore& noSettings() {
    static const SettingsStore settings("/nonexistent/corvane-bench/config.json");
    return settings;
}
void BM_loadUnchecked(benchmark::State& state) {
    LibraryModel library(libraryOf(static_cast<int>(state.range(0))), noSettings());
    for (auto _ : state) library.loadStored();
}
void BM_checkFiles(benchmark::State& state) {
    LibraryModel library(libraryOf(static_cast<int>(state.range(0))), noSettings());
    library.loadStored();
    for (auto _ : state) library.checkFiles();
}

// The games array of the first bootstrap reply, written as the reply writes
// it: view by view into one buffer.
void BM_encodeViews(benchmark::State& state) {
    const GameListCopy list = listOf(LibraryStore(libraryOf(static_cast<int>(state.range(0)))).load());
    const UserConfig cfg;
    for (auto _ : state) {
        std::string out = "[";
        forEachGameView(*list, cfg, {}, [&](const GameView& view) {
            appendCompact(out, view);
            out += ',';
        });
        benchmark::DoNotOptimize(out);
    }
}

BENCHMARK(BM_decodeLibrary)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_loadLibrary)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_publishList)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_loadUnchecked)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_checkFiles)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_encodeViews)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace corvane

int main(int argc, char** argv) {
    using namespace corvane;
    benchmark::Initialize(&argc, argv);
    std::string base = platform::getEnv("CORVANE_BENCH_DIR");
    if (base.empty()) base = platform::pathText(std::filesystem::temp_directory_path());
    std::array<std::uint8_t, 6> suffix{};
    (void)platform::secureRandomBytes(suffix);
    gRoot = platform::joinNative(base, "corvane-startup-bench-" + hexLower(suffix));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(platform::fsPath(gRoot), ec);
    return 0;
}
