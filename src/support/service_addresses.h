#pragma once
// Where the outside web services live. Each field is a base address (scheme,
// host, optional port, optional path prefix, no trailing "/"); the build's
// defaults are the real hosts. app.json may override any of them (keys in
// docs/artwork.md); the shipped app.json sets none, tests point them at a
// local fake server.
#include <string>
#include <string_view>

#include "support/json_text.h"

namespace corvane {

struct ServiceAddresses {
    std::string SteamStore = "https://store.steampowered.com";
    std::string SteamSharedCdn = "https://shared.akamai.steamstatic.com";
    std::string SteamLegacyCdn = "https://cdn.akamai.steamstatic.com";
    std::string EpicStore = "https://store.epicgames.com";
    std::string EpicOfferCdn = "https://cdn1.epicgames.com";
    std::string EaSite = "https://www.ea.com";
    std::string EaMedia = "https://media.contentapi.ea.com";
    std::string NewsSiteEs = "https://i.3djuegos.com";
    std::string NewsSiteBr = "https://www.baixakijogos.com.br";
    std::string Wikipedia = "https://en.wikipedia.org";
    std::string Wikidata = "https://www.wikidata.org";
    // The maker's home page, named in the user agents (ends in "/").
    std::string MakerHome = "https://corvanedevelopment.com/";

    bool operator==(const ServiceAddresses&) const = default;
};

// Applies the override keys found in an app.json object; other keys and
// values that are not non-empty texts are ignored.
void decodeServiceAddresses(const Json& appJson, ServiceAddresses& into);

// Addresses that pages and answers carry name the real hosts. When a service
// is overridden, an address on its default base is moved onto the override,
// so answers shaped like the real ones lead to the same stand-in. Any other
// address comes back unchanged.
std::string resolveServiceAddress(const ServiceAddresses& services, std::string_view url);

}  // namespace corvane
