/*
 * Finds games that no launcher's records are needed for, by looking at the drives themselves.
 * discoverDriveFolders examines the direct sub-folders of well-known library folders, while
 * discoverLegacyGames walks each drive to a fixed depth and keeps folders whose normalised path
 * legacyTitleFor recognises. Both take a folder only when chooseExecutable finds a program in it,
 * and both compare folders by pathKey. Each call keeps its own set of folders, so the two results
 * may overlap. A requested stop returns the games found so far.
 */
#include "discovery/drive_folders.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "artwork/local_artwork.h"
#include "rules/classify.h"
#include "discovery/executables.h"
#include "rules/identity.h"
#include "rules/normalize.h"
#include "platform/dir_walk.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "support/case_fold.h"
#include "support/path_text.h"
#include "support/text.h"

namespace corvane {
namespace {

// Relative to a drive's root and tried in this order. Entries of several levels are separated by
// backslashes, which joinRelative splits for the running system.
constexpr std::array<std::string_view, 13> kGameFolders = {
    "Games",
    "GOG Games",
    "Riot Games",
    "EA Games",
    "Origin Games",
    "XboxGames",
    "Battle.net",
    "Blizzard",
    "Ubisoft Games",
    "Program Files\\EA Games",
    "Program Files (x86)\\Origin Games",
    "Program Files (x86)\\Ubisoft\\Ubisoft Game Launcher\\games",
    "Program Files (x86)\\Battle.net",
};

// Compared with lower-cased folder names, so entries must be lower case. These are skipped at
// every level, the next table's only directly below the root.
constexpr std::array<std::string_view, 10> kNeverEntered = {
    "node_modules", ".git", "appdata", "winsxs", "windowsapps", "packages", "cache", "caches", "temp", "tmp"};
constexpr std::array<std::string_view, 3> kNeverEnteredAtRoot = {"windows", "$recycle.bin", "system volume information"};
// The kernel's and the session's own trees below "/": no games, and some of
// their files block a reader or never end.
constexpr std::array<std::string_view, 4> kLinuxSystemTrees = {"proc", "sys", "dev", "run"};

// Deepest level whose folders are examined (level 0: directly below the root).
constexpr int kLegacyDeepestLevel = 6;

template <std::size_t N>
bool isOneOf(std::string_view name, const std::array<std::string_view, N>& names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Cleaned and case-folded, so that two spellings of one folder give one key. It serves for
// comparing, not for opening files.
std::string pathKey(std::string_view path) { return foldCase(cleanPath(path, platform::kNativePathStyle)); }

// The rest of the table's relative folders use Windows separators.
std::string joinRelative(const std::string& root, std::string_view relative) {
    std::string out = root;
    std::size_t start = 0;
    // "Program Files\EA Games" is 22 characters long: the first pass takes 0 to 13, the second 14
    // to 22, and start becomes 23, which ends the loop.
    while (start <= relative.size()) {
        // Without a further backslash find gives npos, which min turns into the end of the text.
        const auto end = std::min(relative.find('\\', start), relative.size());
        out = platform::joinNative(out, relative.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Returning false for each entry keeps the walk at the first level; the names come in name order.
std::vector<std::string> subFolders(const std::string& folder) {
    std::vector<std::string> names;
    platform::walkTree(folder, platform::WalkOrder::ByName, [&](const platform::WalkEntry& e) {
        if (e.IsFolder) names.emplace_back(e.Name);
        return false;
    }, platform::WalkFacts::OnRequest);
    return names;
}

// A product name that merely repeats the executable's file name says nothing about the game, so
// the caller's fallback, the folder's name, is used instead.
std::string titleFrom(const VersionStrings& strings, const std::string& executable, const std::string& fallback) {
    std::string title(trimSpace(strings.ProductName));
    if (title.empty() || toLowerASCII(title) == toLowerASCII(baseName(executable, platform::kNativePathStyle)))
        return fallback;
    return title;
}

}  // namespace

std::vector<Game> discoverDriveFolders(const std::vector<std::string>& drives, const DriveProgress& progress,
                                       std::stop_token stop) {
    std::unordered_set<std::string> seen;
    std::vector<Game> games;
    for (std::size_t i = 0; i < drives.size() && !stop.stop_requested(); ++i) {
        const std::string& drive = drives[i];
        if (progress)
            progress(i, drives.size(), drive,
                     "Checking game libraries on " + drive + " (" + std::to_string(i + 1) + " of " +
                         std::to_string(drives.size()) + ")");
        for (const auto relative : kGameFolders) {
            const std::string base = joinRelative(drive, relative);
            if (!platform::isDir(base)) continue;
            for (const auto& name : subFolders(base)) {
                if (stop.stop_requested()) return games;
                const std::string folder = platform::joinNative(base, name);
                // Tested on the folder's name first, which spares the search for a program, and
                // again below on the title, which may come from the version strings and differ.
                if (isBlockedEntry(name, folder)) continue;
                // Entered before the search for a program, so a folder reached through two drives
                // or table entries is examined once even when it yields nothing.
                if (!seen.insert(pathKey(folder)).second) continue;
                VersionStrings strings;
                const std::string executable = chooseExecutable(folder, name, strings);
                if (executable.empty()) continue;
                const std::string title = titleFrom(strings, executable, name);
                if (isBlockedEntry(title, folder)) continue;

                Game g;
                // Made from the folder and not the title, so the ID stays the same when an update
                // changes the program's product name.
                g.ID = "drive:" + normalizeName(folder);
                g.Name = title;
                g.Publisher = strings.CompanyName;
                g.Source = sourceFrom(title, g.Publisher, folder);
                // sourceFrom's general answer "Installed" is replaced by a label that tells how
                // the game was found.
                if (g.Source == "Installed") g.Source = "Drive Scan";
                g.Manufacturer = manufacturerFrom(title, g.Publisher, g.Source);
                g.InstallLocation = folder;
                g.LaunchTarget = executable;
                g.Executable = executable;
                std::tie(g.BannerPath, g.LogoPath) = findLocalPictures(folder, true, true);
                g.Kind = GameKind::Game;
                g.Owned = true;
                g.Installed = true;
                games.push_back(std::move(g));
            }
        }
    }
    return games;
}

std::vector<Game> discoverLegacyGames(const std::vector<std::string>& drives, const DriveProgress& progress,
                                      std::stop_token stop) {
    std::unordered_set<std::string> taken;
    std::unordered_set<std::string> driveKeys;
    // Lets the walk recognise another drive's root lying inside the current one, such as a disk
    // mounted below "/".
    for (const auto& drive : drives) driveKeys.insert(pathKey(drive));
    const bool posix = platform::kNativePathStyle == PathStyle::Posix;

    std::vector<Game> games;
    for (std::size_t i = 0; i < drives.size() && !stop.stop_requested(); ++i) {
        const std::string& drive = drives[i];
        if (progress)
            progress(i, drives.size(), drive,
                     "Checking older retail and standalone installs on " + drive + " (" + std::to_string(i + 1) +
                         " of " + std::to_string(drives.size()) + ")");
        // The Linux system trees are left out only when the walk starts at "/" itself; a folder
        // named "dev" at the root of another disk is entered.
        const bool systemRoot = posix && pathKey(drive) == "/";
        // normalised[d]: the normalised path down to the folder at level d,
        // built one element at a time instead of normalising every path whole.
        std::vector<std::string> normalised(kLegacyDeepestLevel + 2);
        // Stands in as the parent text for level 0, so each normalised path begins with the drive.
        const std::string driveText = normalizeName(drive);
        platform::walkTree(drive, platform::WalkOrder::ByName, [&](const platform::WalkEntry& e) {
            // The folders still listed are passed by without going in.
            if (!e.IsFolder || stop.stop_requested()) return false;
            const std::string lower = lowerCaseText(e.Name);
            if (isOneOf(lower, kNeverEntered)) return false;
            // The Linux names are compared with their case, as the system treats them: "proc" is
            // skipped, a folder named "Proc" is not.
            if (e.Depth == 0 && (isOneOf(lower, kNeverEnteredAtRoot) ||
                                 (systemRoot && isOneOf(std::string_view(e.Name), kLinuxSystemTrees))))
                return false;
            const std::string path(e.Path);
            // A drive inside this one gets its own turn in the outer loop, so walking it here as
            // well would report its games twice. With a single drive there is nothing to compare,
            // and the key is not built.
            if (driveKeys.size() > 1 && driveKeys.contains(pathKey(path))) return false;
            // A folder is visited before its contents, so the slot one level up holds this entry's
            // own parent. A sibling overwrites the slot of its level once the earlier branch is
            // done.
            const std::string& parent = e.Depth == 0 ? driveText : normalised[e.Depth - 1];
            normalised[e.Depth] = parent + normalizeName(e.Name);
            const std::string title = legacyTitleFor(normalised[e.Depth]);
            if (!title.empty() && !isBlockedEntry(title, path) && !taken.contains(pathKey(path))) {
                VersionStrings strings;
                const std::string executable = chooseExecutable(path, title, strings);
                if (!executable.empty()) {
                    taken.insert(pathKey(path));
                    Game g;
                    // Holds the path as well as the title, so two copies of one game in different
                    // folders keep separate IDs.
                    g.ID = "legacy:" + normalizeName(title) + pathKey(path);
                    g.Name = title;
                    g.Publisher = strings.CompanyName;
                    g.Manufacturer = manufacturerFrom(title, g.Publisher, "Standalone");
                    g.InstallLocation = path;
                    g.LaunchTarget = executable;
                    g.Executable = executable;
                    std::tie(g.BannerPath, g.LogoPath) = findLocalPictures(path, true, true);
                    g.Kind = GameKind::Game;
                    g.Source = "Standalone";
                    g.Owned = true;
                    g.Installed = true;
                    games.push_back(std::move(g));
                    // A folder taken as a game is not entered, so its sub-folders, whose paths
                    // contain the same title, do not become further candidates. Without a program
                    // the walk goes on below it.
                    return false;
                }
            }
            // Folders at level 6 are still examined but not entered, so 6 is the highest index
            // used in normalised.
            return e.Depth < kLegacyDeepestLevel;
            // The game folders that the scan's program searches have listed
            // (a Steam library's) are not listed again.
        }, platform::WalkFacts::OnRequest, platform::WalkListings::Reuse);
    }
    return games;
}

}  // namespace corvane
