/*
 * Finds a Steam picture for a library entry from an app id or, when none is known, from its title.
 * searchSteamStoreAppID asks the known-title table and then up to three store answers, each read
 * by its own parser and accepted only on a title match. fetchSteamArtwork takes an id, tries fixed
 * CDN addresses in order and, for a banner, goes on to the app details. Failure is an empty string
 * throughout, so a caller can move on to its next source.
 */
#include "artwork/steam_sources.h"

#include <re2/re2.h>

#include "artwork/artwork_store.h"
#include "artwork/html_text.h"
#include "artwork/known_titles.h"
#include "artwork/title_match.h"
#include "support/json_text.h"

namespace corvane {
namespace {

constexpr std::uint64_t kAppDetailsLimit = 3u << 20;
constexpr std::uint64_t kSearchLimit = 2u << 20;
constexpr std::uint64_t kSearchPageLimit = 4u << 20;
constexpr std::size_t kMaxMatches = 20;

re2::RE2::Options quiet() {
    re2::RE2::Options o;
    o.set_log_errors(false);
    return o;
}

// Compiled once, on the first call, as the patterns below are. The s flag lets a dot cross line
// breaks, and the lazy .*? ends the block at the first closing tag, so neighbouring links stay
// separate blocks.
const re2::RE2& suggestionLink() {
    static const re2::RE2 re("(?is)<a[^>]+>.*?</a>", quiet());
    return re;
}
const re2::RE2& resultRow() {
    static const re2::RE2 re("(?is)<a[^>]*class=[\"'][^\"']*search_result_row[^\"']*[\"'][^>]*>.*?</a>", quiet());
    return re;
}
// Takes the id from the attribute or the link address, whichever comes first in the block. Only
// the leading digits are captured: data-ds-appid="10,20" gives 10.
const re2::RE2& appIDPattern() {
    static const re2::RE2 re("(?i)(?:data-ds-appid=[\"']|/app/)([0-9]+)", quiet());
    return re;
}
const re2::RE2& suggestionName() {
    static const re2::RE2 re("(?is)<div[^>]*class=[\"'][^\"']*match_name[^\"']*[\"'][^>]*>(.*?)</div>", quiet());
    return re;
}
const re2::RE2& resultTitle() {
    static const re2::RE2 re("(?is)<span[^>]*class=[\"'][^\"']*title[^\"']*[\"'][^>]*>(.*?)</span>", quiet());
    return re;
}

// Reads id and name from the same block, so one result's id is never paired with another's name. A
// block lacking either is skipped, and the first one whose name matches wins.
std::string appIDFromBlocks(const re2::RE2& block, const re2::RE2& name, std::string_view html, std::string_view title) {
    for (std::string_view piece : findAll(block, html, kMaxMatches)) {
        std::string id, text;
        if (!firstCapture(appIDPattern(), piece, &id) || !firstCapture(name, piece, &text)) continue;
        // Tags go before entities are decoded: the other way round, an escaped bracket in a name
        // would become a real one and could be taken for a tag.
        if (titleLikelyMatches(title, decodeHtmlEntities(stripTags(text)))) return id;
    }
    return {};
}

// A missing member and one of another type both read as empty; get would throw on a non-string.
std::string textMember(const Json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string fetchSteamArtwork(const ArtworkContext& ctx, const std::string& appID, std::string_view kind,
                              const Game& game) {
    const auto& s = ctx.Services;
    std::vector<std::string> urls;
    if (kind == "logo") {
        urls = {s.SteamSharedCdn + "/store_item_assets/steam/apps/" + appID + "/logo.png",
                s.SteamLegacyCdn + "/steam/apps/" + appID + "/logo.png"};
    } else {
        // The order is the preference, and the host counts before the picture: the shared CDN's
        // header.jpg is tried before the legacy CDN's library_hero.jpg.
        urls = {s.SteamSharedCdn + "/store_item_assets/steam/apps/" + appID + "/library_hero.jpg",
                s.SteamSharedCdn + "/store_item_assets/steam/apps/" + appID + "/header.jpg",
                s.SteamLegacyCdn + "/steam/apps/" + appID + "/library_hero.jpg",
                s.SteamLegacyCdn + "/steam/apps/" + appID + "/header.jpg"};
    }
    for (const auto& url : urls)
        if (auto path = downloadArtwork(ctx, kind, url, game); !path.empty()) return path;
    // fetchSteamAppDetailsArtwork stores what it finds as a banner, so no other kind may fall
    // through to it.
    if (kind == "banner") return fetchSteamAppDetailsArtwork(ctx, appID, game);
    return {};
}

std::string fetchSteamAppDetailsArtwork(const ArtworkContext& ctx, const std::string& appID, const Game& game) {
    const std::string url =
        ctx.Services.SteamStore + "/api/appdetails?" + queryString({{"appids", appID}, {"l", "english"}});
    const Fetched got = getText(ctx, ctx.ArtworkClient, url, kBrowserAgent, kAppDetailsLimit);
    if (!got.ok) return {};
    auto doc = parseJSONDocument(got.body);
    if (!doc || !doc->is_object()) return {};
    // The answer is keyed by the id asked for, as in {"220": {"success": true, "data": {...}}},
    // and each level is checked before it is entered.
    auto member = doc->find(appID);
    if (member == doc->end() || !member->is_object()) return {};
    auto success = member->find("success");
    if (success == member->end() || !success->is_boolean() || !success->get<bool>()) return {};
    auto data = member->find("data");
    if (data == member->end() || !data->is_object()) return {};
    const std::string name = textMember(*data, "name");
    // Guards against an id that belongs to another game; details without a name are let through.
    if (!name.empty() && !titleLikelyMatches(game.Name, name)) return {};
    for (const char* key : {"background_raw", "background", "header_image"}) {
        const std::string address = textMember(*data, key);
        if (address.empty()) continue;
        if (auto path = downloadArtwork(ctx, "banner", address, game); !path.empty()) return path;
    }
    return {};
}

std::string appIDFromStoreSearch(std::string_view json, std::string_view title) {
    auto doc = parseJSONDocument(json);
    if (!doc || !doc->is_object()) return {};
    auto items = doc->find("items");
    if (items == doc->end() || items->is_null()) return {};
    if (!items->is_array()) return {};
    // The whole answer must have the expected shape before any item is taken.
    for (const auto& item : *items) {
        if (!item.is_object()) return {};
        for (const char* key : {"name", "type"})
            if (auto it = item.find(key); it != item.end() && !it->is_string() && !it->is_null()) return {};
        // Null counts as missing, but an id such as 1.5 or "10" rejects the whole answer, and the
        // search moves on to the suggestions.
        if (auto it = item.find("id"); it != item.end() && !it->is_number_integer() && !it->is_null()) return {};
    }
    for (const auto& item : *items) {
        std::int64_t id = 0;
        if (auto it = item.find("id"); it != item.end() && it->is_number_integer()) id = it->get<std::int64_t>();
        const std::string type = textMember(item, "type");
        // An id left at 0 was missing or null. An empty type is accepted; a type other than app is
        // passed over.
        if (id <= 0 || !(type.empty() || type == "app")) continue;
        if (titleLikelyMatches(title, textMember(item, "name"))) return std::to_string(id);
    }
    return {};
}

std::string appIDFromSuggestions(std::string_view html, std::string_view title) {
    return appIDFromBlocks(suggestionLink(), suggestionName(), html, title);
}

std::string appIDFromSearchPage(std::string_view html, std::string_view title) {
    return appIDFromBlocks(resultRow(), resultTitle(), html, title);
}

std::string searchSteamStoreAppID(const ArtworkContext& ctx, const std::string& title) {
    if (auto known = knownSteamAppID(title); !known.empty()) return known;
    const std::string& store = ctx.Services.SteamStore;

    const Fetched search = getText(ctx, ctx.ArtworkClient,
                                   store + "/api/storesearch/?" +
                                       queryString({{"term", title}, {"l", "english"}, {"cc", "US"}}),
                                   launcherAgent(ctx), kSearchLimit);
    // A failed request and an answer without a match are treated alike: both fall through to the
    // next source.
    if (search.ok)
        if (auto id = appIDFromStoreSearch(search.body, title); !id.empty()) return id;

    const Fetched suggest = getText(
        ctx, ctx.ArtworkClient,
        store + "/search/suggest?" +
            queryString({{"term", title}, {"f", "games"}, {"cc", "US"}, {"l", "english"}, {"realm", "1"}}),
        kBrowserAgent, kSearchLimit, true);
    if (suggest.ok)
        if (auto id = appIDFromSuggestions(suggest.body, title); !id.empty()) return id;

    const Fetched page = getText(ctx, ctx.ArtworkClient,
                                 store + "/search/?" +
                                     queryString({{"term", title}, {"category1", "998"}, {"l", "english"}}),
                                 kBrowserAgent, kSearchPageLimit, true);
    if (page.ok) return appIDFromSearchPage(page.body, title);
    return {};
}

}  // namespace corvane
