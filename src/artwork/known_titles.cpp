/*
 * Answers questions about particular titles from fixed tables: a Steam id, a studio, a Wikipedia
 * search text, or addresses of pages and pictures. Titles pass through normalizeName both when a
 * table is built and when it is asked, so the two sides must keep using the same function.
 * Addresses are stored as a service and a path and joined only at lookup, with the bases the
 * caller supplies. An unknown title gives an empty result, and no request is made here.
 */
#include "artwork/known_titles.h"

#include <map>

#include "rules/normalize.h"

namespace corvane {
namespace {

using Table = std::map<std::string, std::string, std::less<>>;

// The first row wins when two titles normalise to the same key, because emplace leaves an existing
// entry alone.
Table byNormalizedName(std::initializer_list<std::pair<std::string_view, std::string_view>> rows) {
    Table t;
    for (const auto& [title, value] : rows) t.emplace(normalizeName(title), value);
    return t;
}

// Built on the first call and then shared; C++ makes that first initialisation thread-safe, and
// the table is not changed afterwards. Different titles may share an id, as the two State of Decay
// 2 rows do.
const Table& steamAppIDs() {
    static const Table t = byNormalizedName({
        {"Need for Speed", "1262540"},
        {"Need for Speed Heat", "1222680"},
        {"MultiVersus", "1818750"},
        {"Muck", "1625450"},
        {"Mass Effect Legendary Edition", "1328670"},
        {"Marvel's Spider-Man Remastered", "1817070"},
        {"Marvel's Guardians of the Galaxy", "1088850"},
        {"Saints Row", "742420"},
        {"Saints Row IV", "206420"},
        {"Saints Row IV: Re-Elected", "206420"},
        {"Saints Row: The Third Remastered", "978300"},
        {"State of Decay 2", "495420"},
        {"State of Decay 2: Juggernaut Edition", "495420"},
        {"Tower Unite", "394690"},
        {"Schedule I", "3164500"},
        {"Subnautica 2", "1962700"},
        {"Police Simulator: Patrol Officers", "997010"},
        {"VRChat", "438100"},
        {"STAR WARS Jedi: Fallen Order", "1172380"},
        {"STAR WARS Jedi: Survivor", "1774580"},
        {"Transformers: War for Cybertron", "42650"},
        {"Transformers: Fall of Cybertron", "213120"},
        {"Transformers: Rise of the Dark Spark", "245760"},
        {"Transformers: Devastation", "338930"},
        {"Transformers: EarthSpark - Expedition", "1955800"},
    });
    return t;
}

// Independent of the id table: Fortnite has a studio but no Steam id here, while Muck has an id
// but no studio. A new title may need a row in both.
const Table& studios() {
    static const Table t = byNormalizedName({
        {"Saints Row", "Volition"},
        {"Saints Row IV", "Volition"},
        {"Saints Row IV: Re-Elected", "Volition"},
        {"Saints Row: The Third Remastered", "Volition"},
        {"State of Decay 2", "Undead Labs"},
        {"State of Decay 2: Juggernaut Edition", "Undead Labs"},
        {"Tower Unite", "PixelTail Games"},
        {"Towers Unite", "PixelTail Games"},
        {"Schedule I", "TVGS"},
        {"Subnautica 2", "Unknown Worlds Entertainment"},
        {"Police Simulator: Patrol Officers", "Aesir Interactive"},
        {"VRChat", "VRChat Inc."},
        {"Fortnite", "Epic Games Inc."},
        {"STAR WARS Jedi: Fallen Order", "Respawn Entertainment"},
        {"STAR WARS Jedi: Survivor", "Respawn Entertainment"},
        {"Transformers: The Game", "Traveller's Tales"},
        {"Transformers: Revenge of the Fallen", "Beenox"},
        {"Transformers: War for Cybertron", "High Moon Studios"},
        {"Transformers: Fall of Cybertron", "High Moon Studios"},
        {"Transformers: Rise of the Dark Spark", "Edge of Reality"},
        {"Transformers: Devastation", "PlatinumGames"},
        {"Transformers: EarthSpark - Expedition", "Tessera Studios"},
    });
    return t;
}

// The value is the complete search text, and its inner quotation marks are part of it.
const Table& wikipediaSearches() {
    static const Table t = byNormalizedName({
        {"Transformers: The Game", "\"Transformers: The Game\" video game"},
        {"Transformers: Revenge of the Fallen", "\"Transformers: Revenge of the Fallen\" video game"},
    });
    return t;
}

// An address on one of the services: the service's base, then the path.
struct Address {
    // A pointer to a member rather than an address, because the tables are static while the
    // service bases arrive with each call. The same row therefore follows whatever bases the
    // caller passes.
    std::string ServiceAddresses::*service;
    std::string_view path;
};
using AddressTable = std::multimap<std::string, Address, std::less<>>;

// A multimap, so one title can carry several addresses. Rows whose titles normalise alike are all
// kept, unlike in byNormalizedName, and their order in the list is the order in which they are
// handed out.
AddressTable addressesByName(std::initializer_list<std::pair<std::string_view, Address>> rows) {
    AddressTable t;
    for (const auto& [title, a] : rows) t.emplace(normalizeName(title), a);  // keeps list order per key
    return t;
}

const AddressTable& storePages() {
    static const AddressTable t = addressesByName({
        {"Fortnite", {&ServiceAddresses::EpicStore, "/en-US/p/fortnite"}},
        {"STAR WARS Jedi: Fallen Order", {&ServiceAddresses::EaSite, "/games/starwars/jedi-fallen-order"}},
        {"STAR WARS Jedi: Survivor", {&ServiceAddresses::EaSite, "/games/starwars/jedi-survivor"}},
    });
    return t;
}

// The path is split over two adjacent literals, which the compiler joins into one.
const AddressTable& officialPictures() {
    static const AddressTable t = addressesByName({
        {"Fortnite",
         {&ServiceAddresses::EpicOfferCdn,
          "/offer/fn/FNECO_36-10_ForbiddenFruit_EGS_Launcher_KeyArt_Blade_2560x1440_2560x1440-"
          "abce17aa0386b48069aa42c1ebf7b864"}},
    });
    return t;
}

// Kept apart from the official pictures because the enrichment tries these later, after the Steam,
// official and Epic sources have given no banner.
const AddressTable& fallbackPictures() {
    static const AddressTable t = addressesByName({
        {"Transformers: The Game",
         {&ServiceAddresses::NewsSiteEs, "/juegos/2068/transformers/fotos/ficha/transformers-1684298.jpg"}},
        {"Transformers: Revenge of the Fallen", {&ServiceAddresses::NewsSiteBr, "/arquivos/capas/3310.jpg"}},
    });
    return t;
}

std::string lookup(const Table& t, std::string_view title) {
    auto it = t.find(normalizeName(title));
    return it == t.end() ? std::string() : it->second;
}

std::vector<std::string> lookupAll(const AddressTable& t, const ServiceAddresses& s, std::string_view title) {
    std::vector<std::string> out;
    auto [from, to] = t.equal_range(normalizeName(title));
    // Every row for the title is joined as base plus path. The paths bring their own leading
    // slash, so none is added here.
    for (auto it = from; it != to; ++it) out.push_back(s.*(it->second.service) + std::string(it->second.path));
    return out;
}

}  // namespace

// Callers ask this only when the entry itself carries no app id, so a row here does not override a
// stored one.
std::string knownSteamAppID(std::string_view title) { return lookup(steamAppIDs(), title); }
std::string studioOverride(std::string_view title) { return lookup(studios(), title); }
std::string wikipediaSearchOverride(std::string_view title) { return lookup(wikipediaSearches(), title); }

// Only the first row counts for a page, so a second row for the same title would have no effect.
std::string officialStorePage(const ServiceAddresses& services, std::string_view title) {
    auto all = lookupAll(storePages(), services, title);
    return all.empty() ? std::string() : all.front();
}
std::vector<std::string> officialArtworkURLs(const ServiceAddresses& services, std::string_view title) {
    return lookupAll(officialPictures(), services, title);
}
// Order matters to the callers: the enrichment downloads these in turn until one succeeds, while
// the public address takes the first without trying it.
std::vector<std::string> fallbackArtworkURLs(const ServiceAddresses& services, std::string_view title) {
    return lookupAll(fallbackPictures(), services, title);
}

}  // namespace corvane
