#pragma once
// The per-title enrichment: which sources are asked for a banner and a logo,
// and in which order. Works on a copy of the entry and hands it back.
#include <string>

#include "artwork/artwork_context.h"
#include "library/game.h"

namespace corvane {

// Banner and logo (and an app id found on the way) for one entry: stored
// files first, then for "game" entries the web sources, then the local banner.
Game enrichOneGame(const ArtworkContext& ctx, Game game);

// A public picture address for the entry without any request: the Steam
// header for a numeric app id, else the first official or fallback picture.
std::string publicArtworkURL(const ServiceAddresses& services, const Game& game);

// The scan's per-title step for a "game" entry that needs work: developer
// and publisher, then (installed, with an executable) a logo from its icon,
// then banner and logo. Entries of other kinds come back unchanged. When the
// entry still lacks its banner or studio and every web request made for it
// had a definite answer, ArtworkNotFoundAt is set to now (ctx.Now); else it
// is cleared.
Game enrichTitle(const ArtworkContext& ctx, Game game);

}  // namespace corvane
