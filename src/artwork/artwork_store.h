#pragma once
// Where pictures live and how they are named: one file per entry and kind in
// the artwork folder, named by a key of the entry's ID and name.
#include <string>
#include <string_view>

#include "artwork/artwork_context.h"
#include "library/game.h"

namespace corvane {

// <data folder>/artwork, created (0755) each time it is asked for; a failure
// to create it shows later as failing file operations.
std::string artworkDir(const ArtworkContext& ctx);

// 20 hex digits of SHA-256("art-v4|<ID>|<Name>|<kind>", trimmed, lower case), "_", kind.
std::string artworkKey(std::string_view kind, const Game& game);

// The first existing file (not folder) named <key>.<anything>, by name; empty when none.
std::string cachedArtwork(const ArtworkContext& ctx, std::string_view kind, const Game& game);

// The extension for a sniffed type: ".jpg", ".png", ".webp", ".gif"; empty for anything else.
std::string artworkExtension(std::string_view sniffedType);

// Downloads a picture with the launcher agent (at most 16 MiB; a longer body
// is rejected) and stores it as <key><extension> by its sniffed type. Empty
// when the address is empty, the request fails or is not a 200, the body is
// shorter than 1,024 bytes or is not a JPEG, PNG, WebP or GIF picture, or the
// write fails; otherwise the stored file's path.
std::string downloadArtwork(const ArtworkContext& ctx, std::string_view kind, const std::string& url, const Game& game);

inline constexpr std::uint64_t kPictureLimit = 16u << 20;

}  // namespace corvane
