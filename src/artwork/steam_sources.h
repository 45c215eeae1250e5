#pragma once
// Steam as a picture source: the CDN pictures of a known app id, the pictures
// named in the store's app details, and the three ways of finding an app id.
#include <string>
#include <string_view>

#include "artwork/artwork_context.h"
#include "library/game.h"

namespace corvane {

// Logo: the two logo addresses. Banner: the four banner addresses, then the
// app details' pictures. The first stored picture's path, or empty.
std::string fetchSteamArtwork(const ArtworkContext& ctx, const std::string& appID, std::string_view kind,
                              const Game& game);

// background_raw, background, header_image of the app details, when the
// details are a success and their name (if any) matches the entry.
std::string fetchSteamAppDetailsArtwork(const ArtworkContext& ctx, const std::string& appID, const Game& game);

// The known-title table, then the store search, the search suggestions and
// the search page; empty when none finds a matching app.
std::string searchSteamStoreAppID(const ArtworkContext& ctx, const std::string& title);

// The three search answers alone, for tests and fuzzing: the first matching app id or empty.
std::string appIDFromStoreSearch(std::string_view json, std::string_view title);
std::string appIDFromSuggestions(std::string_view html, std::string_view title);
std::string appIDFromSearchPage(std::string_view html, std::string_view title);

}  // namespace corvane
