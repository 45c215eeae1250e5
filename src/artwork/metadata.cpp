/*
 * Fills in a game's studio and publisher from Steam's store first and Wikidata second, and settles
 * differing spellings of a company on one form. enrichOneGameMetadata drives it: it picks an app
 * id, asks Steam, turns to Wikidata only while the developer is still blank, and then applies the
 * fallbacks and the fixed studio names. Fetching is kept apart from parsing, so the functions that
 * take a JSON string make no requests. A failed request, unparsable answer or title mismatch comes
 * back as empty facts, which leave the game's fields as they were.
 */
#include "artwork/metadata.h"

#include "artwork/known_titles.h"
#include "artwork/steam_sources.h"
#include "artwork/title_match.h"
#include "support/json_text.h"
#include "support/text.h"

namespace corvane {
namespace {

// Passed as the last argument of getText, one for each kind of answer: 2u << 20 is 2,097,152 and
// 1u << 20 is 1,048,576.
constexpr std::uint64_t kSteamLimit = 2u << 20;
constexpr std::uint64_t kSearchLimit = 1u << 20;
constexpr std::uint64_t kClaimsLimit = 2u << 20;
constexpr std::uint64_t kLabelsLimit = 1u << 20;

// Forms must be written in lower case and without outer spaces, because canonical compares them
// for equality with a trimmed, lower-cased name. A form with a capital letter would never match.
struct CanonicalRow {
    std::initializer_list<std::string_view> forms;
    std::string_view name;
};

// Spellings are listed one by one, since punctuation counts: "activision inc" and "activision,
// inc." are separate forms. The Traveller's Tales row also holds the curly apostrophe, spelled as
// its three UTF-8 bytes. No canonical name here may be a form of another row, or a second pass
// would change the result of the first.
const CanonicalRow kStudios[] = {
    {{"activision", "activision inc", "activision inc.", "activision, inc.", "activision publishing",
      "activision publishing inc.", "activision publishing, inc."},
     "Activision Inc."},
    {{"epic games", "epic games inc", "epic games inc.", "epic games, inc."}, "Epic Games Inc."},
    {{"vrchat", "vrchat inc", "vrchat inc.", "vrchat, inc."}, "VRChat Inc."},
    {{"respawn", "respawn entertainment", "respawn entertainment llc", "respawn entertainment inc.",
      "respawn entertainment, llc", "respawn entertainment, inc."},
     "Respawn Entertainment"},
    {{"tt games", "traveller's tales", "travellers tales", "traveller\xE2\x80\x99s tales"}, "Traveller's Tales"},
    {{"tvgs llc"}, "TVGS"},
    {{"high moon", "high moon studios, inc."}, "High Moon Studios"},
    {{"beenox inc.", "beenox studios"}, "Beenox"},
    {{"volition inc.", "volition, inc.", "deep silver volition", "deep silver volition llc"}, "Volition"},
    {{"platinum games", "platinumgames inc."}, "PlatinumGames"},
    {{"unknown worlds", "unknown worlds entertainment, inc."}, "Unknown Worlds Entertainment"},
    {{"pixeltail games", "pixeltail games llc", "pixeltail games, llc"}, "PixelTail Games"},
    {{"tessera studios s.l."}, "Tessera Studios"},
    {{"aesir interactive gmbh"}, "Aesir Interactive"},
};

// Kept apart from kStudios because the same words can need different treatment by role: "Koch
// Media GmbH" becomes "PLAION" as a publisher but stays as written as a studio.
const CanonicalRow kPublishers[] = {
    {{"activision", "activision inc", "activision inc.", "activision, inc.", "activision publishing",
      "activision publishing inc.", "activision publishing, inc."},
     "Activision Inc."},
    {{"epic games", "epic games inc", "epic games inc.", "epic games, inc."}, "Epic Games Inc."},
    {{"plaion gmbh", "koch media gmbh", "koch media gmbh, austria"}, "PLAION"},
    {{"electronic arts inc.", "electronic arts, inc."}, "Electronic Arts"},
};

// Rows are tried in order and the first equal form wins: " Epic Games, Inc. " is trimmed and
// lowered to "epic games, inc.", which gives "Epic Games Inc.". A name without a row keeps its own
// letter case and loses only its outer spaces.
template <std::size_t N>
std::string canonical(const CanonicalRow (&rows)[N], std::string_view name) {
    const std::string_view t = trimSpace(name);
    const std::string lower = toLowerASCII(t);
    for (const auto& row : rows)
        for (std::string_view form : row.forms)
            if (lower == form) return std::string(row.name);
    return std::string(t);
}

std::string text(const Json& obj, const char* key) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Looks at the first element alone: a list that starts with something other than a string gives
// empty, even if strings follow.
std::string firstText(const Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_array() || it->empty() || !it->front().is_string()) return {};
    return it->front().get<std::string>();
}

// The pointer refers into the parsed document, so it is valid only while the caller keeps that
// document alive and unchanged. Null stands for a missing key as well as a value of another type,
// which lets callers chain lookups with one test per level.
const Json* objectMember(const Json& obj, std::string_view key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    return it != obj.end() && it->is_object() ? &*it : nullptr;
}

// Walks the statements in the order given and skips those that carry no entity id, such as one
// whose value is not an object, instead of giving up at the first.
std::string firstClaimID(const Json& claims, const char* property) {
    auto it = claims.find(property);
    if (it == claims.end() || !it->is_array()) return {};
    for (const auto& statement : *it) {
        const Json* mainsnak = objectMember(statement, "mainsnak");
        const Json* datavalue = mainsnak ? objectMember(*mainsnak, "datavalue") : nullptr;
        const Json* value = datavalue ? objectMember(*datavalue, "value") : nullptr;
        if (!value) continue;
        if (auto id = text(*value, "id"); !id.empty()) return id;
    }
    return {};
}

std::string wikidataURL(const ArtworkContext& ctx, std::vector<std::pair<std::string, std::string>> query) {
    return ctx.Services.Wikidata + "/w/api.php?" + queryString(std::move(query));
}

}  // namespace

std::string canonicalStudio(std::string_view name) { return canonical(kStudios, name); }
std::string canonicalPublisher(std::string_view name) { return canonical(kPublishers, name); }

// Guards the step that copies a publisher into an empty developer field. The fragments are
// searched for anywhere in the lowered name, so "Koch Media GmbH, Austria" is ruled out by "koch
// media". An empty name is ruled out too; any other name passes.
bool publisherLooksLikeStudio(std::string_view publisher) {
    const std::string lower = toLowerASCII(trimSpace(publisher));
    if (lower.empty()) return false;
    for (std::string_view platform :
         {"epic games", "plaion", "koch media", "microsoft corporation", "xbox game studios", "steam",
          "valve corporation", "electronic arts", "ubisoft entertainment", "rockstar games", "take-two", "2k games",
          "warner bros", "deep silver", "astragon entertainment", "gog", "cd projekt s.a."})
        if (lower.find(platform) != std::string::npos) return false;
    return true;
}

// The answer is an object keyed by the app id, so the id asked for must be passed again here.
// Entries whose type is not "game" give nothing.
StudioFacts steamMetadataFromAnswer(std::string_view json, const std::string& appID, const std::string& title) {
    StudioFacts out;
    auto doc = parseJSONDocument(json);
    if (!doc) return out;
    const Json* member = objectMember(*doc, appID);
    if (!member) return out;
    auto success = member->find("success");
    if (success == member->end() || !success->is_boolean() || !success->get<bool>()) return out;
    const Json* data = objectMember(*member, "data");
    if (!data || text(*data, "type") != "game") return out;
    const std::string name = text(*data, "name");
    // An id may come from a search by name, so the store's own title has to agree before its
    // companies are believed. An empty title skips this check.
    if (!title.empty() && !titleLikelyMatches(title, name)) return out;
    out.StoreName = name;
    out.Developer = firstText(*data, "developers");
    out.Publisher = firstText(*data, "publishers");
    // StoreName can be set while Found is false, when the entry matches but names neither company.
    out.Found = !out.Developer.empty() || !out.Publisher.empty();
    return out;
}

StudioFacts steamGameMetadata(const ArtworkContext& ctx, const std::string& appID, const std::string& title) {
    const std::string url =
        ctx.Services.SteamStore + "/api/appdetails?" + queryString({{"appids", appID}, {"l", "english"}});
    const Fetched got = getText(ctx, ctx.MetadataClient, url, launcherAgent(ctx), kSteamLimit);
    if (!got.ok) return {};
    return steamMetadataFromAnswer(got.body, appID, title);
}

// Takes the first result, in the order of the answer, whose label fits the title and whose
// description contains "game". The description test sets a game apart from a film or book of the
// same name; a result without a description is passed over.
std::string wikidataEntityFromSearch(std::string_view json, std::string_view title) {
    auto doc = parseJSONDocument(json);
    if (!doc || !doc->is_object()) return {};
    auto results = doc->find("search");
    if (results == doc->end() || !results->is_array()) return {};
    for (const auto& r : *results) {
        if (!r.is_object()) continue;
        if (!titleLikelyMatches(title, text(r, "label"))) continue;
        if (toLowerASCII(text(r, "description")).find("game") == std::string::npos) continue;
        return text(r, "id");
    }
    return {};
}

std::pair<std::string, std::string> wikidataClaimIDs(std::string_view json, const std::string& entity) {
    auto doc = parseJSONDocument(json);
    if (!doc) return {};
    const Json* entities = objectMember(*doc, "entities");
    const Json* item = entities ? objectMember(*entities, entity) : nullptr;
    const Json* claims = item ? objectMember(*item, "claims") : nullptr;
    if (!claims) return {};
    // P178 is Wikidata's property for developer and P123 the one for publisher. Either id may come
    // back empty.
    return {firstClaimID(*claims, "P178"), firstClaimID(*claims, "P123")};
}

std::map<std::string, std::string> wikidataLabelsFromAnswer(std::string_view json) {
    std::map<std::string, std::string> out;
    auto doc = parseJSONDocument(json);
    if (!doc) return out;
    const Json* entities = objectMember(*doc, "entities");
    if (!entities) return out;
    // Keyed by entity id, so callers look labels up by id and need not rely on order. An entity
    // without an English label gets no entry.
    for (const auto& [id, entity] : entities->items()) {
        const Json* labels = objectMember(entity, "labels");
        const Json* en = labels ? objectMember(*labels, "en") : nullptr;
        if (!en) continue;
        if (auto it = en->find("value"); it != en->end() && it->is_string()) out[id] = it->get<std::string>();
    }
    return out;
}

// Joins the ids with "|" so that one request serves them all. Empty ids are dropped first, and
// with none left no request is made.
std::map<std::string, std::string> wikidataLabels(const ArtworkContext& ctx, const std::vector<std::string>& ids) {
    std::string joined;
    for (const auto& id : ids) {
        if (id.empty()) continue;
        if (!joined.empty()) joined += '|';
        joined += id;
    }
    if (joined.empty()) return {};
    const Fetched got = getText(ctx, ctx.MetadataClient,
                                wikidataURL(ctx, {{"action", "wbgetentities"},
                                                  {"format", "json"},
                                                  {"ids", joined},
                                                  {"props", "labels"},
                                                  {"languages", "en"}}),
                                contactAgent(ctx), kLabelsLimit);
    if (!got.ok) return {};
    return wikidataLabelsFromAnswer(got.body);
}

// Needs up to three requests in sequence, each built from the one before: the title gives an
// entity, the entity its company ids, and the ids their names. The first step that yields nothing
// ends the chain.
StudioFacts wikidataGameMetadata(const ArtworkContext& ctx, const std::string& title) {
    const Fetched search = getText(ctx, ctx.MetadataClient,
                                   wikidataURL(ctx, {{"action", "wbsearchentities"},
                                                     {"format", "json"},
                                                     {"language", "en"},
                                                     {"uselang", "en"},
                                                     {"type", "item"},
                                                     {"limit", "6"},
                                                     {"search", title}}),
                                   contactAgent(ctx), kSearchLimit);
    if (!search.ok) return {};
    const std::string entity = wikidataEntityFromSearch(search.body, title);
    if (entity.empty()) return {};
    const Fetched claims = getText(
        ctx, ctx.MetadataClient,
        wikidataURL(ctx, {{"action", "wbgetentities"}, {"format", "json"}, {"ids", entity}, {"props", "claims"}}),
        contactAgent(ctx), kClaimsLimit);
    if (!claims.ok) return {};
    const auto [developerID, publisherID] = wikidataClaimIDs(claims.body, entity);
    if (developerID.empty() && publisherID.empty()) return {};
    const auto labels = wikidataLabels(ctx, {developerID, publisherID});
    StudioFacts out;
    if (auto it = labels.find(developerID); !developerID.empty() && it != labels.end()) out.Developer = it->second;
    if (auto it = labels.find(publisherID); !publisherID.empty() && it != labels.end()) out.Publisher = it->second;
    // Set once a company id was found, even if no label came back for it, so callers still have to
    // test each name for being empty.
    out.Found = true;
    return out;
}

Game enrichOneGameMetadata(const ArtworkContext& ctx, Game game) {
    if (game.Kind != GameKind::Game) return game;
    const std::string override = studioOverride(game.Name);
    // Sources of the app id run from what the game already carries to the store search, and the
    // first that is not empty wins. The prefix "steam:" is six characters long, hence substr(6).
    std::string appID = game.StoreAppID;
    if (appID.empty() && game.ID.starts_with("steam:")) appID = game.ID.substr(6);
    if (appID.empty()) appID = knownSteamAppID(game.Name);
    if (appID.empty()) appID = searchSteamStoreAppID(ctx, game.Name);
    if (!appID.empty()) {
        const StudioFacts steam = steamGameMetadata(ctx, appID, game.Name);
        if (steam.Found) {
            // Stored only after Steam's answer passed the title check and named a company, so an
            // id that was merely guessed does not stick to the game. Names from Steam replace
            // those the game came with.
            game.StoreAppID = appID;
            if (!steam.Developer.empty()) game.Developer = canonicalStudio(steam.Developer);
            if (!steam.Publisher.empty()) game.Publisher = canonicalPublisher(steam.Publisher);
        }
    }
    if (game.Developer.empty()) {
        const StudioFacts wiki = wikidataGameMetadata(ctx, game.Name);
        if (wiki.Found) {
            if (!wiki.Developer.empty()) game.Developer = canonicalStudio(wiki.Developer);
            // Unlike Steam's, a publisher from Wikidata only fills a blank and never replaces a
            // name already there.
            if (game.Publisher.empty() && !wiki.Publisher.empty()) game.Publisher = canonicalPublisher(wiki.Publisher);
        }
    }
    if (game.Developer.empty() && publisherLooksLikeStudio(game.Publisher)) game.Developer = canonicalStudio(game.Publisher);
    // Applied after the lookups so that it wins over them; they still run, as they also supply the
    // app id and publisher.
    if (!override.empty()) game.Developer = override;
    // Covers names that have not been through the tables yet: those the game arrived with and the
    // override. For names already converted the second pass changes nothing.
    game.Developer = canonicalStudio(game.Developer);
    game.Publisher = canonicalPublisher(game.Publisher);
    return game;
}

}  // namespace corvane
