// dirSize and chooseExecutable on generated trees, each against `du -sb` of the
// same tree in the same run (du started as a process, as a user would).
//   corvane_utils_bench [--benchmark_* flags]
// Trees are made under $CORVANE_BENCH_DIR (default: the system's temporary
// folder) and removed at the end; bench/utils_bench.sh prints the ratios.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "discovery/dir_size.h"
#include "discovery/executables.h"
#include "platform/crypto.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "support/path_text.h"
#include "support/text.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

std::string gRoot;
std::string gTree;  // 100,000 files
std::string gGame;  // 2,000 files

void makeFile(const std::string& path, std::uint64_t size) {
    platform::makeDirs(dirName(path, platform::kNativePathStyle));
    std::ofstream(platform::fsPath(path), std::ios::binary);
    fs::resize_file(platform::fsPath(path), size);
}

// 10 x 10 x 10 folders with 100 files each, sizes spread up to 64 KiB; a few
// folders have the names dirSize leaves out, which du counts anyway.
void makeTree(const std::string& root) {
    int n = 0;
    for (int a = 0; a < 10; ++a)
        for (int b = 0; b < 10; ++b)
            for (int c = 0; c < 10; ++c) {
                std::string leaf = platform::joinNative(root, "d" + std::to_string(a), "e" + std::to_string(b),
                                                        c == 9 && b == 9 ? "cache" : "f" + std::to_string(c));
                platform::makeDirs(leaf);
                for (int f = 0; f < 100; ++f, ++n)
                    makeFile(platform::joinNative(leaf, "file" + std::to_string(f) + ".bin"), (n * 7919) % 65536);
            }
}

// A game as stores install them: programs at the top and two levels down
// (real PE files, so every candidate's version resource is read), excluded
// helpers, a redistributable folder and deep content folders.
void makeGame(const std::string& root, const std::string& pe) {
    auto program = [&](const std::string& relative) {
        const std::string path = platform::joinNative(root, relative);
        platform::makeDirs(dirName(path, platform::kNativePathStyle));
        fs::copy_file(platform::fsPath(pe), platform::fsPath(path), fs::copy_options::overwrite_existing);
    };
    int files = 0;
    for (const char* p : {"StarVoyage.exe", "StarVoyage_BE.exe", "unins000.exe", "UnityCrashHandler64.exe",
                          "Binaries/Win64/StarVoyage-Win64-Shipping.exe", "Binaries/Win64/CrashReportClient.exe",
                          "Engine/Binaries/Win64/UnrealEditor.exe", "_CommonRedist/vcredist/vc_redist.x64.exe",
                          "Launcher/Launcher.exe", "Tools/ModKit.exe", "Tools/Bin/Packer.exe"}) {
        program(p);
        ++files;
    }
    for (int t = 0; t < 40; ++t, ++files) program("Plugins/Tool" + std::to_string(t) + "/Bin/tool.exe");
    for (int d = 0; files < 2000; ++d)
        for (int f = 0; f < 50 && files < 2000; ++f, ++files)
            makeFile(platform::joinNative(root, "Content", "Area" + std::to_string(d % 8), "Pack" + std::to_string(d),
                                          "asset" + std::to_string(f) + ".pak"),
                     4096 + f * 1024);
}

void runDu(benchmark::State& state, const std::vector<std::string>& args) {
    for (auto _ : state) {
        auto child = platform::spawnChild({.program = "du", .args = args, .quiet = true});
        if (!child || child->waitFor(std::chrono::minutes(5)) != 0) {
            state.SkipWithError("du failed");
            return;
        }
    }
}

void BM_dirSize(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(dirSize(gTree));
}
void BM_duTree(benchmark::State& state) { runDu(state, {"-sb", gTree}); }
void BM_chooseExecutable(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(chooseExecutable(gGame, "Star Voyage"));
}
void BM_duGame(benchmark::State& state) { runDu(state, {"-sb", gGame}); }
// What starting du costs before it looks at any file.
void BM_duStart(benchmark::State& state) { runDu(state, {"--version"}); }

BENCHMARK(BM_dirSize)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_duTree)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_chooseExecutable)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_duGame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_duStart)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace corvane

int main(int argc, char** argv) {
    using namespace corvane;
    benchmark::Initialize(&argc, argv);
    std::string base = platform::getEnv("CORVANE_BENCH_DIR");
    if (base.empty()) base = platform::pathText(fs::temp_directory_path());
    std::array<std::uint8_t, 6> suffix{};
    (void)platform::secureRandomBytes(suffix);
    gRoot = platform::joinNative(base, "corvane-utils-bench-" + hexLower(suffix));
    gTree = platform::joinNative(gRoot, "tree");
    gGame = platform::joinNative(gRoot, "Star Voyage");
    const auto exe = platform::executablePath();
    const std::string pe = platform::joinNative(exe ? dirName(*exe, platform::kNativePathStyle) : ".", "pe-fixtures",
                                                "versioned.exe");
    if (!platform::isFile(pe)) {
        std::fprintf(stderr, "missing %s (build the corvane_pe_fixtures target)\n", pe.c_str());
        return 1;
    }
    makeTree(gTree);
    makeGame(gGame, pe);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(platform::fsPath(gRoot), ec);
    return 0;
}
