/*
 * Fills in one title's studio, logo and banner by trying sources in a fixed order until a banner
 * turns up. The scan step runs metadata, then icon extraction, then the picture search. That order
 * matters because an extracted icon is handed over only through the artwork folder, where the
 * search finds it as the cached logo. The steps share one context copy whose tally decides whether
 * a miss is remembered.
 */
#include "artwork/enrich.h"

#include "artwork/artwork_store.h"
#include "artwork/executable_icons.h"
#include "artwork/known_titles.h"
#include "artwork/metadata.h"
#include "artwork/page_sources.h"
#include "artwork/steam_sources.h"
#include "platform/fs.h"
#include "rules/identity.h"
#include "rules/user_choices.h"
#include "support/clock.h"
#include "support/text.h"

namespace corvane {

namespace {

Game searchPictures(const ArtworkContext& ctx, Game game) {
    // Set aside because BannerPath is overwritten next; it returns only when no stored or web
    // banner is found. A path that no longer names a file counts as no banner.
    const std::string localBanner =
        !game.BannerPath.empty() && platform::isFile(game.BannerPath) ? game.BannerPath : std::string();
    if (game.LogoPath.empty()) game.LogoPath = cachedArtwork(ctx, "logo", game);
    game.BannerPath = cachedArtwork(ctx, "banner", game);
    if (!game.BannerPath.empty()) return game;
    if (game.Kind != GameKind::Game) {
        game.BannerPath = localBanner;
        return game;
    }

    // The entry's own id wins, then the ID's tail ("steam:620" gives "620"), then the table by
    // title.
    std::string appID = game.StoreAppID;
    if (appID.empty() && game.ID.starts_with("steam:")) appID = game.ID.substr(6);
    if (appID.empty()) appID = knownSteamAppID(game.Name);

    const bool epic = game.Source == "Epic Games";
    if (epic) game.BannerPath = fetchEpicStoreArtwork(ctx, game);
    if (game.BannerPath.empty() && !appID.empty()) {
        game.BannerPath = fetchSteamArtwork(ctx, appID, "banner", game);
        if (game.LogoPath.empty()) game.LogoPath = fetchSteamArtwork(ctx, appID, "logo", game);
    }
    // The store is searched by name only when no id was known. The id found stays on the entry
    // even if its banner cannot be fetched.
    if (game.BannerPath.empty() && appID.empty()) {
        if (auto found = searchSteamStoreAppID(ctx, game.Name); !found.empty()) {
            game.StoreAppID = found;
            game.BannerPath = fetchSteamArtwork(ctx, found, "banner", game);
            if (game.LogoPath.empty()) game.LogoPath = fetchSteamArtwork(ctx, found, "logo", game);
        }
    }
    if (game.BannerPath.empty()) game.BannerPath = fetchKnownOfficialStoreArtwork(ctx, game);
    // Epic entries asked this source first, above, so they are not sent there twice.
    if (game.BannerPath.empty() && !epic) game.BannerPath = fetchEpicStoreArtwork(ctx, game);
    if (game.BannerPath.empty())
        for (const auto& url : fallbackArtworkURLs(ctx.Services, game.Name))
            if (game.BannerPath = downloadArtwork(ctx, "banner", url, game); !game.BannerPath.empty()) break;
    if (game.BannerPath.empty()) game.BannerPath = fetchWikipediaArtwork(ctx, game);
    if (game.BannerPath.empty()) game.BannerPath = localBanner;
    return game;
}

}  // namespace

Game enrichOneGame(const ArtworkContext& ctx, Game game) {
    // A picture the user gave is theirs: no cached or downloaded one takes
    // its place, and no web request looks for another.
    if (userChose(game, UserBanner)) {
        if (game.LogoPath.empty() && !userChose(game, UserLogo)) game.LogoPath = cachedArtwork(ctx, "logo", game);
        return game;
    }
    // An empty logo can be the user's choice too. The search fills an empty LogoPath, so the saved
    // value, empty or not, is put back afterwards.
    const std::string userLogo = userChose(game, UserLogo) ? game.LogoPath : std::string();
    game = searchPictures(ctx, std::move(game));
    if (userChose(game, UserLogo)) game.LogoPath = userLogo;
    return game;
}

std::string publicArtworkURL(const ServiceAddresses& services, const Game& game) {
    std::string appID(trimSpace(game.StoreAppID));
    if (appID.empty() && game.ID.starts_with("steam:")) appID = game.ID.substr(6);
    if (appID.empty()) appID = knownSteamAppID(game.Name);
    if (!appID.empty() && isDecimalDigits(appID))
        return services.SteamSharedCdn + "/store_item_assets/steam/apps/" + appID + "/header.jpg";
    if (auto urls = officialArtworkURLs(services, game.Name); !urls.empty()) return urls.front();
    if (auto urls = fallbackArtworkURLs(services, game.Name); !urls.empty()) return urls.front();
    return {};
}

Game enrichTitle(const ArtworkContext& ctx, Game game) {
    if (game.Kind != GameKind::Game) return game;
    RequestTally tally;
    ArtworkContext counted = ctx;
    // Counts go to a tally of this title's own, so other titles' failures cannot affect the
    // decision below.
    counted.Tally = &tally;
    game = enrichOneGameMetadata(counted, std::move(game));
    if (game.Installed && !game.Executable.empty()) extractExecutableIcons(counted, {game});
    game = enrichOneGame(counted, std::move(game));
    // Only a definite "nothing" from every source asked is worth
    // remembering; after a failure of any kind the next scan asks again.
    const bool lacking = studioMissing(game.Developer) || !platform::isFile(game.BannerPath);
    // With 5 requests asked and 0 undetermined, a lacking entry gets the current time; with 1
    // undetermined it gets 0. No requests at all also gives 0, since nothing was learned.
    game.ArtworkNotFoundAt =
        lacking && tally.asked > 0 && tally.undetermined == 0 ? (ctx.Now ? ctx.Now() : unixSecondsNow()) : 0;
    return game;
}

}  // namespace corvane
