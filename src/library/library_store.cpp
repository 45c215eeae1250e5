#include "library/library_store.h"

#include <mutex>

#include "discovery/normalize.h"
#include "host/data_paths.h"
#include "host/user_config.h"
#include "library/views.h"
#include "platform/crypto.h"
#include "platform/fs.h"
#include "support/json_fields.h"
#include "support/text.h"

namespace corvane {
namespace {

std::mutex& cacheFileLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

std::string ensureCorvaneGameID(const Game& game) {
    constexpr std::string_view prefix = "CL-Game-ID";
    if (game.CorvaneGameID.size() > 9 && game.CorvaneGameID.starts_with(prefix)) return game.CorvaneGameID;
    std::string key = toLowerASCII(trimSpace(game.Source)) + "|";
    const std::string_view storeID = trimSpace(game.StoreAppID);
    key += storeID.empty() ? "title:" + normalizeName(game.Name) : "store:" + std::string(storeID);
    if (trimSpace(key) == "|title:") key = toLowerASCII(trimSpace(game.ID));
    const auto digest = platform::sha256(key);
    std::uint64_t n = 0;
    for (int i = 0; i < 8; ++i) n = (n << 8) | digest[i];
    n &= ~(std::uint64_t{1} << 63);
    n %= 1'000'000'000'000'000ULL;
    std::string digits = std::to_string(n);
    return std::string(prefix) + std::string(15 - digits.size(), '0') + digits;
}

Json toJson(const Game& g) {
    Json j = Json::object();
    j["id"] = g.ID;
    j["corvane_game_id"] = g.CorvaneGameID;
    j["name"] = g.Name;
    j["publisher"] = g.Publisher;
    j["developer"] = g.Developer;
    if (!g.StoreAppID.empty()) j["store_app_id"] = g.StoreAppID;
    j["manufacturer"] = g.Manufacturer;
    j["kind"] = g.Kind;
    j["install_location"] = g.InstallLocation;
    j["launch_target"] = g.LaunchTarget;
    j["launch_args"] = g.LaunchArgs;
    j["size_bytes"] = g.SizeBytes;
    j["banner_path"] = g.BannerPath;
    j["logo_path"] = g.LogoPath;
    j["executable"] = g.Executable;
    j["source"] = g.Source;
    j["owned"] = g.Owned;
    j["installed"] = g.Installed;
    j["last_played"] = g.LastPlayed;
    return j;
}

// Each entry is decoded as soon as the parser has read it and its document
// tree dropped, so that a library of thousands of entries is never held as a
// tree whole (which costs several times the file). A file that fails to parse
// anywhere still gives nothing.
std::vector<Game> decodeGameCache(std::string_view text) {
    std::vector<Game> games;
    bool topIsArray = false, first = true;
    auto decode = [&](const Json& item) {
        Game g;
        const JsonField fields[] = {
            {"id", &g.ID},
            {"corvane_game_id", &g.CorvaneGameID},
            {"name", &g.Name},
            {"publisher", &g.Publisher},
            {"developer", &g.Developer},
            {"store_app_id", &g.StoreAppID},
            {"manufacturer", &g.Manufacturer},
            {"kind", &g.Kind},
            {"install_location", &g.InstallLocation},
            {"launch_target", &g.LaunchTarget},
            {"launch_args", &g.LaunchArgs},
            {"size_bytes", &g.SizeBytes},
            {"banner_path", &g.BannerPath},
            {"logo_path", &g.LogoPath},
            {"executable", &g.Executable},
            {"source", &g.Source},
            {"owned", &g.Owned},
            {"installed", &g.Installed},
            {"last_played", &g.LastPlayed},
        };
        decodeFields(item, fields);
        games.push_back(std::move(g));
    };
    const Json value = Json::parse(
        text.begin(), text.end(),
        [&](int depth, Json::parse_event_t event, Json& parsed) {
            if (first) {
                topIsArray = event == Json::parse_event_t::array_start;
                first = false;
            }
            if (topIsArray && depth == 1 && event == Json::parse_event_t::object_end) {
                decode(parsed);
                return false;
            }
            return true;
        },
        false);
    if (value.is_discarded() || !value.is_array()) return {};
    return games;
}

// The text of indentedJSON for the whole array, built one entry at a time: a
// scan saves a library of thousands of entries often, and a document tree of
// all of them, its text and an escaped copy of that text cost far more memory
// than the file. JSON strings hold no raw line feeds, so indenting every line
// of an entry once more nests it exactly as the whole-array text would.
std::string encodeGameCache(const std::vector<Game>& games) {
    if (games.empty()) return "[]";
    std::string out = "[\n";
    for (std::size_t i = 0; i < games.size(); ++i) {
        const std::string entry = indentedJSON(toJson(games[i]));
        out += "  ";
        for (char c : entry) {
            out += c;
            if (c == '\n') out += "  ";
        }
        out += i + 1 < games.size() ? ",\n" : "\n";
    }
    out += ']';
    return out;
}

std::vector<Game> loadGameCacheRaw() {
    auto text = platform::readFile(cachePath());
    if (!text) return {};
    std::vector<Game> games = decodeGameCache(*text);
    for (auto& g : games) {
        g.CorvaneGameID = ensureCorvaneGameID(g);
        if (!g.InstallLocation.empty()) g.Installed = platform::isDir(g.InstallLocation);
        if (g.Kind == "game" || g.Kind.empty()) g.Owned = true;
    }
    return games;
}

std::vector<Game> loadGameCache() { return visibleGames(loadGameCacheRaw(), loadUserConfig()); }

void saveGameCache(const std::vector<Game>& games) {
    std::string content = encodeGameCache(games);
    std::lock_guard lock(cacheFileLock());
    const std::string path = cachePath();
    // Compared in pieces: a copy of a large library's file would be the
    // largest single allocation of a scan.
    if (platform::fileHolds(path, content)) return;
    (void)platform::writeFileAtomic(path, content, 0644);
}

}  // namespace corvane
