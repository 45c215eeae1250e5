#pragma once
// Developer and publisher names: the Steam store first, then the knowledge
// base, then the fixed per-title table, and one way of writing each company.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "artwork/artwork_context.h"
#include "library/game.h"

namespace corvane {

struct StudioFacts {
    std::string StoreName;  // Steam only
    std::string Developer;
    std::string Publisher;
    bool Found = false;
};

// For "game" entries only; other kinds come back unchanged.
Game enrichOneGameMetadata(const ArtworkContext& ctx, Game game);

// Steam's app details of a "game" app; with a title, only when its store name matches.
StudioFacts steamGameMetadata(const ArtworkContext& ctx, const std::string& appID, const std::string& title);
StudioFacts wikidataGameMetadata(const ArtworkContext& ctx, const std::string& title);
std::map<std::string, std::string> wikidataLabels(const ArtworkContext& ctx, const std::vector<std::string>& ids);

std::string canonicalStudio(std::string_view name);
std::string canonicalPublisher(std::string_view name);
bool publisherLooksLikeStudio(std::string_view publisher);

// The pure readings of the answers, for tests and fuzzing.
StudioFacts steamMetadataFromAnswer(std::string_view json, const std::string& appID, const std::string& title);
std::string wikidataEntityFromSearch(std::string_view json, std::string_view title);
std::pair<std::string, std::string> wikidataClaimIDs(std::string_view json, const std::string& entity);  // developer, publisher
std::map<std::string, std::string> wikidataLabelsFromAnswer(std::string_view json);

}  // namespace corvane
