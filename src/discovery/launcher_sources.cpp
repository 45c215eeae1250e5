#include "discovery/launcher_sources.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "discovery/bottles.h"
#include "discovery/heroic.h"
#include "discovery/itch.h"
#include "discovery/lutris.h"
#include "discovery/steam_shortcuts.h"
#include "discovery/wine_prefixes.h"
#include "platform/native_path.h"
#include "support/path_text.h"
#include "support/text.h"

namespace corvane {
namespace {

std::string clean(std::string_view path) { return path.empty() ? std::string() : cleanPath(path, platform::kNativePathStyle); }

bool idChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
}

std::string idAt(std::string_view text, std::size_t from) {
    std::size_t end = from;
    while (end < text.size() && idChar(text[end])) ++end;
    return std::string(text.substr(from, end - from));
}

}  // namespace

std::string launcherGameKey(std::string_view command) {
    const std::string lower = toLowerASCII(command);
    // heroic://launch?appName=<id>&runner=..., and the older heroic://launch/<id>
    // and heroic://launch/<runner>/<id>.
    if (auto at = lower.find("heroic://launch"); at != std::string::npos) {
        const std::size_t rest = at + 15;
        if (auto q = lower.find("appname=", rest); q != std::string::npos && q <= rest + 1)
            if (std::string id = idAt(lower, q + 8); !id.empty()) return "heroic:" + id;
        if (rest < lower.size() && lower[rest] == '/') {
            std::string first = idAt(lower, rest + 1);
            const std::size_t next = rest + 1 + first.size();
            if (next < lower.size() && lower[next] == '/')
                if (std::string id = idAt(lower, next + 1); !id.empty()) return "heroic:" + id;
            if (!first.empty()) return "heroic:" + first;
        }
    }
    if (auto at = lower.find("lutris:rungameid/"); at != std::string::npos)
        if (std::string id = idAt(lower, at + 17); !id.empty()) return "lutris:" + id;
    if (auto at = lower.find("itch://caves/"); at != std::string::npos)
        if (std::string id = idAt(lower, at + 13); !id.empty()) return "itch:" + id;
    return {};
}

std::vector<Game> mergeLauncherFinds(std::vector<Game> launcherGames, std::vector<Game> prefixGames,
                                 std::vector<Game> shortcuts, const std::vector<std::string>& prefixes) {
    std::unordered_map<std::string, std::size_t> byKey;
    for (std::size_t i = 0; i < launcherGames.size(); ++i)
        if (std::string key = launcherGameKey(launcherGames[i].LaunchTarget); !key.empty()) byKey.emplace(key, i);

    // Looked up by folder and by the folders above one, so that thousands of
    // titles on both sides cost a few lookups each rather than a comparison
    // of every pair.
    std::unordered_set<std::string> prefixRoots;
    for (const auto& p : prefixes) prefixRoots.insert(clean(p));
    std::unordered_map<std::string, std::size_t> byFolder, byExecutableFolder, byPrefixFolder;
    for (std::size_t i = 0; i < launcherGames.size(); ++i) {
        const std::string folder = clean(launcherGames[i].InstallLocation);
        if (!folder.empty()) {
            byFolder.emplace(folder, i);
            if (prefixRoots.contains(folder)) byPrefixFolder.emplace(folder, i);
        }
        // Every folder that holds the executable, up to the root.
        for (std::string up = dirName(clean(launcherGames[i].Executable), platform::kNativePathStyle); !up.empty();) {
            if (!byExecutableFolder.emplace(up, i).second) break;
            std::string parent = dirName(up, platform::kNativePathStyle);
            if (parent == up) break;
            up = std::move(parent);
        }
    }
    auto keepLatest = [](Game& into, const Game& from) {
        into.LastPlayed = std::max(into.LastPlayed, from.LastPlayed);
        into.StorePlayTime = std::max(into.StorePlayTime, from.StorePlayTime);
    };

    // A title of a prefix that a launcher already gave: its folder is the
    // launcher's, holds the launcher's executable, or lies in the prefix that
    // the launcher keeps as the game's folder.
    auto launcherOf = [&](const Game& p) -> Game* {
        const std::string folder = clean(p.InstallLocation);
        if (folder.empty()) return nullptr;
        if (auto it = byFolder.find(folder); it != byFolder.end()) return &launcherGames[it->second];
        if (auto it = byExecutableFolder.find(folder); it != byExecutableFolder.end())
            return &launcherGames[it->second];
        for (std::string up = folder; !byPrefixFolder.empty();) {
            if (auto it = byPrefixFolder.find(up); it != byPrefixFolder.end()) return &launcherGames[it->second];
            std::string parent = dirName(up, platform::kNativePathStyle);
            if (parent.empty() || parent == up) return nullptr;
            up = std::move(parent);
        }
        return nullptr;
    };
    // Titles stay where they are until the list is made: each is moved once.
    std::vector<Game*> keptPrefixGames, keptShortcuts;
    keptPrefixGames.reserve(prefixGames.size());
    for (Game& p : prefixGames) {
        if (Game* l = launcherOf(p)) keepLatest(*l, p);
        else keptPrefixGames.push_back(&p);
    }
    // A shortcut that starts another launcher's game, or the same program.
    std::unordered_map<std::string, Game*> byExecutable;
    for (Game& g : launcherGames)
        if (!g.Executable.empty()) byExecutable.emplace(clean(g.Executable), &g);
    for (Game* g : keptPrefixGames)
        if (!g->Executable.empty()) byExecutable.emplace(clean(g->Executable), g);
    keptShortcuts.reserve(shortcuts.size());
    for (Game& s : shortcuts) {
        Game* same = nullptr;
        if (auto it = byKey.find(launcherGameKey(s.Executable + " " + s.LaunchArgs)); it != byKey.end())
            same = &launcherGames[it->second];
        else if (auto e = byExecutable.find(clean(s.Executable)); !s.Executable.empty() && e != byExecutable.end())
            same = e->second;
        if (same) keepLatest(*same, s);
        else keptShortcuts.push_back(&s);
    }
    std::vector<Game> out = std::move(launcherGames);
    out.reserve(out.size() + keptPrefixGames.size() + keptShortcuts.size());
    for (Game* g : keptPrefixGames) out.push_back(std::move(*g));
    for (Game* g : keptShortcuts) out.push_back(std::move(*g));
    return out;
}

std::vector<Game> discoverLauncherGames(const platform::UserFolders& folders, const std::vector<std::string>& steamRoots,
                                        const LauncherMessage& message) {
    std::vector<LauncherFind> launchers;
    std::vector<std::string> named;
    auto take = [&](LauncherFind find) {
        for (std::string& p : find.winePrefixes) named.push_back(std::move(p));
        launchers.push_back(std::move(find));
    };
    take(discoverHeroic(folders, message));
    take(discoverLutris(folders, message));
    take(discoverBottles(folders, message));
    take(discoverItch(folders, message));
    // Read before the prefixes: a shortcut names the Proton prefix it runs in.
    LauncherFind shortcuts = discoverSteamShortcuts(steamRoots, message);
    for (std::string& p : shortcuts.winePrefixes) named.push_back(std::move(p));
    LauncherFind prefixes = discoverWinePrefixes(folders, steamRoots, named, message);
    for (std::string& p : prefixes.winePrefixes) named.push_back(std::move(p));
    // Room for every title at once, the prefixes' and shortcuts' that the
    // merge appends too: records are large, and a list grown as it goes
    // moves them all and touches fresh memory at each step.
    std::size_t count = prefixes.games.size() + shortcuts.games.size();
    for (const LauncherFind& find : launchers) count += find.games.size();
    std::vector<Game> launcherGames;
    launcherGames.reserve(count);
    for (LauncherFind& find : launchers)
        for (Game& g : find.games) launcherGames.push_back(std::move(g));
    launchers.clear();
    return mergeLauncherFinds(std::move(launcherGames), std::move(prefixes.games), std::move(shortcuts.games), named);
}

}  // namespace corvane
