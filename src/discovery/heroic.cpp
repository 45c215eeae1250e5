/*
 * Reads the titles installed through Heroic from the JSON files below its config folders. For each
 * root, HeroicReader loads the play times, then each store's list; a store's reader turns entries
 * into Records, and add checks a Record, drops repeats and makes the Game with its times and Wine
 * prefix. Titles and prefixes already seen are remembered across roots, so the earlier root wins.
 * A file that is absent, too large or of another shape is passed over and the reading goes on. The
 * size, time and info file parsers at the end stand alone; isoTimeSeconds also serves the GOG
 * Galaxy reader.
 */
#include "discovery/heroic.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "discovery/folder_listings.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "rules/store_play_time.h"
#include "support/json_text.h"
#include "support/path_text.h"
#include "support/text.h"

namespace corvane {
namespace {

// Library caches hold every title of an account with its descriptions: a few
// megabytes for large accounts. Anything far beyond that is not one.
constexpr std::size_t kMaxListBytes = 64u << 20;
// Per-game files: GamesConfig, goggame-<id>.info, fuel.json.
constexpr std::size_t kMaxSmallBytes = 1u << 20;

// Flatpak gives an app its own config folder at ~/.var/app/<app id>/config in place of ~/.config.
constexpr std::string_view kFlatpakConfig = ".var/app/com.heroicgameslauncher.hgl/config";

bool isAbsolute(std::string_view path) { return isAbsolutePath(path, platform::kNativePathStyle); }

std::string clean(std::string_view path) { return cleanPath(path, platform::kNativePathStyle); }

std::optional<std::string> readText(const std::string& path, std::size_t maxBytes) {
    // One byte more than allowed is asked for, so a file over the limit shows itself by its length
    // and is refused instead of being parsed cut short.
    auto text = platform::readFilePrefix(path, maxBytes + 1);
    if (!text || text->size() > maxBytes) return std::nullopt;
    if (text->starts_with("\xEF\xBB\xBF")) text->erase(0, 3);
    return text;
}

std::optional<Json> readJson(const std::string& path, std::size_t maxBytes = kMaxListBytes) {
    const auto text = readText(path, maxBytes);
    if (!text) return std::nullopt;
    return parseJSONDocument(*text);
}

// The pointer leads into the object and is good only while that lives. Null for a value that is no
// object lets callers pass whatever a file holds without checking it first.
const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A text member; empty when absent or of another type.
std::string textOf(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

// Only a JSON true counts; the text "true" or the number 1 does not.
bool isTrue(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    return value && value->is_boolean() && value->get<bool>();
}

// Accepts a whole number of bytes, or text with a unit. Negative and floating-point numbers and
// other types give 0, the same as an absent size.
std::int64_t sizeOf(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (!value) return 0;
    // Unsigned comes first because the library's is_number_integer is true for unsigned values as
    // well. One above INT64_MAX would not fit the result, so it gives 0.
    if (value->is_number_unsigned())
        return value->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)
                   ? 0
                   : static_cast<std::int64_t>(value->get<std::uint64_t>());
    if (value->is_number_integer()) return std::max<std::int64_t>(0, value->get<std::int64_t>());
    if (value->is_string()) return heroicSizeBytes(value->get<std::string>());
    return 0;
}

// A path that a record gives relative to a game folder. Records written on
// Windows separate with backslashes, which POSIX would take for part of a name.
std::string underFolder(std::string_view folder, std::string_view relative) {
    if (relative.empty()) return {};
    std::string rel(relative);
    if (platform::kNativePathStyle == PathStyle::Posix)
        for (char& c : rel)
            if (c == '\\') c = '/';
    // Tested after the separators are changed. On POSIX "bin\game.exe" below "/games/a" becomes
    // "/games/a/bin/game.exe", while an absolute path ignores the folder.
    if (isAbsolute(rel)) return clean(rel);
    if (folder.empty()) return {};
    return platform::joinNative(folder, rel);
}

// Folder and Size serve readAmazon alone, and Dlc readGog alone; the other readers take these
// facts from their installed lists.
struct LibraryEntry {
    std::string Title;
    bool Dlc = false;
    std::string Folder;
    std::int64_t Size = 0;
};
using Library = std::unordered_map<std::string, LibraryEntry>;

// A library cache: {"<listKey>": [{"app_name", "title", "install": {...}}]}.
// An entry already known (from a newer cache read first) is kept.
void readLibrary(const std::string& path, std::string_view listKey, Library& library) {
    const auto json = readJson(path);
    if (!json) return;
    const Json* list = member(*json, listKey);
    if (!list || !list->is_array()) return;
    for (const Json& entry : *list) {
        const std::string id = textOf(entry, "app_name");
        if (id.empty() || library.contains(id)) continue;
        LibraryEntry e;
        e.Title = textOf(entry, "title");
        e.Dlc = isTrue(entry, "is_dlc");
        if (const Json* install = member(entry, "install"); install && install->is_object()) {
            e.Dlc = e.Dlc || isTrue(*install, "is_dlc");
            e.Folder = textOf(*install, "install_path");
            e.Size = sizeOf(*install, "install_size");
        }
        library.emplace(id, std::move(e));
    }
}

// Keeps the characters that RFC 3986 calls unreserved and writes every other byte as "%" and two
// hex digits. A space becomes %20 and "&" (0x26) becomes %26, so an id cannot end its own query
// parameter.
std::string percentEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        // Plain char may be signed; without the cast a byte above 127 could give a negative index
        // into kHex.
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// Reads fixed-width decimal digits at pos; false when they are not all digits.
bool digits(std::string_view text, std::size_t pos, std::size_t count, int& out) {
    if (pos + count > text.size()) return false;
    out = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

// What sets one store apart in add: runner goes into the launch address, source is the name shown
// on the game, idPrefix keeps equal ids of two stores apart, and storeId says whether the id is
// also kept as StoreAppID.
struct Store {
    std::string_view runner;
    std::string_view source;
    std::string_view idPrefix;
    bool storeId;
};
constexpr Store kEpic{"legendary", "Epic Games", "epic:", true};
// discoverGogGalaxy builds its ids with the same "gog:" prefix, so a title found both ways under
// one game id gets one ID. Changing either prefix alone would part them.
constexpr Store kGog{"gog", "GOG", "gog:", true};
constexpr Store kAmazon{"nile", "Amazon", "amazon:", true};
// Sideloaded titles belong to no store, so add leaves their StoreAppID unset.
constexpr Store kSideload{"sideload", "Heroic", "heroic:", false};

// One installed title as a store's files describe it.
struct Record {
    std::string Id;
    std::string Title;
    std::string Folder;
    std::string Executable;
    std::int64_t Size = 0;
};

// root_, lastPlayed_ and playSeconds_ belong to the root being read; the sets, find_ and listings_
// last over all roots. The reader holds a reference to the folders, which must outlive it.
class HeroicReader {
public:
    explicit HeroicReader(const platform::UserFolders& folders) : folders_(folders) {}

    void readRoot(const std::string& root) {
        root_ = root;
        // Times are keyed by the bare app name, so a former root's would otherwise be given to
        // this root's titles. The new ones are read before the stores because add looks them up as
        // it makes each game.
        lastPlayed_.clear();
        playSeconds_.clear();
        readTimestamps();
        readEpic();
        readGog();
        readAmazon();
        readSideload();
    }

    // Moves the result out, so it is meant to be called once, after the last root.
    LauncherFind take() { return std::move(find_); }

private:
    // A program that is not on disk becomes empty; the title itself is still listed, without an
    // executable.
    std::string existingFile(const std::string& path) { return !path.empty() && listings_.isFile(path) ? path : ""; }

    void readTimestamps() {
        const auto json = readJson(platform::joinNative(root_, "store", "timestamp.json"));
        if (!json || !json->is_object()) return;
        for (auto it = json->begin(); it != json->end(); ++it) {
            // An absent or unreadable time gives 0 and is not stored, so add leaves the game's
            // default in place.
            const std::int64_t seconds = isoTimeSeconds(textOf(it.value(), "lastPlayed"));
            if (seconds > 0) lastPlayed_[it.key()] = seconds;
            // Minutes.
            if (const Json* total = member(it.value(), "totalPlayed"); total && total->is_number())
                if (const std::int64_t played = storePlaySeconds(total->get<double>(), 60); played > 0)
                    playSeconds_[it.key()] = played;
        }
    }

    // Two installed lists are tried, one inside the root and one beside it: for
    // "/home/u/.config/heroic" the second is "/home/u/.config/legendary/installed.json". A title
    // in both comes from the first, as add refuses a repeated id.
    void readEpic() {
        Library library;
        readLibrary(platform::joinNative(root_, "store_cache", "legendary_library.json"), "library", library);
        const std::string files[] = {
            platform::joinNative(root_, "legendaryConfig", "legendary", "installed.json"),
            platform::joinNative(dirName(root_, platform::kNativePathStyle), "legendary", "installed.json"),
        };
        for (const auto& file : files) {
            // The set outlasts the root, so a list reached from two roots is read once.
            if (!legendaryFilesRead_.insert(clean(file)).second) continue;
            const auto json = readJson(file);
            if (!json || !json->is_object()) continue;
            expect(json->size());
            for (auto it = json->begin(); it != json->end(); ++it) {
                const Json& entry = it.value();
                if (!entry.is_object() || isTrue(entry, "is_dlc")) continue;
                Record r;
                r.Id = textOf(entry, "app_name");
                if (r.Id.empty()) r.Id = it.key();
                r.Title = textOf(entry, "title");
                if (const auto found = library.find(r.Id); r.Title.empty() && found != library.end())
                    r.Title = found->second.Title;
                r.Folder = textOf(entry, "install_path");
                r.Executable = existingFile(underFolder(r.Folder, textOf(entry, "executable")));
                r.Size = sizeOf(entry, "install_size");
                add(kEpic, std::move(r));
            }
        }
    }

    // The title comes from the library caches, else the info file, else the folder's name. The
    // program is the info file's play task when that exists on disk, else the entry's
    // "executable".
    void readGog() {
        Library library;
        readLibrary(platform::joinNative(root_, "store_cache", "gog_library.json"), "games", library);
        readLibrary(platform::joinNative(root_, "gog_store", "library.json"), "games", library);
        const auto json = readJson(platform::joinNative(root_, "gog_store", "installed.json"));
        const Json* installed = json ? member(*json, "installed") : nullptr;
        if (!installed || !installed->is_array()) return;
        expect(installed->size());
        for (const Json& entry : *installed) {
            if (!entry.is_object() || isTrue(entry, "is_dlc")) continue;
            Record r;
            r.Id = textOf(entry, "appName");
            const auto known = library.find(r.Id);
            // An installed entry without the mark is still left out when the library calls it a
            // DLC.
            if (known != library.end() && known->second.Dlc) continue;
            if (known != library.end()) r.Title = known->second.Title;
            r.Folder = textOf(entry, "install_path");
            r.Size = sizeOf(entry, "install_size");
            // The id names the info file; one holding a separator would lead
            // elsewhere.
            if (!r.Id.empty() && r.Id.find_first_of("/\\") == std::string::npos && !r.Folder.empty()) {
                const auto text = readText(platform::joinNative(r.Folder, "goggame-" + r.Id + ".info"), kMaxSmallBytes);
                if (const auto info = text ? readGogGameInfo(*text) : std::nullopt) {
                    r.Executable = existingFile(underFolder(r.Folder, info->PlayTaskPath));
                    if (r.Title.empty()) r.Title = info->Name;
                }
            }
            if (r.Executable.empty()) r.Executable = existingFile(underFolder(r.Folder, textOf(entry, "executable")));
            if (r.Title.empty() && !r.Folder.empty()) r.Title = baseName(r.Folder, platform::kNativePathStyle);
            add(kGog, std::move(r));
        }
    }

    // Entries of the installed list are read without a title, so the library cache supplies it,
    // and the size too when the entry gives none. The folder's name is the last resort for a
    // title.
    void readAmazon() {
        Library library;
        readLibrary(platform::joinNative(root_, "store_cache", "nile_library.json"), "library", library);
        const auto json = readJson(platform::joinNative(root_, "nile_config", "nile", "installed.json"));
        std::vector<Record> records;
        if (json && json->is_array()) {
            for (const Json& entry : *json) {
                Record r;
                r.Id = textOf(entry, "id");
                r.Folder = textOf(entry, "path");
                r.Size = sizeOf(entry, "size");
                if (const auto known = library.find(r.Id); known != library.end()) {
                    r.Title = known->second.Title;
                    if (r.Size == 0) r.Size = known->second.Size;
                }
                records.push_back(std::move(r));
            }
        } else {
            // Without nile's own list the cache's install records are all
            // there is; Heroic copies them from that list.
            std::vector<std::pair<std::string, const LibraryEntry*>> cached;
            for (const auto& [id, e] : library)
                if (!e.Folder.empty()) cached.emplace_back(id, &e);
            // The map has no fixed order; sorting by id gives the same order on each run. Ids are
            // unique in the map, so the pointers are never compared.
            std::sort(cached.begin(), cached.end());
            for (const auto& [id, e] : cached) records.push_back({id, e->Title, e->Folder, {}, e->Size});
        }
        expect(records.size());
        for (Record& r : records) {
            r.Executable = amazonExecutable(r.Folder);
            if (r.Title.empty() && !r.Folder.empty()) r.Title = baseName(r.Folder, platform::kNativePathStyle);
            add(kAmazon, std::move(r));
        }
    }

    // Amazon games name their program in fuel.json ("Main": {"Command"}),
    // which is JSON5: comments are allowed here, other JSON5 forms make it
    // unreadable and leave the choice to the scan.
    std::string amazonExecutable(const std::string& folder) {
        if (folder.empty()) return {};
        const auto text = readText(platform::joinNative(folder, "fuel.json"), kMaxSmallBytes);
        if (!text) return {};
        // The arguments stand for no callback, no exceptions and comments ignored. A failed parse
        // then gives a discarded value instead of throwing.
        const auto json = nlohmann::json::parse(*text, nullptr, false, true);
        if (json.is_discarded()) return {};
        const auto main = json.find("Main");
        if (!json.is_object() || main == json.end() || !main->is_object()) return {};
        const auto command = main->find("Command");
        if (command == main->end() || !command->is_string()) return {};
        return existingFile(underFolder(folder, command->get<std::string>()));
    }

    void readSideload() {
        const auto json = readJson(platform::joinNative(root_, "sideload_apps", "library.json"));
        const Json* games = json ? member(*json, "games") : nullptr;
        if (!games || !games->is_array()) return;
        expect(games->size());
        for (const Json& entry : *games) {
            if (!entry.is_object() || isTrue(entry, "is_dlc")) continue;
            const Json* install = member(entry, "install");
            if (install && isTrue(*install, "is_dlc")) continue;
            const std::string executable = install ? textOf(*install, "executable") : std::string();
            Record r;
            r.Id = textOf(entry, "app_name");
            r.Title = textOf(entry, "title");
            r.Folder = textOf(entry, "folder_name");
            // Without a folder of its own the title gets the program's: "/opt/game/run.sh" gives
            // "/opt/game". A relative program cannot supply one.
            if (r.Folder.empty() && isAbsolute(executable)) r.Folder = dirName(executable, platform::kNativePathStyle);
            r.Executable = existingFile(underFolder(r.Folder, executable));
            add(kSideload, std::move(r));
        }
    }

    // Room for a file's titles at once: records are large, and a list grown
    // one by one moves them all and touches fresh memory at each step.
    void expect(std::size_t titles) { find_.games.reserve(find_.games.size() + titles); }

    // The one way into the result for all stores. A record needs an id, a title that is not blank
    // and an existing absolute folder; the executable, size and times may be missing.
    void add(const Store& store, Record r) {
        const std::string title(trimSpace(r.Title));
        if (r.Id.empty() || title.empty() || r.Folder.empty() || !isAbsolute(r.Folder) || !listings_.isDir(r.Folder))
            return;
        std::string id = std::string(store.idPrefix) + r.Id;
        // The id is claimed only after the checks above, so a record refused for a missing folder
        // does not block a good one with the same id from a later file or root.
        if (!seen_.insert(id).second) return;

        Game g;
        g.ID = std::move(id);
        g.Name = title;
        g.Source = std::string(store.source);
        g.Kind = GameKind::Game;
        g.InstallLocation = clean(r.Folder);
        g.Executable = std::move(r.Executable);
        g.LaunchTarget = heroicLaunchAddress(r.Id, store.runner);
        g.SizeBytes = r.Size;
        if (store.storeId) g.StoreAppID = r.Id;
        if (const auto played = lastPlayed_.find(r.Id); played != lastPlayed_.end()) g.LastPlayed = played->second;
        if (const auto total = playSeconds_.find(r.Id); total != playSeconds_.end()) g.StorePlayTime = total->second;
        find_.games.push_back(std::move(g));
        addPrefix(r.Id);
    }

    // GamesConfig/<id>.json: {"<id>": {"winePrefix": "...", "wineVersion": {"type": "wine"|"proton"|...}}}.
    void addPrefix(const std::string& id) {
        // The id becomes part of a file name, and one with a separator could lead outside
        // GamesConfig.
        if (id.find_first_of("/\\") != std::string::npos || id == "." || id == "..") return;
        // Most titles have no settings file of their own.
        const std::string file = platform::joinNative(root_, "GamesConfig", id + ".json");
        // Asking through listings_ lists GamesConfig from the second title on, so where file names
        // are exact, a title without a settings file costs no query of its own.
        const auto json = listings_.isFile(file) ? readJson(file, kMaxSmallBytes) : std::nullopt;
        const Json* settings = json ? member(*json, id) : nullptr;
        if (!settings) return;
        std::string prefix = textOf(*settings, "winePrefix");
        // "~" is a shell shorthand that file calls do not know; substr(2) drops "~/" and leaves
        // the part below home.
        if (prefix.starts_with("~/") && !folders_.home.empty())
            prefix = platform::joinNative(folders_.home, prefix.substr(2));
        if (prefix.empty() || !isAbsolute(prefix)) return;
        prefix = clean(prefix);
        // Proton keeps the Wine prefix one level down, beside its own files.
        const Json* wine = member(*settings, "wineVersion");
        if (wine && textOf(*wine, "type") == "proton") {
            const std::string inner = platform::joinNative(prefix, "pfx");
            // When there is no "pfx" folder the configured prefix stays as it is.
            if (platform::isDir(inner)) prefix = inner;
        }
        // Several titles may share a prefix, which is reported once. It enters the set only when
        // it exists.
        if (!platform::isDir(prefix) || !prefixesSeen_.insert(prefix).second) return;
        find_.winePrefixes.push_back(std::move(prefix));
    }

    const platform::UserFolders& folders_;
    std::string root_;
    std::unordered_map<std::string, std::int64_t> lastPlayed_;
    std::unordered_map<std::string, std::int64_t> playSeconds_;
    std::unordered_set<std::string> legendaryFilesRead_;
    std::unordered_set<std::string> seen_;
    std::unordered_set<std::string> prefixesSeen_;
    LauncherFind find_;
    // Titles' folders sit side by side, and so do their settings files.
    FolderListings listings_;
};

}  // namespace

// The order counts: a title found below both roots is taken from the first, the user's config
// folder. Both candidates are the same path when that folder is itself the Flatpak one, hence the
// search for repeats.
std::vector<std::string> heroicConfigRoots(const platform::UserFolders& folders) {
    std::vector<std::string> candidates;
    if (!folders.config.empty() && isAbsolute(folders.config))
        candidates.push_back(platform::joinNative(folders.config, "heroic"));
    if (!folders.home.empty() && isAbsolute(folders.home))
        candidates.push_back(platform::joinNative(folders.home, kFlatpakConfig, "heroic"));
    std::vector<std::string> roots;
    for (auto& c : candidates) {
        if (!platform::isDir(c) || std::find(roots.begin(), roots.end(), c) != roots.end()) continue;
        roots.push_back(std::move(c));
    }
    return roots;
}

LauncherFind discoverHeroic(const platform::UserFolders& folders, const LauncherMessage& message) {
    HeroicReader reader(folders);
    for (const auto& root : heroicConfigRoots(folders)) {
        if (message) message("Reading Heroic's game lists in " + root);
        reader.readRoot(root);
    }
    return reader.take();
}

std::string heroicLaunchAddress(std::string_view appName, std::string_view runner) {
    return "heroic://launch?appName=" + percentEncode(appName) + "&runner=" + percentEncode(runner);
}

// Reads a number and an optional unit, in any case and with or without a space: "1.5 GiB" is 1.5 *
// 2^30 = 1610612736. A bare number counts as bytes; an unknown unit gives 0.
std::int64_t heroicSizeBytes(std::string_view text) {
    text = trimSpace(text);
    double value = 0;
    // from_chars takes "." as the decimal mark whatever the locale. "1,5 GiB" stops after the 1,
    // and the rest, ",5 gib", matches no unit.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end == text.data()) return 0;
    const std::string unit = toLowerASCII(trimSpace(std::string_view(end, text.data() + text.size() - end)));
    struct Unit {
        std::string_view name;
        double factor;
    };
    // The names with an "i" are powers of 1024, the others powers of 1000: "1 GiB" is 1073741824
    // and "1 GB" is 1000000000.
    static constexpr Unit kUnits[] = {
        {"", 1},       {"b", 1},      {"bytes", 1},  {"kib", 0x1p10}, {"mib", 0x1p20}, {"gib", 0x1p30},
        {"tib", 0x1p40}, {"kb", 1e3}, {"mb", 1e6},   {"gb", 1e9},     {"tb", 1e12},
    };
    for (const auto& u : kUnits) {
        if (unit != u.name) continue;
        const double bytes = std::round(value * u.factor);
        // 2^63 is the first value past the range and exactly representable.
        if (!std::isfinite(bytes) || bytes < 0 || bytes >= 0x1p63) return 0;
        return static_cast<std::int64_t>(bytes);
    }
    return 0;
}

// Reads "YYYY-MM-DDTHH:MM:SS" with an optional fraction and zone, as seconds since 1970 in UTC.
// The fraction is dropped. Unreadable text and times before 1970 both give 0, so callers take 0 as
// no time.
std::int64_t isoTimeSeconds(std::string_view text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    // The length test stands before the first direct index: the fixed part is 19 characters, the
    // last index used is 18.
    if (!digits(text, 0, 4, y) || text.size() < 19 || text[4] != '-' || !digits(text, 5, 2, mo) || text[7] != '-' ||
        !digits(text, 8, 2, d) || (text[10] != 'T' && text[10] != 't' && text[10] != ' ') || !digits(text, 11, 2, h) ||
        text[13] != ':' || !digits(text, 14, 2, mi) || text[16] != ':' || !digits(text, 17, 2, s))
        return 0;
    std::size_t pos = 19;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        const std::size_t start = pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
        if (pos == start) return 0;
    }
    int offsetSeconds = 0;
    const std::string_view zone = text.substr(pos);
    // A time without a zone is taken as UTC.
    if (zone == "Z" || zone == "z" || zone.empty()) {
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        int oh = 0, om = 0;
        if (!digits(zone, 1, 2, oh) || !digits(zone, 4, 2, om) || oh > 23 || om > 59) return 0;
        // A zone ahead of UTC has a positive offset, which is subtracted below:
        // "2024-01-01T02:00:00+02:00" is 7200 seconds less than its clock reads, 1704067200.
        offsetSeconds = (zone[0] == '+' ? 1 : -1) * (oh * 3600 + om * 60);
    } else {
        return 0;
    }
    using namespace std::chrono;
    const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // ok() refuses days that do not exist, such as 30 February. A seconds value of 60 is let
    // through for leap seconds and counts as the start of the next minute.
    if (!ymd.ok() || h > 23 || mi > 59 || s > 60) return 0;
    const auto days = sys_days{ymd}.time_since_epoch().count();
    // Widened before the multiplication, so the product is 64-bit: 2024-01-01 is day 19723, and
    // 19723 * 86400 = 1704067200.
    const std::int64_t seconds = static_cast<std::int64_t>(days) * 86400 + h * 3600 + mi * 60 + s - offsetSeconds;
    return seconds > 0 ? seconds : 0;
}

// Nothing is returned only when the text is no JSON object; an object without a usable task still
// gives its name, with PlayTaskPath empty.
std::optional<GogGameInfo> readGogGameInfo(std::string_view text) {
    const auto json = parseJSONDocument(text);
    if (!json || !json->is_object()) return std::nullopt;
    GogGameInfo info;
    info.Name = std::string(trimSpace(textOf(*json, "name")));
    const Json* tasks = member(*json, "playTasks");
    if (!tasks || !tasks->is_array()) return info;
    const Json* first = nullptr;
    for (const Json& task : *tasks) {
        if (textOf(task, "type") != "FileTask" || textOf(task, "path").empty()) continue;
        // A primary task ends the search, while the first usable one is held in case none is
        // primary: with "a.exe" unmarked and "b.exe" primary after it, the result is "b.exe".
        if (isTrue(task, "isPrimary")) {
            first = &task;
            break;
        }
        if (!first) first = &task;
    }
    if (first) info.PlayTaskPath = textOf(*first, "path");
    return info;
}

}  // namespace corvane
