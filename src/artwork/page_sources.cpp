/*
 * Finds a banner for a game on web pages and hands the picture address to downloadArtwork, whose
 * returned path is the result; an empty string means that the source had nothing and the caller
 * may try another. Official pictures and pages come first in the Epic path too, which calls the
 * official lookup before it searches the store. Page text is normalised, then its declared images
 * are tried before addresses merely found in the text. The Epic and encyclopedia paths compare
 * titles, because a search can return another game. Fetching is kept apart from the parsing and
 * scoring functions, which work on text alone.
 */
#include "artwork/page_sources.h"

#include <re2/re2.h>

#include <algorithm>
#include <set>

#include "artwork/artwork_store.h"
#include "artwork/html_text.h"
#include "artwork/known_titles.h"
#include "artwork/title_match.h"
#include "rules/normalize.h"
#include "support/json_text.h"
#include "support/text.h"

namespace corvane {
namespace {

// Size limits in bytes, handed to getText for each kind of page: 8u << 20 is 8 MiB.
constexpr std::uint64_t kOfficialPageLimit = 8u << 20;
constexpr std::uint64_t kStoreSearchLimit = 4u << 20;
constexpr std::uint64_t kProductPageLimit = 5u << 20;
constexpr std::uint64_t kEncyclopediaLimit = 2u << 20;
constexpr std::string_view kStoreTitleSuffix = " | Download and Play for Free - Epic Games Store";

// Real domain names: pages name the real hosts whatever the service addresses say.
constexpr std::string_view kEpicDomain = "epicgames.com";
constexpr std::string_view kEaDomain = "ea.com";
constexpr std::string_view kEpicOfferCdnHost = "cdn1.epicgames.com";
constexpr std::string_view kEaMediaHost = "media.contentapi.ea.com";

// RE2 writes pattern errors to its log by default; this turns that off.
re2::RE2::Options quiet() {
    re2::RE2::Options o;
    o.set_log_errors(false);
    return o;
}

// The address ends at a quote, angle bracket, backslash or space, so it can be picked out of
// attributes and inline scripts alike. Escaped slashes must be made plain beforehand, or an
// address would not match. The expression is compiled once, on first use.
const re2::RE2& pictureAddress() {
    static const re2::RE2 re("https://[^\"'<>\\\\ ]+", quiet());
    return re;
}
// Group 1 is the whole link. The closing quote has to follow the product part directly, so a link
// with a query string after it does not match.
const re2::RE2& productLink() {
    static const re2::RE2 re("(?i)href=[\"']([^\"']*/p/[^\"'?]+)[\"']", quiet());
    return re;
}

// The search resumes behind the inserted text, so a replacement is never replaced again. The from
// text must not be empty, or the loop would not end.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string trimmed(std::string_view s) { return std::string(trimSpace(s)); }

// Reads obj[a], or obj[a][b] when b is given. A missing member or one of another type gives an
// empty string, so callers need only one check.
std::string memberText(const Json& obj, const char* a, const char* b = nullptr) {
    auto it = obj.find(a);
    if (it == obj.end()) return {};
    if (b) {
        if (!it->is_object()) return {};
        auto inner = it->find(b);
        return inner != it->end() && inner->is_string() ? inner->get<std::string>() : std::string();
    }
    return it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// Entities go first, because decoding them can itself produce a backslash that belongs to an
// escaped slash.
std::string preparePageText(std::string_view body) {
    std::string text = decodeHtmlEntities(body);
    replaceAll(text, "\\/", "/");
    replaceAll(text, "\\u002F", "/");
    replaceAll(text, "\\u002f", "/");
    return text;
}

// Each word counts once however often it occurs, but overlapping words add up: "favicon" also
// contains "icon" and costs 10. An address on the Epic domain with "offer", "hero" and "1920x1080"
// scores 3 + 3 + 3 + 2 = 11.
int pictureAddressScore(std::string_view url) {
    const std::string lower = toLowerASCII(url);
    int score = 0;
    for (std::string_view w : {"keyart", "key-art", "hero", "background", "launcher", "2560x1440", "1920x1080", "3840",
                               "store", "offer"})
        if (contains(lower, w)) score += 3;
    for (std::string_view w : {"logo", "icon", "avatar", "favicon", "badge"})
        if (contains(lower, w)) score -= 5;
    if (contains(lower, kEpicDomain) || contains(lower, kEaDomain)) score += 2;
    return score;
}

std::vector<std::string> declaredPageImages(std::string_view pageText) {
    std::vector<std::string> out;
    for (std::string_view name : {"og:image", "twitter:image", "twitter:image:src"}) {
        const std::string value = decodeHtmlEntities(trimmed(metaContent(pageText, name, true)));
        if (value.starts_with("http")) out.push_back(value);
    }
    return out;
}

std::vector<std::string> pageImageCandidates(std::string_view pageText) {
    struct Cand {
        std::string u;
        int score;
    };
    std::vector<Cand> cands;
    std::set<std::string> seen;
    for (std::string_view match : findAll(pictureAddress(), pageText, 250)) {
        // In scripts and style sheets the match runs on into the punctuation behind the address:
        // "a.jpg)," loses both the comma and the bracket.
        while (!match.empty() && std::string_view(")],;}").find(match.back()) != std::string_view::npos)
            match.remove_suffix(1);
        std::string u(match);
        // Duplicates are dropped after the trimming, so the same address with different
        // punctuation behind it counts once.
        if (!seen.insert(u).second) continue;
        const std::string lower = toLowerASCII(u);
        // The two media hosts are accepted without a picture extension in the address.
        if (!(contains(lower, ".jpg") || contains(lower, ".jpeg") || contains(lower, ".png") ||
              contains(lower, ".webp") || contains(lower, kEpicOfferCdnHost) || contains(lower, kEaMediaHost)))
            continue;
        const int score = pictureAddressScore(u);
        // A score of 0 is not enough: a picture address with none of the telling words is left
        // out.
        if (score > 0) cands.push_back({std::move(u), score});
    }
    std::stable_sort(cands.begin(), cands.end(), [](const Cand& a, const Cand& b) { return a.score > b.score; });
    std::vector<std::string> out;
    for (std::size_t i = 0; i < cands.size() && i < 12; ++i) out.push_back(std::move(cands[i].u));
    return out;
}

std::string fetchPageHeroArtwork(const ArtworkContext& ctx, const std::string& pageURL, const Game& game) {
    const Fetched page = getText(ctx, ctx.ArtworkClient, pageURL, kDesktopAgent, kOfficialPageLimit, true,
                                 {{"Accept-Language", "en-US,en;q=0.9"}});
    if (!page.ok) return {};
    const std::string text = preparePageText(page.body);
    // An empty path from downloadArtwork moves on to the next address, so the order of the two
    // loops is the order of preference.
    for (const auto& url : declaredPageImages(text))
        if (auto path = downloadArtwork(ctx, "banner", url, game); !path.empty()) return path;
    for (const auto& url : pageImageCandidates(text))
        if (auto path = downloadArtwork(ctx, "banner", url, game); !path.empty()) return path;
    return {};
}

std::string fetchKnownOfficialStoreArtwork(const ArtworkContext& ctx, const Game& game) {
    for (const auto& url : officialArtworkURLs(ctx.Services, game.Name))
        if (auto path = downloadArtwork(ctx, "banner", url, game); !path.empty()) return path;
    if (auto page = officialStorePage(ctx.Services, game.Name); !page.empty())
        if (auto path = fetchPageHeroArtwork(ctx, page, game); !path.empty()) return path;
    return {};
}

std::vector<std::string> epicProductLinks(std::string_view html, std::string_view storeBase) {
    std::vector<std::string> out;
    // The slash at the end makes the comparison stop at the host's end; without it, a longer host
    // name that merely begins like the store's would pass.
    const std::string prefix = std::string(storeBase) + "/";
    for (std::string_view group : findAll(productLink(), html, 10)) {
        std::string link = decodeHtmlEntities(group);
        if (link.starts_with("/")) link = std::string(storeBase) + link;
        if (link.starts_with(prefix)) out.push_back(std::move(link));
    }
    return out;
}

std::string fetchEpicStoreArtwork(const ArtworkContext& ctx, const Game& game) {
    if (auto path = fetchKnownOfficialStoreArtwork(ctx, game); !path.empty()) return path;
    const std::string& store = ctx.Services.EpicStore;
    // This title has a fixed product page, so it skips both the search and the title check further
    // down.
    const bool fortnite = normalizeName(game.Name) == "fortnite";
    std::string product;
    if (fortnite) {
        product = store + "/en-US/p/fortnite";
    } else {
        const Fetched search = getText(
            ctx, ctx.ArtworkClient,
            store + "/en-US/browse?" +
                queryString({{"q", game.Name}, {"sortBy", "relevancy"}, {"sortDir", "DESC"}, {"count", "40"}}),
            launcherAgent(ctx), kStoreSearchLimit, true);
        if (!search.ok) return {};
        // Links on the page name the real store; an overridden store is its stand-in.
        const std::string html = search.body;
        auto links = epicProductLinks(html, store);
        // A page may name the default store address although another one is configured. Such links
        // are collected against the default and then mapped to the configured service before they
        // are fetched.
        if (links.empty()) {
            static const ServiceAddresses defaults;
            for (auto& l : epicProductLinks(html, defaults.EpicStore)) links.push_back(resolveServiceAddress(ctx.Services, l));
        }
        if (links.empty()) return {};
        // Only the first link is followed; if its title does not fit, the function gives up
        // instead of trying the next one.
        product = links.front();
    }
    const Fetched page = getText(ctx, ctx.ArtworkClient, product, launcherAgent(ctx), kProductPageLimit);
    if (!page.ok) return {};
    std::string title = decodeHtmlEntities(metaContent(page.body, "og:title", false));
    if (!title.empty()) {
        // The store's suffix would disturb the comparison: "Hades | Download and Play for Free -
        // Epic Games Store" is compared as "Hades". A page without a title skips the check and is
        // accepted.
        if (title.ends_with(kStoreTitleSuffix)) title.resize(title.size() - kStoreTitleSuffix.size());
        if (!fortnite && !titleLikelyMatches(game.Name, title)) return {};
    }
    const std::string image = decodeHtmlEntities(metaContent(page.body, "og:image", false));
    if (image.empty()) return {};
    return downloadArtwork(ctx, "banner", image, game);
}

std::string wikipediaPicture(std::string_view json, std::string_view title) {
    auto doc = parseJSONDocument(json);
    if (!doc || !doc->is_object()) return {};
    auto query = doc->find("query");
    if (query == doc->end() || !query->is_object()) return {};
    auto pages = query->find("pages");
    if (pages == query->end() || !pages->is_object()) return {};
    // Starting at -1 lets even a page with score 0 be recorded; the threshold at the end decides
    // whether it is used.
    int best = -1;
    std::string picture;
    for (const auto& [id, page] : pages->items()) {
        if (!page.is_object()) continue;
        std::string pic = memberText(page, "original", "source");
        // The full-size picture is preferred to the thumbnail. Pages with neither are skipped
        // before scoring, so they cannot beat a page that has one.
        if (pic.empty()) pic = memberText(page, "thumbnail", "source");
        if (pic.empty()) continue;
        const std::string extract = toLowerASCII(memberText(page, "extract"));
        int score = 0;
        if (titleLikelyMatches(title, memberText(page, "title"))) score += 4;
        if (contains(extract, "video game")) score += 3;
        if (contains(extract, "game developed") || contains(extract, "game published")) score += 1;
        // Strictly greater, so the first page visited wins a tie.
        if (score > best) {
            best = score;
            picture = std::move(pic);
        }
    }
    // A matching title (4) or the words "video game" (3) suffice alone; "game developed" alone
    // scores 1 and is refused.
    return best >= 3 ? picture : std::string();
}

std::string fetchWikipediaArtwork(const ArtworkContext& ctx, const Game& game) {
    std::string search = wikipediaSearchOverride(game.Name);
    // The added words steer the search towards the game when its name is also an ordinary word or
    // a film.
    if (search.empty()) search = game.Name + " video game";
    // One request both searches and returns what wikipediaPicture scores: up to four articles with
    // their original and thumbnail pictures and the first two sentences as plain text.
    const std::string url = ctx.Services.Wikipedia + "/w/api.php?" +
                            queryString({{"action", "query"},
                                         {"format", "json"},
                                         {"generator", "search"},
                                         {"gsrsearch", search},
                                         {"gsrnamespace", "0"},
                                         {"gsrlimit", "4"},
                                         {"prop", "pageimages|extracts"},
                                         {"pithumbsize", "1800"},
                                         {"piprop", "thumbnail|original"},
                                         {"exintro", "1"},
                                         {"explaintext", "1"},
                                         {"exsentences", "2"}});
    const Fetched got = getText(ctx, ctx.ArtworkClient, url, contactAgent(ctx), kEncyclopediaLimit);
    if (!got.ok) return {};
    // Scored against the game's own name, not the search phrase, which may be an override or carry
    // the added words.
    const std::string picture = wikipediaPicture(got.body, game.Name);
    return picture.empty() ? std::string() : downloadArtwork(ctx, "banner", picture, game);
}

}  // namespace corvane
