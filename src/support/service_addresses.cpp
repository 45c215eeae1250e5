/*
 * Overrides and rewrites service base addresses through one table that ties each JSON key to a
 * struct member. Decoding writes override texts into the caller's struct; resolving compares that
 * struct with a default-constructed one and swaps the base of a matching address. A service needs
 * a table row to take part in either.
 */
#include "support/service_addresses.h"

#include "support/json_fields.h"

namespace corvane {
namespace {

struct Entry {
    std::string_view key;
    std::string ServiceAddresses::*field;
};

constexpr Entry kEntries[] = {
    {"service_steam_store", &ServiceAddresses::SteamStore},
    {"service_steam_shared_cdn", &ServiceAddresses::SteamSharedCdn},
    {"service_steam_legacy_cdn", &ServiceAddresses::SteamLegacyCdn},
    {"service_epic_store", &ServiceAddresses::EpicStore},
    {"service_epic_offer_cdn", &ServiceAddresses::EpicOfferCdn},
    {"service_ea_site", &ServiceAddresses::EaSite},
    {"service_ea_media", &ServiceAddresses::EaMedia},
    {"service_news_site_es", &ServiceAddresses::NewsSiteEs},
    {"service_news_site_br", &ServiceAddresses::NewsSiteBr},
    {"service_wikipedia", &ServiceAddresses::Wikipedia},
    {"service_wikidata", &ServiceAddresses::Wikidata},
    {"service_maker_home", &ServiceAddresses::MakerHome},
};

std::string withoutTrailingSlash(std::string s) {
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
}

}  // namespace

void decodeServiceAddresses(const Json& appJson, ServiceAddresses& into) {
    if (!appJson.is_object()) return;
    for (const auto& [key, value] : appJson.items()) {
        // An empty text is skipped too, so it cannot blank out a base address.
        if (!value.is_string() || value.get_ref<const std::string&>().empty()) continue;
        for (const Entry& e : kEntries) {
            if (!equalsIgnoringASCIICase(key, e.key)) continue;
            const auto& text = value.get_ref<const std::string&>();
            // Resolving appends a remainder that starts with "/", so a slash kept here would be
            // doubled; MakerHome keeps its own.
            into.*e.field = e.field == &ServiceAddresses::MakerHome ? text : withoutTrailingSlash(text);
        }
    }
}

// With EaSite overridden to X, its default followed by "/games?p=2" becomes X followed by
// "/games?p=2".
std::string resolveServiceAddress(const ServiceAddresses& services, std::string_view url) {
    static const ServiceAddresses defaults;
    for (const Entry& e : kEntries) {
        // Its default ends in "/", which the boundary test after the base does not expect.
        if (e.field == &ServiceAddresses::MakerHome) continue;
        const std::string& base = defaults.*e.field;
        const std::string& now = services.*e.field;
        if (now == base) continue;
        // Only a whole host matches: https://cdn1.epicgames.com.evil/ is another host.
        if (url.starts_with(base) && (url.size() == base.size() || url[base.size()] == '/' ||
                                      url[base.size()] == '?' || url[base.size()] == '#'))
            return now + std::string(url.substr(base.size()));
    }
    return std::string(url);
}

}  // namespace corvane
