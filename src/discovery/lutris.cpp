#include "discovery/lutris.h"

#include <optional>
#include <unordered_set>
#include <vector>

#include "discovery/folder_listings.h"
#include "discovery/sqlite_read.h"
#include "discovery/yaml_read.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "rules/store_play_time.h"
#include "support/case_fold.h"
#include "support/path_text.h"
#include "support/text.h"

namespace corvane {
namespace {

// Settings and game configurations are a few kilobytes.
constexpr std::size_t kMaxConfigBytes = 1u << 20;

// Every column: databases of older Lutris versions lack some (playtime), and
// a SELECT that names a missing column reads nothing at all.
constexpr std::string_view kSelectInstalled = "SELECT * FROM games WHERE installed = 1 ORDER BY id";


bool isAbsolute(std::string_view path) { return isAbsolutePath(path, platform::kNativePathStyle); }

std::string pathKey(std::string_view path) { return foldCase(cleanPath(path, platform::kNativePathStyle)); }

// Lutris passes its paths through Python's expanduser: "~" is the home folder.
std::string expandHome(std::string_view path, std::string_view home) {
    if (home.empty() || path.empty() || path.front() != '~') return std::string(path);
    if (path.size() == 1) return std::string(home);
    if (!isPathSeparator(path[1], platform::kNativePathStyle)) return std::string(path);
    return platform::joinNative(home, path.substr(2));
}

struct Install {
    std::string config;
    std::string data;
};

struct GameRow {
    std::int64_t id = 0;
    std::string name;
    std::string directory;
    std::int64_t lastPlayed = 0;
    std::int64_t playSeconds = 0;
    std::string configPath;
};

struct GameConfig {
    std::string exe;
    std::string prefix;
};

std::string readConfigText(std::string_view path) {
    auto text = platform::readFilePrefix(path, kMaxConfigBytes + 1);
    if (!text || text->size() > kMaxConfigBytes) return {};
    return std::move(*text);
}

std::string scalarText(const YamlNode* node) {
    if (!node || !node->isScalar()) return {};
    return std::string(trimSpace(node->text()));
}

// The "game:" section's exe and prefix; nothing from a file that is not a
// YAML mapping.
GameConfig readGameConfig(const std::string& path) {
    const std::string text = readConfigText(path);
    if (text.empty()) return {};
    const auto root = readYaml(text);
    if (!root || !root->isMap()) return {};
    const YamlNode* game = root->find("game");
    if (!game || !game->isMap()) return {};
    return {scalarText(game->find("exe")), scalarText(game->find("prefix"))};
}

// games/<configpath>.yml (what Lutris writes) or .yaml, in the configuration
// folder, then in the data folder where newer Lutris keeps everything.
GameConfig findGameConfig(const Install& install, std::string_view configPath, FolderListings& listings) {
    // The name comes from the database: a name that is not one file's stem
    // could point anywhere.
    if (configPath.empty() || configPath == "." || configPath == ".." ||
        baseName(configPath, platform::kNativePathStyle) != configPath)
        return {};
    for (const std::string& folder : {install.config, install.data}) {
        if (folder.empty()) continue;
        for (std::string_view extension : {".yml", ".yaml"}) {
            const std::string file = platform::joinNative(folder, "games", std::string(configPath) + std::string(extension));
            if (listings.isFile(file)) return readGameConfig(file);
        }
    }
    return {};
}

// The rows of installed games; a row whose cells have other types than
// Lutris writes is passed over. Nothing at all when the database cannot be
// read whole.
std::vector<GameRow> readInstalledGames(const std::string& database) {
    std::vector<GameRow> rows;
    const auto read = readSqliteRows(database, kSelectInstalled, [&](const SqliteRow& row) {
        GameRow g;
        const auto id = row.integer("id");
        const auto name = row.text("name");
        if (!id || *id <= 0 || !name) return;
        const auto directory = row.text("directory");
        const auto lastPlayed = row.integer("lastplayed");
        const auto configPath = row.text("configpath");
        if ((!directory && !row.isNull("directory")) || (!lastPlayed && !row.isNull("lastplayed")) ||
            (!configPath && !row.isNull("configpath")))
            return;
        g.id = *id;
        g.name = std::string(trimSpace(*name));
        g.directory = std::string(trimSpace(directory.value_or("")));
        g.lastPlayed = std::max<std::int64_t>(lastPlayed.value_or(0), 0);
        g.configPath = std::string(trimSpace(configPath.value_or("")));
        // Lutris keeps hours, as a fraction.
        if (const auto hours = row.number("playtime")) g.playSeconds = storePlaySeconds(*hours, 3600);
        rows.push_back(std::move(g));
    });
    if (!read) return {};
    return rows;
}

// The database that an installation's settings name, else its default place.
std::string databaseOf(const Install& install) {
    for (const std::string& folder : {install.config, install.data}) {
        if (folder.empty()) continue;
        const std::string conf = platform::joinNative(folder, "lutris.conf");
        if (!platform::isFile(conf)) continue;
        // Lutris reads the first lutris.conf it finds, and so do we.
        const std::string setting = lutrisDatabaseSetting(readConfigText(conf));
        if (!setting.empty() && isAbsolute(setting)) return setting;
        break;
    }
    return install.data.empty() ? std::string() : platform::joinNative(install.data, "pga.db");
}

}  // namespace

std::string lutrisDatabaseSetting(std::string_view confText) {
    // Python's ConfigParser: "[section]" lines, "key = value" or "key: value"
    // with the key in any case, "#" and ";" comment lines.
    bool inLutris = false;
    std::string value;
    std::size_t start = 0;
    while (start < confText.size()) {
        std::size_t end = confText.find('\n', start);
        if (end == std::string_view::npos) end = confText.size();
        const std::string_view line = trimSpace(confText.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        if (line.front() == '[') {
            inLutris = line == "[lutris]";
            continue;
        }
        if (!inLutris) continue;
        const std::size_t sep = line.find_first_of("=:");
        if (sep == std::string_view::npos) continue;
        if (toLowerASCII(trimSpace(line.substr(0, sep))) == "pga_path")
            value = std::string(trimSpace(line.substr(sep + 1)));
    }
    return value;
}

LauncherFind discoverLutris(const platform::UserFolders& folders, const LauncherMessage& message) {
    std::vector<Install> installs;
    if (!folders.config.empty() || !folders.data.empty())
        installs.push_back({folders.config.empty() ? std::string() : platform::joinNative(folders.config, "lutris"),
                            folders.data.empty() ? std::string() : platform::joinNative(folders.data, "lutris")});
    if (!folders.home.empty()) {
        const std::string flatpak = platform::joinNative(folders.home, ".var", "app", "net.lutris.Lutris");
        installs.push_back({platform::joinNative(flatpak, "config", "lutris"), platform::joinNative(flatpak, "data", "lutris")});
    }

    LauncherFind found;
    std::unordered_set<std::string> databases, prefixes;
    // Games sit side by side, and so do their configuration files.
    FolderListings listings;
    for (const Install& install : installs) {
        const std::string database = databaseOf(install);
        if (database.empty() || !platform::isFile(database) || !databases.insert(pathKey(database)).second) continue;
        if (message) message("Reading the Lutris library " + database);

        const std::vector<GameRow> rows = readInstalledGames(database);
        found.games.reserve(found.games.size() + rows.size());
        for (const GameRow& row : rows) {
            const GameConfig config = findGameConfig(install, row.configPath, listings);
            std::string directory = expandHome(row.directory, folders.home);
            std::string exe = expandHome(config.exe, folders.home);
            if (!exe.empty() && !isAbsolute(exe))
                exe = isAbsolute(directory) ? platform::joinNative(directory, exe) : std::string();
            if (!exe.empty()) exe = cleanPath(exe, platform::kNativePathStyle);

            const std::string prefix = expandHome(config.prefix, folders.home);
            if (isAbsolute(prefix) && listings.isDir(prefix) && prefixes.insert(pathKey(prefix)).second)
                found.winePrefixes.push_back(cleanPath(prefix, platform::kNativePathStyle));

            std::string folder = isAbsolute(directory) ? cleanPath(directory, platform::kNativePathStyle)
                                 : exe.empty()          ? std::string()
                                                        : dirName(exe, platform::kNativePathStyle);
            if (row.name.empty() || folder.empty() || !listings.isDir(folder)) continue;

            Game g;
            g.ID = "lutris:" + std::to_string(row.id);
            g.Name = row.name;
            g.Source = "Lutris";
            g.Kind = GameKind::Game;
            g.InstallLocation = std::move(folder);
            g.Executable = !exe.empty() && listings.isFile(exe) ? std::move(exe) : std::string();
            g.LaunchTarget = "lutris:rungameid/" + std::to_string(row.id);
            g.LastPlayed = row.lastPlayed;
            g.StorePlayTime = row.playSeconds;
            found.games.push_back(std::move(g));
        }
    }
    return found;
}

}  // namespace corvane
