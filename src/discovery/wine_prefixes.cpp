#include "discovery/wine_prefixes.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>
#include <unordered_set>

#include "discovery/executables.h"
#include "discovery/installed_programs.h"
#include "discovery/launcher_records.h"
#include "discovery/registry_reader.h"
#include "discovery/store_system.h"
#include "discovery/wine_paths.h"
#include "platform/dir_walk.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "platform/process.h"
#include "support/path_text.h"
#include "support/text.h"
#include "support/wine_registry.h"

namespace corvane {
namespace {

using platform::joinNative;

std::string realPath(std::string_view path) {
    std::error_code ec;
    const auto real = std::filesystem::canonical(platform::fsPath(path), ec);
    return ec ? std::string() : platform::pathText(real);
}

// Steam keeps one prefix per game at steamapps/compatdata/<id>/pfx.
bool isProtonPath(std::string_view real) {
    const auto style = platform::kNativePathStyle;
    return baseName(real, style) == "pfx" && baseName(dirName(dirName(real, style), style), style) == "compatdata";
}

// A registry file of the prefix; nothing when it is missing, too large or
// not Wine's.
std::shared_ptr<const WineRegistry> readRegistryFile(const std::string& path) {
    const auto text = platform::readFilePrefix(path, kMaxWineRegistryBytes + 1);
    if (!text) return nullptr;
    auto registry = parseWineRegistry(*text);
    if (!registry) return nullptr;
    return std::make_shared<const WineRegistry>(std::move(*registry));
}

RecordPaths prefixRecordPaths(const std::shared_ptr<PrefixPaths>& prefix) {
    return {
        .expand = [prefix](std::string_view text) { return prefix->expand(trimSpace(text)); },
        .local = [prefix](std::string_view path) { return prefix->local(path); },
        .style = PathStyle::Windows,
        .isDir = [prefix](const std::string& path) { return prefix->isDir(path); },
        .isFile = [prefix](const std::string& path) { return prefix->isFile(path); },
    };
}

// The prefix's own start: Wine runs Windows programs, and the prefix must be
// named, since a game's settings and saves live in the prefix it was
// installed into. A quote inside a path could not be passed as one argument.
void startInPrefix(Game& g, const std::string& prefix, bool haveWine) {
    const bool quotable = prefix.find('"') == std::string::npos && g.Executable.find('"') == std::string::npos;
    if (haveWine && quotable && toLowerASCII(g.Executable).ends_with(".exe")) {
        g.LaunchTarget = "env";
        g.LaunchArgs = "WINEPREFIX=\"" + prefix + "\" wine \"" + g.Executable + "\"";
    } else {
        g.LaunchTarget = g.Executable;
        g.LaunchArgs.clear();
    }
}

}  // namespace

bool isWinePrefix(std::string_view folder) {
    return platform::isFile(joinNative(folder, "system.reg")) && platform::isDir(joinNative(folder, "drive_c"));
}

std::vector<WinePrefix> winePrefixes(const platform::UserFolders& folders, const std::vector<std::string>& steamRoots,
                                     const std::vector<std::string>& namedPrefixes) {
    struct Candidate {
        std::string path;
        bool proton;
    };
    std::vector<Candidate> candidates;
    if (!folders.home.empty()) candidates.push_back({joinNative(folders.home, ".wine"), false});
    for (const auto& named : namedPrefixes)
        if (isAbsolutePath(named, platform::kNativePathStyle)) candidates.push_back({named, false});
    for (const auto& root : steamRoots) {
        const std::string compat = joinNative(root, "steamapps", "compatdata");
        std::vector<std::string> ids;
        platform::listNames(compat, [&](std::string_view name) { ids.emplace_back(name); });
        std::sort(ids.begin(), ids.end());
        for (const auto& id : ids) candidates.push_back({joinNative(compat, id, "pfx"), true});
    }

    std::vector<WinePrefix> prefixes;
    std::unordered_set<std::string> seen;
    for (const auto& [path, proton] : candidates) {
        if (!isWinePrefix(path)) continue;
        const std::string real = realPath(path);
        if (real.empty() || !seen.insert(real).second) continue;
        prefixes.push_back({cleanPath(path, platform::kNativePathStyle), proton || isProtonPath(real)});
    }
    return prefixes;
}

LauncherFind discoverWinePrefixes(const platform::UserFolders& folders, const std::vector<std::string>& steamRoots,
                                  const std::vector<std::string>& namedPrefixes, const LauncherMessage& message) {
    LauncherFind found;
    const bool haveWine = !platform::findOnPath("wine").empty();
    // Each prefix is read whole first (its registry let go once read), and
    // its installed-program titles are made last, in their place in the one
    // list sized for all: a record is large, and a list grown or gathered
    // as it goes moves every record again.
    struct Reading {
        std::string prefix;
        std::shared_ptr<PrefixPaths> paths;
        std::shared_ptr<const std::vector<InstalledProgram>> records;
        std::vector<Game> storeGames, epicGames;
    };
    std::vector<Reading> readings;
    std::size_t count = 0;
    for (const auto& prefix : winePrefixes(folders, steamRoots, namedPrefixes)) {
        found.winePrefixes.push_back(prefix.Path);
        Reading& r = readings.emplace_back();
        r.prefix = prefix.Path;
        // Every path of the prefix's records and manifests is resolved through
        // one map, which lists each folder they share once.
        r.paths = std::make_shared<PrefixPaths>(prefix.Path);
        if (!prefix.Proton) {
            if (message) message("Reading Wine prefix " + prefix.Path);
            auto machine = readRegistryFile(joinNative(prefix.Path, "system.reg"));
            auto user = readRegistryFile(joinNative(prefix.Path, "user.reg"));
            if (machine || user) {
                StoreSystem stores;
                stores.registry = wineRegistry(std::move(machine), std::move(user));
                // Read once: the EA app's source looks through them too.
                r.records = std::make_shared<const std::vector<InstalledProgram>>(readInstalledPrograms(stores.registry));
                stores.installedPrograms = r.records;
                // The stores' own records come first: a game they name stands
                // under its store rather than as an installed program.
                stores.paths = prefixRecordPaths(r.paths);
                stores.programData = "C:\\ProgramData";
                stores.localAppData = "%LOCALAPPDATA%";
                stores.clientLaunches = false;
                // The prefix's C: is the one drive its Xbox games could be on.
                if (std::string c = r.paths->local("C:\\"); !c.empty()) stores.driveRoots = {std::move(c)};
                r.storeGames = discoverWindowsStores(stores, message);
                // Started in the prefix by their program, which the stores may leave to the scan.
                for (Game& g : r.storeGames)
                    if (g.Executable.empty()) g.Executable = chooseExecutable(g.InstallLocation, g.Name);
            }
        }
        const std::string manifests = r.paths->local("C:\\ProgramData\\Epic\\EpicGamesLauncher\\Data\\Manifests");
        const auto local = [&](std::string_view path) { return r.paths->local(path); };
        r.epicGames = discoverEpicIn(manifests, message, local);
        count += r.storeGames.size() + (r.records ? r.records->size() : 0) + r.epicGames.size();
    }
    found.games.reserve(count);

    for (Reading& r : readings) {
        const std::size_t first = found.games.size();
        std::unordered_set<std::string> storeFolders;
        for (Game& g : r.storeGames) {
            storeFolders.insert(cleanPath(g.InstallLocation, platform::kNativePathStyle));
            found.games.push_back(std::move(g));
        }
        if (r.records) {
            // The scan looks for every launcher title's pictures, as it does
            // for the other launchers' titles: looking here too would list
            // each folder twice.
            const RecordPaths paths = prefixRecordPaths(r.paths);
            for (const auto& record : *r.records)
                if (auto g = installedProgramCandidate(record, false, false, paths, false);
                    g && !storeFolders.contains(cleanPath(g->InstallLocation, platform::kNativePathStyle)))
                    found.games.push_back(std::move(*g));
        }
        for (Game& g : r.epicGames) found.games.push_back(std::move(g));

        const auto start = found.games.begin() + static_cast<std::ptrdiff_t>(first);
        found.games.erase(std::remove_if(start, found.games.end(), [](const Game& g) { return g.Executable.empty(); }),
                          found.games.end());
        for (auto it = found.games.begin() + static_cast<std::ptrdiff_t>(first); it != found.games.end(); ++it)
            startInPrefix(*it, r.prefix, haveWine);
    }
    return found;
}

}  // namespace corvane
