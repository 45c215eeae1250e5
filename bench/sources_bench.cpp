// The scan phases that read launchers' account files and walk the drives,
// each against a plain traversal of the same files in the same run:
//   owned    500 owned-not-installed titles in an account's localconfig.vdf
//            and library cache, read and filed by the scan's owned-title phase
//            (against reading every file of the account folder whole);
//   epic     200 Epic Games manifests and their game folders (against
//            reading every manifest whole and listing every game folder);
//   launchers a home with 10 Wine prefixes holding 2,000 installed-program
//            records, a Heroic library of 1,000 Epic titles and a Lutris
//            library of 1,000 games, read by the launcher sources and their
//            titles filed by the scan (against reading every file of the
//            launchers and listing every game folder);
//   launcher-files  the same sources without the scan's per-title step;
//   legacy   the legacy walk over a generated tree of FOLDERS folders, seven
//            levels deep, with a few older titles in it (against a readdir
//            walk of the same tree).
//   stores   a Windows in a Wine prefix's layout with 500 GOG install records
//            in its registry text and 500 Amazon Games rows in its database,
//            each game's folder and program on drive C: (Amazon's with
//            fuel.json), read through discoverWindowsStores with the Wine
//            registry reader (against a bare read of the same: the registry
//            text parsed, the GOG keys' values taken, the rows selected with
//            sqlite, nothing else).
//   corvane_sources_bench PHASE [RUNS] [FOLDERS]
// One phase per process, so that its memory peak is its own. Prints one JSON
// object: medians in milliseconds, entries of the traversal, candidates found,
// peak resident memory of the phase in KiB.
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "discovery/drive_folders.h"
#include "discovery/launcher_records.h"
#include "discovery/launcher_sources.h"
#include "discovery/registry_reader.h"
#include "discovery/scan.h"
#include "discovery/steam_account.h"
#include "discovery/store_system.h"
#include "discovery/wine_paths.h"
#include "library/library_model.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "support/json_text.h"
#include "support/path_text.h"
#include "support/text.h"
#include "support/wine_registry.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using platform::joinNative;

void writeFile(const std::string& path, const std::string& content) {
    platform::makeDirs(dirName(path, platform::kNativePathStyle));
    std::ofstream(platform::fsPath(path), std::ios::binary) << content;
}

void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }
long statusKiB(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(key)) return std::stol(line.substr(std::strlen(key) + 1));
    return -1;
}
double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The baseline: every entry listed with readdir, every file read whole when
// asked (the phases read files), folders entered by d_type, links never.
struct Walked {
    std::uint64_t entries = 0, bytes = 0;
};
void walk(const std::string& folder, bool readFiles, Walked& w) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    while (dirent* e = readdir(dir)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        ++w.entries;
        const std::string path = folder + "/" + e->d_name;
        if (e->d_type == DT_DIR) {
            walk(path, readFiles, w);
        } else if (readFiles && e->d_type == DT_REG) {
            int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            char buf[65536];
            ssize_t n;
            while ((n = read(fd, buf, sizeof buf)) > 0) w.bytes += static_cast<std::uint64_t>(n);
            close(fd);
        }
    }
    closedir(dir);
}

struct Timed {
    double ms;
    long peakKiB;
    std::size_t found;
};
template <class F>
Timed timed(F&& f) {
    malloc_trim(0);
    resetPeak();
    const auto start = Clock::now();
    const std::size_t found = f();
    return {msSince(start), statusKiB("VmHWM:"), found};
}

// Steam root with one account: 500 titles in localconfig.vdf (with play
// times and the usual per-app noise), a library cache file naming each.
std::string makeOwnedWorld(const std::string& root) {
    const std::string steam = joinNative(root, "Steam");
    platform::makeDirs(joinNative(steam, "steamapps"));
    const std::string config = joinNative(steam, "userdata", "12345678", "config");
    std::string apps;
    for (int i = 0; i < 500; ++i) {
        const std::string id = std::to_string(300000 + i * 10);
        apps += "\t\t\t\t\t\"" + id + "\"\n\t\t\t\t\t{\n\t\t\t\t\t\t\"LastPlayed\"\t\t\"" + std::to_string(1700000000 + i) +
                "\"\n\t\t\t\t\t\t\"playtime\"\t\t\"" + std::to_string(i * 3) +
                "\"\n\t\t\t\t\t\t\"cloud\"\n\t\t\t\t\t\t{\n\t\t\t\t\t\t\t\"last_sync_state\"\t\t\"synchronized\"\n"
                "\t\t\t\t\t\t}\n\t\t\t\t\t}\n";
        writeFile(joinNative(config, "librarycache", id + ".json"),
                  R"([["achievements",{"version":2,"data":{"vecHighlight":[],"nTotal":0}}],["details",{"data":{"strDisplayName":"Owned Title )" +
                      std::to_string(i) + R"(","rt_last_time_played":)" + std::to_string(1690000000 + i) + "}}]]");
    }
    writeFile(joinNative(config, "localconfig.vdf"),
              "\"UserLocalConfigStore\"\n{\n\t\"Software\"\n\t{\n\t\t\"Valve\"\n\t\t{\n\t\t\t\"Steam\"\n\t\t\t{\n"
              "\t\t\t\t\"apps\"\n\t\t\t\t{\n" + apps + "\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n");
    return steam;
}

std::string makeEpicWorld(const std::string& root, std::string& games) {
    const std::string manifests = epicManifestFolder(joinNative(root, "ProgramData"));
    games = joinNative(root, "EpicGames");
    for (int i = 0; i < 200; ++i) {
        const std::string name = "Epic Game " + std::to_string(i);
        const std::string folder = joinNative(games, name);
        writeFile(joinNative(folder, "Binaries", "Win64", "Game" + std::to_string(i) + ".exe"), "MZ");
        writeFile(joinNative(folder, "Content", "Paks", "pak0.pak"), "pak");
        writeFile(joinNative(manifests, std::string(32 - std::to_string(i).size(), 'A') + std::to_string(i) + ".item"),
                  R"({"FormatVersion": 0, "bIsIncompleteInstall": false, "LaunchCommand": "", "LaunchExecutable": "Binaries/Win64/Game)" +
                      std::to_string(i) + R"(.exe", "AppName": "App)" + std::to_string(i) +
                      R"(", "CatalogNamespace": "ns", "CatalogItemId": "item", "DisplayName": ")" + name +
                      R"(", "InstallLocation": ")" + folder + R"(", "InstallSize": 123456789, "AppCategories": ["public", "games"], "BaseURLs": ["http://example.invalid/a", "http://example.invalid/b"]})");
    }
    return manifests;
}

// A home-folder-like tree: fan-out 8 at each level down to level 6, until
// `folders` folders exist, with a file in most folders and a few older titles
// (each with its executable) at different depths.
std::size_t makeLegacyWorld(const std::string& drive, std::size_t folders) {
    std::size_t made = 0;
    std::vector<std::string> level{drive};
    for (int depth = 0; depth <= 6 && made < folders; ++depth) {
        std::vector<std::string> next;
        for (const auto& parent : level) {
            for (int k = 0; k < 8 && made < folders; ++k, ++made) {
                const std::string folder = joinNative(parent, "folder" + std::to_string(k) + "_" + std::to_string(made % 97));
                fs::create_directory(platform::fsPath(folder));
                if (made % 3 == 0) writeFile(joinNative(folder, "notes.txt"), "x");
                next.push_back(folder);
            }
            if (made >= folders) break;
        }
        level = std::move(next);
    }
    const char* titles[] = {"Transformers Devastation", "Transformers War for Cybertron", "Transformers The Game"};
    for (int t = 0; t < 3; ++t) {
        const std::string& parent = level[static_cast<std::size_t>(t) * level.size() / 3];
        writeFile(joinNative(parent, titles[t], "Binaries", "Game.exe"), "MZ");
    }
    return made;
}

// The launchers' home: ~/.wine and nine more prefixes named by Lutris games,
// 200 Uninstall records each (every record's folder with its executable);
// Heroic's Epic list and Lutris's database with 1,000 titles each.
std::string makeLaunchersWorld(const std::string& root, std::vector<std::string>& walkRoots) {
    const std::string home = joinNative(root, "home");
    std::vector<std::string> prefixes = {joinNative(home, ".wine")};
    for (int p = 1; p < 10; ++p) prefixes.push_back(joinNative(home, "Games", "prefix-" + std::to_string(p)));
    for (std::size_t p = 0; p < prefixes.size(); ++p) {
        std::string reg = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n\n";
        for (int r = 0; r < 200; ++r) {
            const std::string name = "Prefix Game " + std::to_string(p) + "-" + std::to_string(r);
            reg += "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\" + name +
                   "] 1700000000\n#time=1d9a1b2c3d4e5f6\n\"DisplayName\"=\"" + name +
                   "\"\n\"InstallLocation\"=\"C:\\\\Games\\\\" + name + "\"\n\"Publisher\"=\"Studio " +
                   std::to_string(r) + "\"\n\"EstimatedSize\"=dword:00001000\n\n";
            writeFile(joinNative(prefixes[p], "drive_c", "Games", name, "game.exe"), "MZ");
        }
        writeFile(joinNative(prefixes[p], "system.reg"), reg);
        writeFile(joinNative(prefixes[p], "user.reg"), "WINE REGISTRY Version 2\n");
        walkRoots.push_back(prefixes[p]);
    }
    std::string legendary = "{";
    for (int i = 0; i < 1000; ++i) {
        const std::string id = "app" + std::to_string(i), folder = joinNative(home, "Games", "Heroic", id);
        legendary += std::string(i ? "," : "") + "\"" + id + "\": {\"app_name\": \"" + id + "\", \"title\": \"Heroic Title " +
                     std::to_string(i) + "\", \"install_path\": \"" + folder +
                     "\", \"executable\": \"Game.exe\", \"install_size\": 1000, \"is_dlc\": false, \"platform\": \"Windows\"}";
        writeFile(joinNative(folder, "Game.exe"), "MZ");
    }
    writeFile(joinNative(home, ".config", "heroic", "legendaryConfig", "legendary", "installed.json"), legendary + "}");
    walkRoots.push_back(joinNative(home, ".config"));
    walkRoots.push_back(joinNative(home, "Games", "Heroic"));
    const std::string lutris = joinNative(home, ".local", "share", "lutris");
    platform::makeDirs(lutris);
    sqlite3* db = nullptr;
    sqlite3_open(joinNative(lutris, "pga.db").c_str(), &db);
    std::string sql = "CREATE TABLE games (id INTEGER PRIMARY KEY, name TEXT, slug TEXT, runner TEXT, directory TEXT, "
                      "installed INTEGER, configpath TEXT, lastplayed INTEGER, playtime REAL); BEGIN;";
    for (int i = 0; i < 1000; ++i) {
        const std::string folder = joinNative(home, "Games", "Lutris", "game-" + std::to_string(i));
        writeFile(joinNative(folder, "game.x86_64"), "\x7f" "ELF");
        sql += "INSERT INTO games VALUES (" + std::to_string(i + 1) + ", 'Lutris Game " + std::to_string(i) +
               "', 'g" + std::to_string(i) + "', 'linux', '" + folder + "', 1, 'g" + std::to_string(i) +
               "', 1700000000, 1.5);";
        std::string config = "game:\n  exe: " + joinNative(folder, "game.x86_64") + "\n";
        if (i < 9) config += "  prefix: " + prefixes[static_cast<std::size_t>(i) + 1] + "\n";
        writeFile(joinNative(lutris, "games", "g" + std::to_string(i) + ".yml"), config);
    }
    sql += "COMMIT;";
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    walkRoots.push_back(lutris);
    walkRoots.push_back(joinNative(home, "Games", "Lutris"));
    return home;
}

// A Wine prefix holding GOG's install records (with the values GOG's
// installers write beside the ones read) and Amazon Games's database, each
// game in its own folder on C: with its program.
constexpr int kStoreGames = 500;
std::string makeStoresWorld(const std::string& root, std::string& database) {
    const std::string prefix = joinNative(root, "prefix");
    const std::string driveC = joinNative(prefix, "drive_c");
    std::string reg = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n\n";
    for (int i = 0; i < kStoreGames; ++i) {
        const std::string id = std::to_string(1207658000 + i), name = "GOG Game " + std::to_string(i);
        const std::string folder = "C:\\\\GOG Games\\\\" + name;
        reg += "[Software\\\\Wow6432Node\\\\GOG.com\\\\Games\\\\" + id + "] 1700000000\n#time=1d9a1b2c3d4e5f6\n" +
               "\"buildId\"=\"5" + id + "\"\n\"exe\"=\"" + folder + "\\\\game.exe\"\n\"exeFile\"=\"game.exe\"\n" +
               "\"gameID\"=\"" + id + "\"\n\"gameName\"=\"" + name + "\"\n\"installDate\"=\"2024-01-01 10:00:00\"\n" +
               "\"language\"=\"english\"\n\"launchCommand\"=\"\\\"" + folder + "\\\\game.exe\\\"\"\n" +
               "\"launchParam\"=\"-windowed\"\n\"path\"=\"" + folder + "\"\n\"productID\"=\"" + id +
               "\"\n\"uninstallCommand\"=\"" + folder + "\\\\unins000.exe\"\n\"ver\"=\"1.0." + std::to_string(i) +
               "\"\n\"workingDir\"=\"" + folder + "\"\n\n";
        writeFile(joinNative(driveC, "GOG Games", name, "game.exe"), "MZ");
    }
    writeFile(joinNative(prefix, "system.reg"), reg);
    writeFile(joinNative(prefix, "user.reg"), "WINE REGISTRY Version 2\n");

    database = joinNative(driveC, "users", "bench", "AppData", "Local", "Amazon Games", "Data", "Games", "Sql",
                          "GameInstallInfo.sqlite");
    platform::makeDirs(dirName(database, platform::kNativePathStyle));
    sqlite3* db = nullptr;
    sqlite3_open(database.c_str(), &db);
    std::string sql = "CREATE TABLE DbSet (Id TEXT PRIMARY KEY, InstallDirectory TEXT, InstallDate TEXT, Installed "
                      "INTEGER, ProductAsin TEXT, ProductId TEXT, ProductTitle TEXT, ProductSku TEXT, "
                      "ProductVersion TEXT); BEGIN;";
    for (int i = 0; i < kStoreGames; ++i) {
        const std::string id = "amzn1.adg.product." + std::to_string(100000 + i), name = "Amazon Game " + std::to_string(i);
        sql += "INSERT INTO DbSet VALUES ('" + id + "', 'C:\\Amazon Games\\Library\\" + name +
               "', '2024-01-01T10:00:00Z', 1, 'B0" + std::to_string(i) + "', '" + id + "', '" + name + "', 'sku', '1.0');";
        const std::string folder = joinNative(driveC, "Amazon Games", "Library", name);
        writeFile(joinNative(folder, "fuel.json"),
                  R"({"SchemaVersion": "2", "Main": {"Command": "bin\\game.exe", "Args": ["-a", "-b"], "WorkingSubdirOverride": "bin"}, "PostInstall": []})");
        writeFile(joinNative(folder, "bin", "game.exe"), "MZ");
    }
    sql += "COMMIT;";
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return prefix;
}

int run(const std::string& phase, int runs, std::size_t folders) {
    const std::string base = platform::getEnv("CORVANE_BENCH_DIR").empty() ? fs::temp_directory_path().string()
                                                                             : platform::getEnv("CORVANE_BENCH_DIR");
    const std::string root = joinNative(base, "corvane-sources-bench-" + phase + "-" + std::to_string(getpid()));
    platform::makeDirs(root);
    std::vector<double> phaseMs, walkMs, filesMs;
    long peak = 0;
    std::size_t found = 0, entries = 0;
    std::string world;
    std::function<std::size_t()> work;
    // A baseline other than the walk, when set; and a second one that also
    // asks the file system what the phase must ask of it.
    std::function<std::size_t()> bare, bareWithFiles;
    bool readFiles = true;
    std::vector<std::string> walkRoots;

    if (phase == "owned") {
        const std::string steam = makeOwnedWorld(root);
        walkRoots = {joinNative(steam, "userdata")};
        // The scan's owned-title phase with nothing else: the account files
        // read, 500 titles filed, the library saved as it grows.
        const std::string libraryFile = joinNative(root, "appdata", "library.json");
        platform::makeDirs(joinNative(root, "appdata"));
        work = [steam, libraryFile] {
            ScanServices s;
            s.drives = [] { return std::vector<std::string>{}; };
            s.steamAccounts = [steam](const std::vector<std::string>&) {
                SteamUserState state;
                readSteamUserState(steam, state);
                return state;
            };
            (void)platform::writeFileAtomic(libraryFile, "[]");
            const SettingsStore settings(libraryFile + ".config");
            LibraryModel library(libraryFile, settings);
            library.loadStored();
            return discoverGames(library, false, false, nullptr, s).size();
        };
    } else if (phase == "epic") {
        std::string games;
        const std::string manifests = makeEpicWorld(root, games);
        walkRoots = {manifests, games};
        work = [manifests] { return discoverEpicIn(manifests, nullptr).size(); };
    } else if (phase == "launchers") {
        const std::string home = makeLaunchersWorld(root, walkRoots);
        const std::string libraryFile = joinNative(root, "appdata", "library.json");
        platform::makeDirs(joinNative(root, "appdata"));
        // The scan with the launcher sources alone: every title filed, its
        // executable known or chosen, the library saved as it grows.
        work = [home, libraryFile] {
            ScanServices s = defaultScanServices();
            s.drives = [] { return std::vector<std::string>{}; };
            s.steam = nullptr;
            s.steamAccounts = nullptr;
            s.epic = nullptr;
            s.ubisoft = nullptr;
            s.installedPrograms = nullptr;
            s.driveFolders = nullptr;
            s.legacyGames = nullptr;
            s.folderSize = nullptr;
            s.launchers = [home](const std::vector<std::string>&, const SourceMessage& message) {
                return discoverLauncherGames({.home = home, .config = joinNative(home, ".config"),
                                              .data = joinNative(home, ".local", "share")},
                                             {}, message);
            };
            (void)platform::writeFileAtomic(libraryFile, "[]");
            const SettingsStore settings(libraryFile + ".config");
            LibraryModel library(libraryFile, settings);
            library.loadStored();
            return discoverGames(library, false, false, nullptr, s).size();
        };
    } else if (phase == "launcher-files") {
        // The sources alone, without the scan's per-title step.
        const std::string home = makeLaunchersWorld(root, walkRoots);
        work = [home] {
            return discoverLauncherGames({.home = home, .config = joinNative(home, ".config"),
                                          .data = joinNative(home, ".local", "share")},
                                         {}, nullptr)
                .size();
        };
    } else if (phase == "legacy") {
        const std::string drive = joinNative(root, "drive");
        platform::makeDirs(drive);
        makeLegacyWorld(drive, folders);
        walkRoots = {drive};
        readFiles = false;
        work = [drive] { return discoverLegacyGames({drive}, nullptr).size(); };
    } else if (phase == "stores") {
        std::string database;
        const std::string prefix = makeStoresWorld(root, database);
        work = [prefix] {
            const auto text = platform::readFilePrefix(joinNative(prefix, "system.reg"), kMaxWineRegistryBytes + 1);
            auto parsed = text ? parseWineRegistry(*text) : std::nullopt;
            if (!parsed) return std::size_t{0};
            // As a Wine prefix's stores are read (wine_prefixes.cpp).
            const auto paths = std::make_shared<PrefixPaths>(prefix);
            StoreSystem system;
            system.registry = wineRegistry(std::make_shared<const WineRegistry>(std::move(*parsed)), nullptr);
            system.paths = {
                .expand = [paths](std::string_view t) { return paths->expand(trimSpace(t)); },
                .local = [paths](std::string_view p) { return paths->local(p); },
                .style = PathStyle::Windows,
                .isDir = [paths](const std::string& p) { return paths->isDir(p); },
                .isFile = [paths](const std::string& p) { return paths->isFile(p); },
            };
            system.programData = "C:\\ProgramData";
            system.localAppData = "%LOCALAPPDATA%";
            system.driveRoots = {paths->local("C:\\")};
            system.clientLaunches = false;
            return discoverWindowsStores(system, nullptr).size();
        };
        bare = [prefix, database] {
            std::size_t n = 0;
            const auto text = platform::readFilePrefix(joinNative(prefix, "system.reg"), kMaxWineRegistryBytes + 1);
            const auto registry = text ? parseWineRegistry(*text) : std::nullopt;
            if (!registry) return n;
            const std::string games = "Software\\Wow6432Node\\GOG.com\\Games";
            std::size_t bytes = 0;
            for (const auto& id : registry->subkeys(games)) {
                const std::string key = games + "\\" + id;
                for (const char* name : {"gameID", "gameName", "path", "exe", "launchCommand", "launchParam", "workingDir", "dependsOn"})
                    bytes += registry->text(key, name).size();
                ++n;
            }
            sqlite3* db = nullptr;
            if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
                sqlite3_stmt* st = nullptr;
                if (sqlite3_prepare_v2(db, "SELECT Id, ProductTitle, InstallDirectory, Installed FROM DbSet", -1, &st,
                                       nullptr) == SQLITE_OK) {
                    while (sqlite3_step(st) == SQLITE_ROW) {
                        for (int c = 0; c < 3; ++c)
                            if (const unsigned char* t = sqlite3_column_text(st, c)) bytes += std::strlen(reinterpret_cast<const char*>(t));
                        bytes += static_cast<std::size_t>(sqlite3_column_int(st, 3));
                        ++n;
                    }
                }
                sqlite3_finalize(st);
            }
            sqlite3_close(db);
            return bytes ? n : 0;
        };
        // The same, plus each game's folder and program looked at with one
        // stat() each and Amazon's fuel.json read whole: what the stores must
        // ask of the file system at the least, asked plainly.
        bareWithFiles = [bare, prefix] {
            std::size_t n = bare();
            const std::string driveC = joinNative(prefix, "drive_c");
            struct stat st{};
            for (int i = 0; i < kStoreGames; ++i) {
                const std::string gog = joinNative(driveC, "GOG Games", "GOG Game " + std::to_string(i));
                const std::string amazon = joinNative(driveC, "Amazon Games", "Library", "Amazon Game " + std::to_string(i));
                n += stat(gog.c_str(), &st) == 0;
                n += stat(joinNative(gog, "game.exe").c_str(), &st) == 0;
                n += stat(amazon.c_str(), &st) == 0;
                n += platform::readFilePrefix(joinNative(amazon, "fuel.json"), 1u << 20).has_value();
                n += stat(joinNative(amazon, "bin", "game.exe").c_str(), &st) == 0;
            }
            return n;
        };
    } else {
        std::fprintf(stderr, "unknown phase %s\n", phase.c_str());
        return 2;
    }
    work();  // warm the cache for both sides
    if (bareWithFiles) bareWithFiles();
    for (int r = 0; r < runs; ++r) {
        const auto start = Clock::now();
        if (bare) {
            entries = bare();
        } else {
            Walked w;
            for (const auto& folder : walkRoots) walk(folder, readFiles, w);
            entries = w.entries;
        }
        walkMs.push_back(msSince(start));
        if (bareWithFiles) {
            const auto filesStart = Clock::now();
            bareWithFiles();
            filesMs.push_back(msSince(filesStart));
        }
        const Timed t = timed(work);
        phaseMs.push_back(t.ms);
        peak = std::max(peak, t.peakKiB);
        found = t.found;
    }
    std::error_code ec;
    fs::remove_all(platform::fsPath(root), ec);
    Json out;
    out["phase"] = phase;
    out["traversal_entries"] = entries;
    out["traversal_ms"] = median(walkMs);
    out["phase_ms"] = median(phaseMs);
    if (!filesMs.empty()) out["bare_with_files_ms"] = median(filesMs);
    out["found"] = found;
    out["peak_kib"] = peak;
    std::printf("%s\n", compactJSON(out).c_str());
    return 0;
}

}  // namespace
}  // namespace corvane

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s owned|epic|launchers|launcher-files|legacy|stores [RUNS] [FOLDERS]\n", argv[0]);
        return 2;
    }
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const std::size_t folders = argc > 3 ? static_cast<std::size_t>(std::atol(argv[3])) : 200000;
    return corvane::run(argv[1], runs, folders);
}
