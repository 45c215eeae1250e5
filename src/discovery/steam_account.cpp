/*
 * Builds one SteamUserState from the files that Steam keeps per account, with a record for each
 * app id found there. For every root, each account's localconfig.vdf gives app ids, play times and
 * last-played times, and the JSON files of its two cache folders then add titles, studios and
 * further times. The accounts merge into the same records: a name once set stays, while times only
 * move up. Pictures come last, because they are looked up for the records gathered until then. The
 * steamCached functions run the same searches on a single cache file.
 */
#include "discovery/steam_account.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <tuple>

#include "artwork/local_artwork.h"
#include "discovery/steam.h"
#include "discovery/steam_blocks.h"
#include "platform/dir_walk.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "rules/store_play_time.h"
#include "support/json_text.h"
#include "support/text.h"

namespace corvane {
namespace {

// Real localconfig.vdf files are a few megabytes; the cap only bounds a
// damaged one. A file cut at the cap usually loses its "apps" block's end and
// so gives no titles, which is what a damaged file should give.
constexpr std::size_t kMaxLocalConfigBytes = 64u << 20;

// Lower-case, as isOneOf compares them. The order here gives no preference: within an object, the
// first matching member with a usable value wins.
constexpr std::string_view kTitleKeys[] = {"strdisplayname", "displayname", "display_name",
                                           "name",           "appname",     "app_name"};
constexpr std::string_view kLastPlayedKeys[] = {"lastplayed",       "last_played",         "lastplayedtime",
                                                "last_played_time", "rt_last_time_played", "lastplaytime"};

// Only the key is lower-cased, so an entry of names with a capital letter would never match.
template <std::size_t N>
bool isOneOf(const std::string& key, const std::string_view (&names)[N]) {
    const std::string lower = toLowerASCII(key);
    return std::find(std::begin(names), std::end(names), lower) != std::end(names);
}

std::optional<Json> readCacheJSON(std::string_view path) {
    // One byte more than the limit is asked for, so that a file over it can be told from one that
    // just fits and is refused, not parsed cut short.
    const auto text = platform::readFilePrefix(path, kMaxSteamCacheBytes + 1);
    if (!text || text->size() > kMaxSteamCacheBytes) return std::nullopt;
    return parseJSONDocument(*text);
}

// Depth first, with a stack of its own: a cache file may nest as deep as its
// size allows.
std::string cachedTitleOf(const Json& root) {
    std::vector<const Json*> stack{&root};
    while (!stack.empty()) {
        const Json* v = stack.back();
        stack.pop_back();
        if (v->is_array()) {
            // Pushed last to first, so that the first element is popped next and the search
            // follows the order of the document.
            for (auto it = v->rbegin(); it != v->rend(); ++it) stack.push_back(&*it);
        } else if (v->is_object()) {
            // An object's own members are tried before anything nested in them, so an outer title
            // beats a deeper one.
            for (auto it = v->begin(); it != v->end(); ++it) {
                if (!it.value().is_string() || !isOneOf(it.key(), kTitleKeys)) continue;
                const std::string_view title = trimSpace(it.value().get_ref<const std::string&>());
                // A title of one byte or none does not end the search; a later member or a nested
                // object may still give one.
                if (title.size() >= 2) return std::string(title);
            }
            std::vector<const Json*> members;
            for (auto it = v->begin(); it != v->end(); ++it) members.push_back(&it.value());
            for (auto it = members.rbegin(); it != members.rend(); ++it) stack.push_back(*it);
        }
    }
    return {};
}

// Reads a time that may be stored as a number or as text; anything else is 0. Fractions are cut
// (12.9 gives 12), and large numbers are held at INT64_MAX so that they cannot wrap to a negative
// time.
std::int64_t numberOf(const Json& v) {
    if (v.is_number_integer()) {
        if (v.is_number_unsigned()) {
            const auto u = v.get<std::uint64_t>();
            return u > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(u);
        }
        return v.get<std::int64_t>();
    }
    if (v.is_number_float()) {
        // The range is tested before the cast, which is undefined for a double outside the
        // integer's range. The negated comparison also catches NaN, which fails every comparison
        // and so ends as 0.
        const double d = std::trunc(v.get<double>());
        // Anything past the range is past the latest play time as well.
        if (!(d < 9.2e18)) return d > 0 ? INT64_MAX : 0;
        return d < -9.2e18 ? 0 : static_cast<std::int64_t>(d);
    }
    if (v.is_string()) {
        const auto& s = v.get_ref<const std::string&>();
        std::int64_t n = 0;
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
        // The whole string must be a number: "12.9", " 12", an empty string and a value too large
        // for 64 bits all give 0.
        return ec == std::errc() && end == s.data() + s.size() ? n : 0;
    }
    return 0;
}

// Takes the largest value under any of the keys, at any depth. The order of the walk does not
// matter for a maximum, so nothing is pushed in reverse here. Starting from 0 keeps negative
// values out.
std::int64_t cachedLastPlayedOf(const Json& root) {
    std::int64_t latest = 0;
    std::vector<const Json*> stack{&root};
    while (!stack.empty()) {
        const Json* v = stack.back();
        stack.pop_back();
        if (v->is_array()) {
            for (const auto& e : *v) stack.push_back(&e);
        } else if (v->is_object()) {
            for (auto it = v->begin(); it != v->end(); ++it) {
                if (isOneOf(it.key(), kLastPlayedKeys)) latest = std::max(latest, numberOf(it.value()));
                stack.push_back(&it.value());
            }
        }
    }
    return latest <= kLatestPlayTime ? latest : 0;
}

// Joins the names of a list whose entries are plain strings or objects with a "strName" member, in
// list order and without repeats: ["Foo ", {"strName": "Bar"}, "Foo"] gives "Foo, Bar". Other
// entries are skipped.
std::string namesOf(const Json& list) {
    std::vector<std::string> names;
    for (const auto& e : list) {
        const Json* name = &e;
        if (e.is_object()) {
            name = nullptr;
            for (auto it = e.begin(); it != e.end(); ++it)
                if (toLowerASCII(it.key()) == "strname") {
                    name = &it.value();
                    break;
                }
        }
        if (!name || !name->is_string()) continue;
        const std::string_view trimmed = trimSpace(name->get_ref<const std::string&>());
        if (!trimmed.empty() && std::find(names.begin(), names.end(), trimmed) == names.end())
            names.emplace_back(trimmed);
    }
    std::string joined;
    for (const auto& n : names) joined += (joined.empty() ? "" : ", ") + n;
    return joined;
}

SteamStudios cachedStudiosOf(const Json& root) {
    std::vector<const Json*> stack{&root};
    while (!stack.empty()) {
        const Json* v = stack.back();
        stack.pop_back();
        if (v->is_array()) {
            for (auto it = v->rbegin(); it != v->rend(); ++it) stack.push_back(&*it);
        } else if (v->is_object()) {
            SteamStudios studios;
            bool found = false;
            for (auto it = v->begin(); it != v->end(); ++it) {
                if (!it.value().is_array()) continue;
                const std::string key = toLowerASCII(it.key());
                if (key == "rgdevelopers") studios.Developer = namesOf(it.value());
                else if (key == "rgpublishers") studios.Publisher = namesOf(it.value());
                else continue;
                found = true;
            }
            // The first object with either list ends the search, even if its names come out empty,
            // so developer and publisher are never put together from two different objects.
            if (found) return studios;
            std::vector<const Json*> members;
            for (auto it = v->begin(); it != v->end(); ++it) members.push_back(&it.value());
            for (auto it = members.rbegin(); it != members.rend(); ++it) stack.push_back(*it);
        }
    }
    return {};
}

// Keeps the record's time and the state's entry for the same title in step, so times should be
// changed through here. The record needs its AppID first, since the entry's key is made from it;
// recordFor sees to that.
void notePlayed(SteamUserState& state, SteamOwnedRecord& record, std::int64_t time) {
    if (time <= record.LastPlayed) return;
    record.LastPlayed = time;
    state.LastPlayed["steam:" + record.AppID] = time;
}

// Asking for a record creates it, so an app id that is merely mentioned counts as owned even when
// nothing else is known about it.
SteamOwnedRecord& recordFor(SteamUserState& state, const std::string& appID) {
    SteamOwnedRecord& record = state.Owned[appID];
    record.AppID = appID;
    return record;
}


// start is the offset of the key's opening quote and end is one past the value's closing quote,
// both counted from the beginning of the searched text.
struct Match {
    std::size_t start, end;
    std::int64_t value;
};

// Every "<key>" "digits" pair of the text (key in any letter case,
// white space between), by start, found by hand at every quote: a
// regular-expression search per pair is too slow for account files with
// hundreds of thousands of them. Looking them up per block instead of
// searching every block keeps nested blocks from costing the text's length
// once per level.
std::vector<Match> countPairs(std::string_view text, std::string_view kKey) {
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
    std::vector<Match> out;
    for (std::size_t q = text.find('"'); q != std::string_view::npos; q = text.find('"', q + 1)) {
        std::size_t i = q + 1;
        // The extra byte in the length test is the closing quote, which keeps the read of text[i]
        // below in range. kKey has to be lower-case.
        if (text.size() - i < kKey.size() + 1 || toLowerASCII(text.substr(i, kKey.size())) != kKey) continue;
        i += kKey.size();
        // The quote must follow at once, so a longer key that only begins with kKey, such as
        // "playtime2wks", is passed over.
        if (text[i++] != '"') continue;
        while (i < text.size() && isSpace(text[i])) ++i;
        if (i >= text.size() || text[i++] != '"') continue;
        const std::size_t digits = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        if (i == digits || i >= text.size() || text[i] != '"') continue;
        // For "Playtime"  "125" with two spaces and its first quote at offset 0, digits is 13 and
        // i stops at 16, which gives start 0, end 17 and value 125.
        out.push_back({q, i + 1, parseCount(text.substr(digits, i - digits))});
    }
    return out;
}

// Sorted because the first name found for a title is kept: the result must not depend on the order
// in which the system lists a folder. The order is by bytes, so "10" comes before "9".
std::vector<std::string> sortedNames(const std::string& folder) {
    std::vector<std::string> names;
    platform::listNames(folder, [&](std::string_view name) { names.emplace_back(name); });
    std::sort(names.begin(), names.end());
    return names;
}

void addCacheFolder(const std::string& folder, SteamUserState& state) {
    for (const auto& name : sortedNames(folder)) {
        // The file name carries the app id, "440.json" standing for 440. The length test drops a
        // bare ".json".
        if (name.size() <= 5 || !name.ends_with(".json")) continue;
        const std::string appID = name.substr(0, name.size() - 5);
        if (!isDecimalDigits(appID)) continue;
        const auto json = readCacheJSON(platform::joinNative(folder, name));
        // Made before the JSON is checked: the file's presence alone lists the title, even if its
        // content cannot be used.
        SteamOwnedRecord& record = recordFor(state, appID);
        if (!json) continue;
        if (record.Name.empty()) record.Name = cachedTitleOf(*json);
        // Filled only while both are empty, so the two always come from the same file.
        if (record.Developer.empty() && record.Publisher.empty()) {
            SteamStudios studios = cachedStudiosOf(*json);
            record.Developer = std::move(studios.Developer);
            record.Publisher = std::move(studios.Publisher);
        }
        notePlayed(state, record, cachedLastPlayedOf(*json));
    }
}

}  // namespace

void addSteamLocalConfig(std::string_view text, SteamUserState& state) {
    const std::string_view apps = steamNamedBlock(text, "apps");
    if (apps.empty()) return;
    const std::vector<Match> played = countPairs(apps, "lastplayed");
    const std::vector<Match> minutes = countPairs(apps, "playtime");
    // The first pair that lies wholly inside the block.
    auto firstIn = [](const std::vector<Match>& pairs, std::size_t start, std::size_t end) -> const Match* {
        // The pairs are sorted by start, so a binary search finds the first one at or after the
        // block's beginning. The loop then passes over a pair that runs beyond the block's end.
        auto it = std::lower_bound(pairs.begin(), pairs.end(), start,
                                   [](const Match& m, std::size_t at) { return m.start < at; });
        for (; it != pairs.end() && it->start < end; ++it)
            if (it->end <= end) return &*it;
        return nullptr;
    };
    for (const auto& [appID, block] : steamNumericBlocks(apps)) {
        SteamOwnedRecord& record = recordFor(state, appID);
        // Turns the block back into offsets within apps, the same base that the pairs use. This
        // holds only while the blocks are views into apps and not copies.
        const std::size_t start = static_cast<std::size_t>(block.data() - apps.data());
        const std::size_t end = start + block.size();
        if (const Match* m = firstIn(played, start, end)) notePlayed(state, record, m->value);
        if (const Match* m = firstIn(minutes, start, end))
            if (const std::int64_t seconds = storePlaySeconds(static_cast<double>(m->value), 60); seconds > 0) {
                // The stored value is in minutes. Of several accounts the longest play time is
                // kept, not the sum, and a time of zero makes no entry.
                std::int64_t& kept = state.PlayTime["steam:" + appID];
                kept = std::max(kept, seconds);
            }
    }
}

// Every name below "userdata" is tried as an account. "librarycache" is read before the other
// cache folder, so its titles and studios take precedence.
void readSteamUserState(std::string_view root, SteamUserState& state) {
    const std::string userdata = platform::joinNative(root, "userdata");
    for (const auto& account : sortedNames(userdata)) {
        const std::string config = platform::joinNative(userdata, account, "config");
        if (auto text = platform::readFilePrefix(platform::joinNative(config, "localconfig.vdf"), kMaxLocalConfigBytes))
            addSteamLocalConfig(*text, state);
        addCacheFolder(platform::joinNative(config, "librarycache"), state);
        addCacheFolder(platform::joinNative(config, "htmlcache", "Local Storage"), state);
    }
}

void addSteamCachedPictures(const std::vector<std::string>& roots, SteamUserState& state) {
    // Only a Steam installation keeps pictures; asking every library for
    // every owned title would add up.
    std::vector<std::string> cacheRoots;
    for (const auto& root : roots)
        if (platform::isDir(platform::joinNative(root, "appcache", "librarycache"))) cacheRoots.push_back(root);
    if (cacheRoots.empty()) return;
    // Goes over the owned records, so it has to run after all accounts are read. A record with
    // either picture already set is left as it is.
    for (auto& [appID, record] : state.Owned)
        if (record.BannerPath.empty() && record.LogoPath.empty())
            std::tie(record.BannerPath, record.LogoPath) = steamArtworkIn(cacheRoots, appID);
}

SteamUserState readLauncherLibraryState(const std::vector<std::string>& drives) {
    SteamUserState state;
    const std::vector<std::string> roots = steamRoots(drives);
    // All roots are read before pictures are sought, since a title from one root's account may
    // have its pictures in another root's cache.
    for (const auto& root : roots) readSteamUserState(root, state);
    addSteamCachedPictures(roots, state);
    return state;
}

// Like the two functions below, gives an empty result when the file cannot be read, is over the
// size limit or holds no usable JSON, so a caller cannot tell these from a file without the value.
std::string steamCachedTitle(std::string_view path) {
    const auto json = readCacheJSON(path);
    return json ? cachedTitleOf(*json) : std::string();
}

SteamStudios steamCachedStudios(std::string_view path) {
    const auto json = readCacheJSON(path);
    return json ? cachedStudiosOf(*json) : SteamStudios{};
}

std::int64_t steamCachedLastPlayed(std::string_view path) {
    const auto json = readCacheJSON(path);
    return json ? cachedLastPlayedOf(*json) : 0;
}

}  // namespace corvane
