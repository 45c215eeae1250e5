// The library scan over a generated Steam installation of N games, against a
// plain traversal that stats every file of the same three Steam libraries in
// the same run.
//   corvane_scan_bench GAMES [RUNS]      (bench/scan_bench.sh runs 500, 2,000 and 5,000)
// Prints one JSON object with the medians (milliseconds), the peak resident
// memory of each kind of scan, and what the rescan changed on disk.
//
// The world it builds under $CORVANE_BENCH_DIR (default: the system's
// temporary folder), removed at the end:
//   drive/Steam               the Steam installation, found as a drive folder;
//                             its libraryfolders.vdf lists the other two
//   drive/SteamLibrary        a second library, also a drive folder
//   extra/SteamLibrary        a third library, known only from the list
//   appdata/CorvaneLibrary    library.json, config.json, the artwork cache
// Games are dealt to the libraries in turn; each has an application manifest
// and a folder with four programs (real PE files), a data folder and a few
// more files. The installation's own games have pictures in Steam's library
// cache.
//
// The earlier library.json is what a scan of the same installation wrote
// before 10 % of the games were installed and 2 % were deleted, with the
// studio and banner that the web enrichment would have added since. So:
//   first scan: files the new games, keeps the deleted ones as not installed,
//               measures the new sizes, rewrites library.json;
//   rescan:     the same installation again, nothing changed.
// Between the two the bench gives the new games a studio, as the enrichment
// would have done during the first scan (this build has no web client yet), so
// that the rescan meets a complete library: it must send no title to the
// enrichment and must leave library.json untouched (same inode, time, bytes).
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "discovery/scan.h"
#include "discovery/steam.h"
#include "library/user_config.h"
#include "library/library_model.h"
#include "library/library_store.h"
#include "platform/crypto.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "platform/paths.h"
#include "support/json_text.h"
#include "support/path_text.h"
#include "support/text.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct World {
    std::string root, drive, appData;
    std::array<std::string, 3> libraries;  // Steam roots
    std::string programExe, plainExe;       // PE files copied into game folders
};

const char* const kWords[] = {"Star",   "Voyage", "Iron",   "Harbor", "Crimson", "Echo",  "Hollow", "Knight",
                              "Pixel",  "Frontier", "Silent", "Tide",  "Rogue",  "Ember", "Atlas",  "Garden",
                              "Neon",   "Drift",  "Shadow", "Quarry", "Lumen",   "Forge", "Orbit",  "Wild"};

std::string gameName(int i) {
    const int n = static_cast<int>(std::size(kWords));
    return std::string(kWords[(i * 7) % n]) + " " + kWords[(i / n + i * 3) % n] + " " + std::to_string(i);
}
std::string appID(int i) { return std::to_string(200000 + i * 10); }
const std::string& libraryOf(const World& w, int i) { return w.libraries[i % 3]; }
std::string gameFolder(const World& w, int i) {
    return platform::joinNative(libraryOf(w, i), "steamapps", "common", gameName(i));
}
std::string manifestPath(const World& w, int i) {
    return platform::joinNative(libraryOf(w, i), "steamapps", "appmanifest_" + appID(i) + ".acf");
}

void writeFile(const std::string& path, const std::string& content) {
    platform::makeDirs(dirName(path, platform::kNativePathStyle));
    std::ofstream(platform::fsPath(path), std::ios::binary) << content;
}
// A file of the given size without writing its bytes: the scan and the
// traversal only ever look at the sizes of data files.
void sizedFile(const std::string& path, std::uintmax_t size) {
    writeFile(path, "");
    fs::resize_file(platform::fsPath(path), size);
}
void copyFile(const std::string& from, const std::string& to) {
    platform::makeDirs(dirName(to, platform::kNativePathStyle));
    fs::copy_file(platform::fsPath(from), platform::fsPath(to), fs::copy_options::overwrite_existing);
}

// A manifest as Steam writes it, nested blocks and all. Every twentieth game
// has no size yet, so that the scan measures its folder.
std::string manifestText(int i) {
    const std::string id = appID(i);
    const std::string size = i % 20 == 0 ? "0" : std::to_string(5'000'000 + i * 1000);
    return "\"AppState\"\n{\n\t\"appid\"\t\t\"" + id + "\"\n\t\"universe\"\t\t\"1\"\n\t\"LauncherPath\"\t\t\"/usr/bin/steam\"\n"
           "\t\"name\"\t\t\"" + gameName(i) + "\"\n\t\"StateFlags\"\t\t\"4\"\n\t\"installdir\"\t\t\"" + gameName(i) +
           "\"\n\t\"LastUpdated\"\t\t\"1700000000\"\n\t\"SizeOnDisk\"\t\t\"" + size +
           "\"\n\t\"buildid\"\t\t\"1234567\"\n\t\"LastOwner\"\t\t\"76561190000000000\"\n\t\"AutoUpdateBehavior\"\t\t\"0\"\n"
           "\t\"InstalledDepots\"\n\t{\n\t\t\"" + std::to_string(200001 + i * 10) +
           "\"\n\t\t{\n\t\t\t\"manifest\"\t\t\"4242424242424242424\"\n\t\t\t\"size\"\t\t\"" + size +
           "\"\n\t\t}\n\t}\n\t\"UserConfig\"\n\t{\n\t\t\"language\"\t\t\"english\"\n\t}\n}\n";
}

void makeGame(const World& w, int i, bool withLocalBanner) {
    const std::string folder = gameFolder(w, i);
    const std::string name = gameName(i);
    copyFile(w.programExe, platform::joinNative(folder, name + ".exe"));
    copyFile(w.plainExe, platform::joinNative(folder, "UnityCrashHandler64.exe"));
    copyFile(w.plainExe, platform::joinNative(folder, "unins000.exe"));
    copyFile(w.plainExe, platform::joinNative(folder, "Launcher", "Launcher.exe"));
    const std::string data = platform::joinNative(folder, name + "_Data");
    sizedFile(platform::joinNative(data, "globalgamemanagers"), 4096 + i % 512);
    sizedFile(platform::joinNative(data, "level0"), 16384);
    sizedFile(platform::joinNative(data, "resources.assets"), 65536 + i);
    sizedFile(platform::joinNative(data, "sharedassets0.assets"), 32768);
    writeFile(platform::joinNative(folder, "readme.txt"), "Thanks for playing " + name + ".\n");
    writeFile(platform::joinNative(folder, "settings.ini"), "[video]\nwidth=1920\nheight=1080\n");
    if (withLocalBanner) writeFile(platform::joinNative(folder, "header.jpg"), "\xFF\xD8\xFF\xE0 jpg");
    if (&libraryOf(w, i) == &w.libraries[0]) {
        const std::string cache = platform::joinNative(w.libraries[0], "appcache", "librarycache");
        writeFile(platform::joinNative(cache, appID(i) + "_library_hero.jpg"), "\xFF\xD8\xFF\xE0 hero");
        writeFile(platform::joinNative(cache, appID(i) + "_logo.png"), "\x89PNG logo");
    }
    writeFile(manifestPath(w, i), manifestText(i));
}

void removeGame(const World& w, int i) {
    std::error_code ec;
    fs::remove_all(platform::fsPath(gameFolder(w, i)), ec);
    fs::remove(platform::fsPath(manifestPath(w, i)), ec);
}

void writeLibraryList(const World& w) {
    std::string text = "\"libraryfolders\"\n{\n";
    for (std::size_t k = 0; k < w.libraries.size(); ++k)
        text += "\t\"" + std::to_string(k) + "\"\n\t{\n\t\t\"path\"\t\t\"" + w.libraries[k] +
                "\"\n\t\t\"label\"\t\t\"\"\n\t\t\"contentid\"\t\t\"1\"\n\t\t\"totalsize\"\t\t\"0\"\n\t\t\"apps\"\n\t\t{\n"
                "\t\t}\n\t}\n";
    writeFile(platform::joinNative(w.libraries[0], "steamapps", "libraryfolders.vdf"), text + "}\n");
}

// The baseline: every entry below the three Steam roots, each stat()ed once,
// as du does. Plain POSIX, no sorting, no allocation beyond the path.
std::uint64_t statTree(int dirFd, std::uint64_t& bytes) {
    DIR* dir = fdopendir(dirFd);
    if (!dir) {
        close(dirFd);
        return 0;
    }
    std::uint64_t entries = 0;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.' && (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0))) continue;
        struct stat st;
        if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        ++entries;
        bytes += static_cast<std::uint64_t>(st.st_size);
        if (S_ISDIR(st.st_mode)) {
            int sub = openat(dirfd(dir), e->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (sub >= 0) entries += statTree(sub, bytes);
        }
    }
    closedir(dir);
    return entries;
}

std::uint64_t traverse(const World& w) {
    std::uint64_t entries = 0, bytes = 0;
    for (const auto& lib : w.libraries) {
        int fd = open(lib.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) entries += statTree(fd, bytes);
    }
    return entries;
}

// Peak resident memory since the last reset, in KiB. Writing 5 to
// clear_refs starts a new peak from the current size (Linux 4.0 and later).
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }
long statusKiB(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(key)) return std::stol(line.substr(std::strlen(key) + 1));
    return -1;
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct FileStamp {
    ino_t inode = 0;
    timespec mtime{};
    std::string bytes;
    bool operator==(const FileStamp& o) const {
        return inode == o.inode && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
               bytes == o.bytes;
    }
};
FileStamp stampOf(const std::string& path) {
    FileStamp s;
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        s.inode = st.st_ino;
        s.mtime = st.st_mtim;
    }
    s.bytes = platform::readFile(path).value_or("");
    return s;
}

// The scan as the launcher runs it, with the drive list and the Steam
// installation folders pointed at the world instead of this computer.
ScanServices servicesFor(const World& w) {
    ScanServices s = defaultScanServices();
    s.drives = [drive = w.drive] { return std::vector<std::string>{drive}; };
    s.steam = [](const std::vector<std::string>& drives, const SourceMessage& message) {
        return discoverSteamIn(steamRoots({}, drives), message);
    };
    s.steamAccounts = [](const std::vector<std::string>& drives) {
        SteamUserState state;
        for (const auto& root : steamRoots({}, drives)) readSteamUserState(root, state);
        return state;
    };
    s.epic = nullptr;  // this computer's ProgramData is not the world's
    return s;
}

// The bench's data folder and its stores, made once the world is known.
struct Stores {
    explicit Stores(const std::string& dataDir)
        : settings(platform::joinNative(dataDir, "config.json")),
          library(platform::joinNative(dataDir, "library.json"), settings) {}
    SettingsStore settings;
    LibraryModel library;
    ScanProgress progress;
};
std::unique_ptr<Stores> stores;
std::string cachePath() { return stores->library.path(); }

struct ScanRun {
    double ms = 0;
    long peakKiB = 0;
};

// runScan as the scan request starts it, timed, with its memory peak.
ScanRun timedScan(const ScanServices& services) {
    ScanRun run;
    stores->progress.set(ScanState{.Scanning = true});
    // Heap pages freed earlier are given back first, so the peak is this scan's.
    malloc_trim(0);
    resetPeak();
    const auto start = Clock::now();
    runScan(ScanTarget{stores->settings, stores->library, stores->progress}, services);
    run.ms = msSince(start);
    run.peakKiB = statusKiB("VmHWM:");
    return run;
}

// Stands in for the web enrichment: every game gets a studio, and those with
// no picture a banner in the artwork cache.
void completeLibrary(const World& w) {
    std::vector<Game> games = decodeGameCache(platform::readFile(cachePath()).value_or("[]"));
    const std::string artwork = platform::joinNative(w.appData, "CorvaneLibrary", "artwork");
    for (auto& g : games) {
        if (g.Developer.empty()) g.Developer = "Studio " + std::to_string(g.Name.size());
        if (g.BannerPath.empty()) {
            g.BannerPath = platform::joinNative(artwork, g.StoreAppID + "_banner.jpg");
            writeFile(g.BannerPath, "\xFF\xD8\xFF\xE0 banner");
        }
    }
    (void)stores->library.replace(std::move(games));
}

int countLines(const std::string& text, const std::string& needle) {
    int n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

}  // namespace
}  // namespace corvane

int main(int argc, char** argv) {
    using namespace corvane;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s GAMES [RUNS]\n", argv[0]);
        return 2;
    }
    const int games = std::atoi(argv[1]);
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const int newEvery = 10;  // every tenth game is installed after the earlier scan
    const int deleted = std::max(1, games / 50);

    std::string base = platform::getEnv("CORVANE_BENCH_DIR");
    if (base.empty()) base = platform::pathText(fs::temp_directory_path());
    std::array<std::uint8_t, 6> suffix{};
    (void)platform::secureRandomBytes(suffix);
    World w;
    w.root = platform::joinNative(base, "corvane-scan-bench-" + hexLower(suffix));
    w.drive = platform::joinNative(w.root, "drive");
    w.appData = platform::joinNative(w.root, "appdata");
    w.libraries = {platform::joinNative(w.drive, "Steam"), platform::joinNative(w.drive, "SteamLibrary"),
                   platform::joinNative(w.root, "extra", "SteamLibrary")};
    const auto exe = platform::executablePath();
    const std::string fixtures =
        platform::joinNative(exe ? dirName(*exe, platform::kNativePathStyle) : ".", "pe-fixtures");
    w.programExe = platform::joinNative(fixtures, "versioned.exe");
    w.plainExe = platform::joinNative(fixtures, "plain.exe");
    if (!platform::isFile(w.programExe) || !platform::isFile(w.plainExe)) {
        std::fprintf(stderr, "missing %s (build the corvane_pe_fixtures target)\n", fixtures.c_str());
        return 1;
    }
    const std::string dataDir = platform::joinNative(w.appData, "CorvaneLibrary");
    platform::makeDirs(dataDir);
    stores = std::make_unique<Stores>(dataDir);
    for (const auto& lib : w.libraries) platform::makeDirs(platform::joinNative(lib, "steamapps", "common"));
    writeLibraryList(w);
    (void)stores->settings.update([](UserConfig& c) { c.Consent = true; });
    const ScanServices services = servicesFor(w);

    // The earlier scan: the games of then, the deleted ones among them.
    for (int i = 0; i < games + deleted; ++i)
        if (i >= games || i % newEvery != newEvery - 1) makeGame(w, i, false);
    timedScan(services);
    completeLibrary(w);
    // Kept on disk, not in memory: the bench holds no library of its own
    // while a scan's peak is measured.
    const std::string earlierPath = cachePath() + ".earlier";
    copyFile(cachePath(), earlierPath);
    for (int i = games; i < games + deleted; ++i) removeGame(w, i);
    for (int i = newEvery - 1; i < games; i += newEvery) makeGame(w, i, true);

    std::vector<double> walkMs, firstMs, rescanMs;
    long firstPeak = 0, rescanPeak = 0;
    std::uint64_t entries = traverse(w);  // warms the cache like the scans before it
    auto timedWalk = [&] {
        const auto start = Clock::now();
        entries = traverse(w);
        walkMs.push_back(msSince(start));
    };

    for (int r = 0; r < runs; ++r) {
        copyFile(earlierPath, cachePath());
        timedWalk();
        ScanRun run = timedScan(services);
        firstMs.push_back(run.ms);
        firstPeak = std::max(firstPeak, run.peakKiB);
    }
    std::string firstLibrary = platform::readFile(cachePath()).value_or("");
    const bool firstRewrote = firstLibrary != platform::readFile(earlierPath).value_or("");
    std::size_t entryCount = 0;
    int notInstalled = 0;
    for (const auto& g : decodeGameCache(firstLibrary)) {
        ++entryCount;
        notInstalled += g.Installed ? 0 : 1;
    }
    // Nothing of the bench's own stays behind to count towards the rescan's peak.
    std::string().swap(firstLibrary);
    completeLibrary(w);

    bool untouched = true;
    for (int r = 0; r < runs; ++r) {
        const FileStamp before = stampOf(cachePath());
        timedWalk();
        ScanRun run = timedScan(services);
        rescanMs.push_back(run.ms);
        rescanPeak = std::max(rescanPeak, run.peakKiB);
        untouched = untouched && stampOf(cachePath()) == before;
    }
    // CORVANE_BENCH_MORE_RESCANS=N: N more rescans, untimed, so that a
    // profiler of the whole process sees mostly the rescan.
    for (int r = std::atoi(platform::getEnv("CORVANE_BENCH_MORE_RESCANS").c_str()); r > 0; --r) timedScan(services);
    // Once more, untimed, listening to the per-title texts: a title that goes
    // to the studio and artwork step is one that the web enrichment would ask for.
    const FileStamp before = stampOf(cachePath());
    std::string details;
    discoverGames(stores->library, false, false, [&](const ScanReport& r) { details += r.detail + "\n"; }, services);
    const int rescanEnriched = countLines(details, "Verifying studio and fetching banner artwork");
    untouched = untouched && stampOf(cachePath()) == before;

    // What one save of the whole library costs the scan (encoding, reading
    // the file back, comparing): saves and page updates are spaced in time,
    // so this bounds their share of a long scan.
    const std::vector<Game> library = decodeGameCache(platform::readFile(cachePath()).value_or("[]"));
    LibraryStore file(cachePath());
    std::vector<double> saveMs;
    for (int r = 0; r < runs; ++r) {
        const auto start = Clock::now();
        (void)file.save(library);
        saveMs.push_back(msSince(start));
    }

    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    Json out = Json::object();
    out["games"] = games;
    out["runs"] = runs;
    out["library_entries"] = entryCount;
    out["not_installed_entries"] = notInstalled;
    out["traversal_entries"] = entries;
    out["traversal_ms"] = median(walkMs);
    out["first_scan_ms"] = median(firstMs);
    out["rescan_ms"] = median(rescanMs);
    out["library_save_ms"] = median(saveMs);
    out["first_scan_peak_kib"] = firstPeak;
    out["rescan_peak_kib"] = rescanPeak;
    out["process_maxrss_kib"] = usage.ru_maxrss;
    out["first_scan_rewrote_library"] = firstRewrote;
    out["rescan_left_library_untouched"] = untouched;
    out["rescan_titles_enriched"] = rescanEnriched;
    std::printf("%s\n", out.dump().c_str());

    std::error_code ec;
    fs::remove_all(platform::fsPath(w.root), ec);
    return untouched && rescanEnriched == 0 ? 0 : 3;
}
