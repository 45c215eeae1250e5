#pragma once
// What the Windows stores' sources read their records through: the system's
// own registry and folders on Windows, or a Wine prefix's registry files and
// drive_c on Linux, so one reader serves both.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/installed_programs.h"
#include "discovery/launcher_find.h"
#include "discovery/registry_reader.h"

namespace corvane {

struct StoreSystem {
    RegistryReader registry;
    // How the stores' Windows path texts become paths of this system.
    RecordPaths paths;
    // Windows path texts of the shared program data folder and of the user's
    // local application data folder (empty: unknown, nothing is read there).
    std::string programData;
    std::string localAppData;
    // This system's paths of the drive roots to look for game folders on
    // (each root's own files, ".GamingRoot"); empty for none.
    std::vector<std::string> driveRoots;
    // Whether a store's own client may start the games: on Windows it may;
    // in a Wine prefix the scan starts each game's program in the prefix.
    bool clientLaunches = true;
    // Reading a file (at most maxBytes of it) and listing a folder of this
    // system; empty: platform::readFilePrefix and platform::listNames. Tests
    // refuse paths through them, as Windows refuses its WindowsApps folders.
    std::function<std::optional<std::string>(const std::string& path, std::size_t maxBytes)> readFile;
    std::function<bool(const std::string& folder, const std::function<void(std::string_view)>& each)> listNames;
    // The registry's installed-program records where the caller has read
    // them already (a prefix's scan files them as titles too); null: the
    // stores that need them read them.
    std::shared_ptr<const std::vector<InstalledProgram>> installedPrograms;
};

// This system's: on Windows the registry, %ProgramData%, %LOCALAPPDATA% and
// the fixed drives given; elsewhere a system without a registry or folders
// of the stores (every source finds nothing).
StoreSystem nativeStoreSystem(const std::vector<std::string>& drives);

// The path of this system for a Windows path text of the store (expanded,
// then mapped); empty when it has none.
std::string storeLocalPath(const StoreSystem& system, std::string_view windowsPath);

// Whether a path of this system is an existing folder / file, asked through
// the system's map when it can answer.
bool storeIsDir(const StoreSystem& system, const std::string& path);
bool storeIsFile(const StoreSystem& system, const std::string& path);

// A file's first maxBytes bytes and a folder's names, through the system's
// own readers when it has them.
std::optional<std::string> storeReadFile(const StoreSystem& system, const std::string& path, std::size_t maxBytes);
bool storeListNames(const StoreSystem& system, const std::string& folder,
                    const std::function<void(std::string_view)>& each);

// Every store of this family in turn: GOG Galaxy, Amazon Games, the EA app,
// Battle.net, Xbox. message hears each store's reading lines.
std::vector<Game> discoverWindowsStores(const StoreSystem& system, const LauncherMessage& message);

}  // namespace corvane
