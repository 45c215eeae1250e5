#include "discovery/steam.h"

#include <re2/re2.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "artwork/local_artwork.h"
#include "rules/classify.h"
#include "discovery/executables.h"
#include "discovery/folder_listings.h"
#include "rules/identity.h"
#include "discovery/steam_account.h"
#include "discovery/steam_blocks.h"
#include "platform/dir_walk.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "platform/steam_folders.h"
#include "support/path_text.h"
#include "support/text.h"

namespace corvane {
namespace {

constexpr std::size_t kMaxLineBytes = 65536;

// Library lists are a few kilobytes; the cap only bounds a damaged file.
constexpr std::size_t kMaxLibraryListBytes = 16u << 20;

// Latin-1, so that every byte is one character: paths in any encoding, and
// binary garbage, are matched and captured byte for byte.
RE2::Options byteOptions() {
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);
    options.set_log_errors(false);
    return options;
}

const RE2& pairPattern() {
    static const RE2 re(R"re(^\s*"([^"]+)"\s+"([^"]*)")re", byteOptions());
    return re;
}

const RE2& libraryPathPattern() {
    static const RE2 re(R"re((?i)"path"\s+"([^"]+)")re", byteOptions());
    return re;
}

void addPair(std::map<std::string, std::string>& pairs, std::string_view line) {
    re2::StringPiece key, value;
    if (RE2::PartialMatch(line, pairPattern(), &key, &value)) pairs[lowerCaseText(key)] = std::string(value);
}

// Lines end at a line feed, a carriage return before it is dropped.
// nextChunk gives the next piece of the text, empty at the end; a line is
// taken from the piece where it lies whole in one. A line past the limit
// ends the reading without being kept in memory whole.
template <class NextChunk>
std::map<std::string, std::string> readPairs(NextChunk nextChunk) {
    std::map<std::string, std::string> pairs;
    auto take = [&](std::string_view line) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        addPair(pairs, line);
    };
    std::string carried;  // the start of a line that the last piece cut
    for (std::string_view piece; !(piece = nextChunk()).empty();) {
        for (;;) {
            const std::size_t end = piece.find('\n');
            const std::string_view part = piece.substr(0, end);
            if (carried.size() + part.size() > kMaxLineBytes) return pairs;
            if (end == std::string_view::npos) {
                carried.append(part);
                break;
            }
            if (carried.empty()) {
                take(part);
            } else {
                carried.append(part);
                take(carried);
                carried.clear();
            }
            piece.remove_prefix(end + 1);
        }
    }
    if (!carried.empty()) take(carried);
    return pairs;
}

bool hasSteamApps(const std::string& root) {
    const std::string steamapps = platform::joinNative(root, "steamapps");
    return platform::isDir(steamapps) || platform::isFile(steamapps);
}

// A folder of its own below "steamapps\common", never a path that climbs out of it.
bool isPlainFolderName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string_view::npos;
}

std::string valueOf(const std::map<std::string, std::string>& pairs, const std::string& key) {
    const auto it = pairs.find(key);
    return it == pairs.end() ? std::string() : it->second;
}

std::vector<std::string> manifestFiles(const std::string& steamapps) {
    std::vector<std::string> files;
    platform::walkTree(steamapps, platform::WalkOrder::ByName, [&](const platform::WalkEntry& e) {
        // A plain file needs no second look; a link is taken when it leads to a file.
        if (!e.IsFolder && e.Name.starts_with("appmanifest_") && e.Name.ends_with(".acf") &&
            (e.IsRegular || platform::isFile(e.Path)))
            files.emplace_back(e.Path);
        return false;
    }, platform::WalkFacts::OnRequest);
    return files;
}

// Steam roots as a set of folders: the same text, or another text for the same
// folder (a link such as ~/.steam/steam, a different letter case on Windows),
// is added once. Relative paths would depend on the working folder and are
// never roots.
class RootSet {
public:
    void add(const std::string& root) {
        if (root.empty() || !isAbsolutePath(root, platform::kNativePathStyle) || !hasSteamApps(root)) return;
        for (const auto& known : roots_) {
            if (known == root) return;
            std::error_code ec;
            if (std::filesystem::equivalent(platform::fsPath(known), platform::fsPath(root), ec) && !ec) return;
        }
        roots_.push_back(root);
    }
    const std::vector<std::string>& roots() const { return roots_; }

private:
    std::vector<std::string> roots_;
};

// Steam's app state flags: 4 is "fully installed"; a download, update or
// validation that has not finished leaves it clear (1026: update started and
// required). Manifests without the value (tools, very old Steam) count as
// installed.
constexpr std::int64_t kStateUninstalled = 1, kStateFullyInstalled = 4, kStateUninstalling = 2048;

bool isFullyInstalled(const std::string& stateFlags) {
    if (stateFlags.empty()) return true;
    if (!isDecimalDigits(stateFlags)) return false;
    return (parseCount(stateFlags) & kStateFullyInstalled) != 0;
}

// Manifests are a few kilobytes; the cap only bounds a damaged one.
constexpr std::size_t kMaxManifestBytes = 1u << 20;

// An update that is paused, queued or under way clears "fully installed", but
// the build installed before it is still there and Steam starts it (or
// finishes the update first). Only a title whose first download never
// completed has no build and no installed depot.
bool hasInstalledBuild(const std::string& manifest, const std::map<std::string, std::string>& pairs) {
    const std::string flags = valueOf(pairs, "stateflags");
    if (isDecimalDigits(flags) && (parseCount(flags) & (kStateUninstalled | kStateUninstalling)) != 0) return false;
    if (parseCount(valueOf(pairs, "buildid")) <= 0) return false;
    const auto text = platform::readFilePrefix(manifest, kMaxManifestBytes);
    return text && !steamNumericBlocks(steamNamedBlock(*text, "InstalledDepots")).empty();
}

std::int64_t lastPlayedOf(const std::map<std::string, std::string>& pairs) {
    const std::int64_t t = parseCount(valueOf(pairs, "lastplayed"));
    return t <= kLatestPlayTime ? t : 0;
}

bool startsWithWord(std::string_view text, std::string_view word) {
    return text.size() >= word.size() && toLowerASCII(text.substr(0, word.size())) == word;
}

// The file name of the program that installed the app, lower-cased.
std::string launcherProgram(std::string_view launcherPath) {
    const std::size_t slash = launcherPath.find_last_of("/\\");
    return toLowerASCII(slash == std::string_view::npos ? launcherPath : launcherPath.substr(slash + 1));
}

Game unfinishedCandidate(const std::string& name, const std::string& appID,
                         const std::vector<std::string>& pictureRoots, const PicturePathTests& pictureTests) {
    Game g;
    g.ID = "steam:" + appID;
    g.Name = name;
    g.StoreAppID = appID;
    g.Manufacturer = manufacturerFrom(name, "", "Steam");
    g.Kind = GameKind::Game;
    g.LaunchTarget = "steam://install/" + appID;
    if (!pictureRoots.empty()) std::tie(g.BannerPath, g.LogoPath) = steamArtworkIn(pictureRoots, appID, pictureTests);
    g.Source = "Steam";
    g.Owned = true;
    g.Installed = false;
    return g;
}

}  // namespace

std::optional<GameKind> steamAppKind(std::string_view name, std::string_view installDir,
                                     std::string_view launcherPath) {
    const std::string title = toLowerASCII(trimSpace(name));
    const std::string folder = toLowerASCII(trimSpace(installDir));
    // Compatibility tools and runtimes that Steam installs for games on its own.
    if (folder == "steamworks shared" || title == "steamworks common redistributables" ||
        startsWithWord(title, "steam linux runtime") || startsWithWord(folder, "steamlinuxruntime"))
        return std::nullopt;
    if (startsWithWord(title, "proton ")) {
        const std::string_view rest = std::string_view(title).substr(7);
        for (std::string_view word : {"experimental", "hotfix", "next", "easyanticheat runtime", "battleye runtime"})
            if (rest == word) return std::nullopt;
        if (!rest.empty() && rest.front() >= '0' && rest.front() <= '9') return std::nullopt;
    }
    // Steam's own library lists these under its tools. Whatever SteamCMD
    // installed is outside the client's library: a server's files, never
    // started through Steam.
    if (title.find("dedicated server") != std::string::npos || title.ends_with(" server") ||
        launcherProgram(launcherPath).starts_with("steamcmd"))
        return GameKind::App;
    return GameKind::Game;
}

std::map<std::string, std::string> parseVDFText(std::string_view text) {
    return readPairs([&text] { return std::exchange(text, std::string_view()); });
}

std::map<std::string, std::string> parseVDFSimple(std::string_view path) {
    platform::FileReader in(path);
    if (!in.isOpen()) return {};
    // A read error (a folder, a failing disk) ends the reading like the end
    // of the file.
    char chunk[8192];
    bool more = true;
    return readPairs([&]() -> std::string_view {
        if (!more) return {};
        const std::size_t have = in.read(chunk, sizeof chunk);
        more = have == sizeof chunk;
        return {chunk, have};
    });
}

std::vector<std::string> steamLibraryPaths(std::string_view text) {
    auto undouble = [](std::string_view value) {
        std::string path;
        path.reserve(value.size());
        for (std::size_t i = 0; i < value.size(); ++i) {
            path.push_back(value[i]);
            if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == '\\') ++i;
        }
        return path;
    };
    std::vector<std::string> paths;
    re2::StringPiece rest(text), value;
    while (RE2::FindAndConsume(&rest, libraryPathPattern(), &value))
        paths.push_back(undouble(std::string_view(value.data(), value.size())));
    // Steam before 2021 wrote each further library as a numbered value
    // directly in the top block ("1" "D:\\Games\\SteamLibrary") instead of
    // a numbered block with a "path".
    for (const auto& [key, path] : steamDirectPairs(steamNamedBlock(text, "libraryfolders")))
        if (isDecimalDigits(key) && !path.empty()) paths.push_back(undouble(path));
    return paths;
}

std::vector<std::string> parseSteamLibraryFolders(std::string_view path) {
    const auto text = platform::readFilePrefix(path, kMaxLibraryListBytes);
    if (!text) return {};
    std::vector<std::string> folders;
    for (auto& folder : steamLibraryPaths(*text))
        if (isAbsolutePath(folder, platform::kNativePathStyle) && hasSteamApps(folder))
            folders.push_back(std::move(folder));
    return folders;
}

std::vector<std::string> steamRoots(const std::vector<std::string>& drives) {
    return steamRoots(platform::steamInstallFolders(), drives);
}

std::vector<std::string> steamRoots(const std::vector<std::string>& installFolders,
                                    const std::vector<std::string>& drives) {
    RootSet set;
    for (const auto& folder : installFolders) set.add(folder);
    for (const auto& drive : drives) {
        set.add(platform::joinNative(drive, "Program Files (x86)", "Steam"));
        set.add(platform::joinNative(drive, "Program Files", "Steam"));
        set.add(platform::joinNative(drive, "Steam"));
        set.add(platform::joinNative(drive, "SteamLibrary"));
        set.add(platform::joinNative(drive, "Games", "Steam"));
    }
    // Libraries listed by a library are not followed further: Steam keeps the
    // complete list in its installation's file.
    const std::vector<std::string> searched = set.roots();
    for (const auto& root : searched)
        for (const auto& library : parseSteamLibraryFolders(platform::joinNative(root, "steamapps", "libraryfolders.vdf")))
            set.add(library);
    return set.roots();
}

std::vector<Game> discoverSteam(const std::vector<std::string>& drives,
                                const std::function<void(const std::string&)>& progress) {
    return discoverSteamIn(steamRoots(drives), progress);
}

std::vector<Game> discoverSteamIn(const std::vector<std::string>& roots,
                                  const std::function<void(const std::string&)>& progress) {
    std::vector<Game> games;
    // One candidate per app id: a game with manifests in two libraries (an
    // old copy left behind, a move that did not finish) is one game. The
    // installed copy wins, then the larger, then the one updated last; it
    // takes the place of the first one met.
    std::unordered_map<std::string, std::size_t> byAppID;
    std::vector<std::int64_t> updated;
    auto add = [&](Game g, const std::map<std::string, std::string>& pairs) {
        const std::int64_t lastUpdated = parseCount(valueOf(pairs, "lastupdated"));
        if (!g.StoreAppID.empty()) {
            const auto [it, first] = byAppID.try_emplace(g.StoreAppID, games.size());
            if (!first) {
                const std::size_t at = it->second;
                // Whichever copy was played, the title was.
                const std::int64_t played = std::max(g.LastPlayed, games[at].LastPlayed);
                if (steamRecordOutranks(g, lastUpdated, games[at], updated[at])) {
                    games[at] = std::move(g);
                    updated[at] = lastUpdated;
                }
                games[at].LastPlayed = played;
                return;
            }
        }
        games.push_back(std::move(g));
        updated.push_back(lastUpdated);
    };
    // The game folders of a library sit side by side in steamapps/common and
    // the pictures of every title in one cache folder: one listing of each,
    // made by this reading, answers what would be a query per title (most
    // of them for pictures that are not there).
    FolderListings listings;
    const PicturePathTests pictureTests{[&](const std::string& p) { return listings.isFile(p); },
                                        [&](const std::string& p) { return listings.isDir(p); }};
    // Only a Steam installation keeps pictures; further libraries have no
    // cache, and asking for six missing files per game adds up.
    std::vector<std::string> cacheRoots;
    for (const auto& root : roots)
        if (platform::isDir(platform::joinNative(root, "appcache", "librarycache"))) cacheRoots.push_back(root);
    std::vector<std::vector<std::string>> manifestsOf;
    std::size_t manifestCount = 0;
    for (const auto& root : roots) {
        manifestsOf.push_back(manifestFiles(platform::joinNative(root, "steamapps")));
        manifestCount += manifestsOf.back().size();
    }
    // Records are large: a list grown as it goes moves them all and touches
    // fresh memory at each doubling.
    games.reserve(manifestCount);
    updated.reserve(manifestCount);
    for (std::size_t r = 0; r < roots.size(); ++r) {
        const std::string& root = roots[r];
        const auto& manifests = manifestsOf[r];
        if (manifests.empty()) continue;
        if (progress) progress(std::to_string(manifests.size()) + " Steam manifests in " + root);
        // The library's own cache first, then every installation's.
        std::vector<std::string> pictureRoots;
        if (std::find(cacheRoots.begin(), cacheRoots.end(), root) != cacheRoots.end()) pictureRoots.push_back(root);
        for (const auto& other : cacheRoots)
            if (other != root) pictureRoots.push_back(other);
        const bool hasLibraryCache = !pictureRoots.empty();
        for (const auto& manifest : manifests) {
            const auto pairs = parseVDFSimple(manifest);
            const std::string name = valueOf(pairs, "name");
            const std::string installDir = valueOf(pairs, "installdir");
            if (name.empty() || !isPlainFolderName(installDir) || isBlockedTitle(name)) continue;
            const std::string launcherPath = valueOf(pairs, "launcherpath");
            const std::optional<GameKind> kind = steamAppKind(name, installDir, launcherPath);
            if (!kind) continue;
            const bool steamCmd = launcherProgram(launcherPath).starts_with("steamcmd");
            // An app id is a number; other text would end up in launch
            // addresses and picture paths.
            std::string appID = valueOf(pairs, "appid");
            if (!isDecimalDigits(appID)) appID.clear();
            const std::string location = platform::joinNative(root, "steamapps", "common", installDir);
            const bool finished = isFullyInstalled(valueOf(pairs, "stateflags")) || hasInstalledBuild(manifest, pairs);
            if (!finished) {
                // A first download that has not finished: the title is
                // Steam's to complete, never a folder to start.
                if (appID.empty() || steamCmd || *kind != GameKind::Game) continue;
                Game g = unfinishedCandidate(name, appID, pictureRoots, pictureTests);
                g.LastPlayed = lastPlayedOf(pairs);
                add(std::move(g), pairs);
                continue;
            }
            if (!listings.isDir(location)) continue;

            Game g;
            g.ID = "steam:" + appID;
            g.Name = name;
            // The program's company is left to the scan, which reads it
            // only where its library has no publisher for the title yet.
            std::vector<std::string> folderNames;
            g.Executable = chooseExecutable(location, name, folderNames);
            g.StoreAppID = appID;
            g.Kind = *kind;
            g.InstallLocation = location;
            // The Steam client knows nothing of what SteamCMD installed: the
            // scan starts its program instead.
            if (!steamCmd) g.LaunchTarget = "steam://rungameid/" + appID;
            if (hasLibraryCache) std::tie(g.BannerPath, g.LogoPath) = steamArtworkIn(pictureRoots, appID, pictureTests);
            // The folder's own pictures where the cache has none, from the
            // names the program search has just listed (the scan would list
            // the folder once more for them). The folder is named as the scan
            // names it.
            if (!g.Executable.empty() && (g.BannerPath.empty() || g.LogoPath.empty())) {
                const std::string folder = cleanPath(location, platform::kNativePathStyle);
                auto [banner, logo] = findLocalPictures(folder, folderNames, g.BannerPath.empty(), g.LogoPath.empty());
                if (g.BannerPath.empty()) g.BannerPath = std::move(banner);
                if (g.LogoPath.empty()) g.LogoPath = std::move(logo);
            }
            g.SizeBytes = parseCount(valueOf(pairs, "sizeondisk"));
            g.LastPlayed = lastPlayedOf(pairs);
            g.Source = "Steam";
            g.Owned = true;
            g.Installed = true;
            add(std::move(g), pairs);
        }
    }
    return games;
}

}  // namespace corvane
