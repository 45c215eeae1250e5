#pragma once
// Banners from web pages: the makers' own pictures and pages, the Epic Games
// Store, and the English encyclopedia.
#include <string>
#include <string_view>
#include <vector>

#include "artwork/artwork_context.h"
#include "library/game.h"

namespace corvane {

std::string fetchKnownOfficialStoreArtwork(const ArtworkContext& ctx, const Game& game);
std::string fetchPageHeroArtwork(const ArtworkContext& ctx, const std::string& pageURL, const Game& game);
std::string fetchEpicStoreArtwork(const ArtworkContext& ctx, const Game& game);
std::string fetchWikipediaArtwork(const ArtworkContext& ctx, const Game& game);

// The pure steps, for tests and fuzzing.
// Entities decoded, then escaped slashes ("\/", "\u002F", "\u002f") made plain.
std::string preparePageText(std::string_view body);
// The score of a picture address found on a page (words, minus icons, plus the two makers' domains).
int pictureAddressScore(std::string_view url);
// Declared images (og:image, twitter:image, twitter:image:src) that begin with "http", in that order.
std::vector<std::string> declaredPageImages(std::string_view pageText);
// Positive-scored picture addresses of the page, best first (page order among equals), at most 12.
std::vector<std::string> pageImageCandidates(std::string_view pageText);
// The product links of a store search page, completed and kept only on the store's own host.
std::vector<std::string> epicProductLinks(std::string_view html, std::string_view storeBase);
// The page picture of an encyclopedia answer (a score of 3 or more) or empty.
std::string wikipediaPicture(std::string_view json, std::string_view title);

}  // namespace corvane
