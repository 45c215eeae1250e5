/*
 * Runs enrichOneGame against fake artwork servers and checks which picture source answers, in what
 * order the sources are asked, and what ends up in the returned Game. The fake server is told
 * which paths hold a picture and records the requests it sees, so a source's place in the order
 * shows in that record. Found pictures are stored under a key made by artworkKey, and
 * cachedArtwork finds them again; the tests rely on this to show that a second run needs no
 * network. A local banner is the last resort, behind stored and downloaded ones.
 */
#include <gtest/gtest.h>

#include "artwork/artwork_store.h"
#include "artwork/enrich.h"
#include "fakes/artwork_world.h"
#include "platform/fs.h"
#include "platform/native_path.h"

namespace corvane {
namespace {

using test::ArtworkWorld;

// Sets just the identity fields. A test that needs another kind, a local banner or a logo path
// sets it on the returned entry.
Game game(std::string id, std::string name, std::string source = "Steam") {
    Game g;
    g.ID = std::move(id);
    g.Name = std::move(name);
    g.Kind = GameKind::Game;
    g.Source = std::move(source);
    return g;
}

// The server records a path with its service in front, so expected strings have to be joined the
// same way to compare equal.
std::string p(const char* service, const std::string& rest) { return std::string(service) + rest; }

// Which source answers, and which requests come before it.
TEST(Enrich, SourceOrder) {
    // The whole request list is compared, so an extra request or a changed order fails as surely
    // as a lost one.
    struct Case {
        const char* what;
        Game in;
        std::vector<std::string> pictures;  // paths on the fake server that hold a picture
        std::vector<std::string> requests;  // every request, in order
        std::string storeAppID;             // after
    };
    const std::string cdn = "/store_item_assets/steam/apps/";
    // In the first case the hero is found at once, but the shared CDN has no logo, so the legacy
    // CDN is asked too: three requests for two pictures. In the third case the hero is absent and
    // the header serves as the banner.
    const Case cases[] = {
        {"steam id from the ID; logo from Steam",
         game("steam:620", "Portal 2"),
         {p(test::kSharedCdn, cdn + "620/library_hero.jpg"), p(test::kLegacyCdn, "/steam/apps/620/logo.png")},
         {p(test::kSharedCdn, cdn + "620/library_hero.jpg"), p(test::kSharedCdn, cdn + "620/logo.png"),
          p(test::kLegacyCdn, "/steam/apps/620/logo.png")},
         ""},
        {"known app id",
         game("x", "VRChat", "Installed"),
         {p(test::kSharedCdn, cdn + "438100/library_hero.jpg"), p(test::kSharedCdn, cdn + "438100/logo.png")},
         {p(test::kSharedCdn, cdn + "438100/library_hero.jpg"), p(test::kSharedCdn, cdn + "438100/logo.png")},
         ""},
        {"searched app id is kept",
         game("x", "Far Lands", "Installed"),
         {p(test::kSharedCdn, cdn + "77/header.jpg"), p(test::kSharedCdn, cdn + "77/logo.png")},
         {p(test::kSteamStore, "/api/storesearch/"), p(test::kSharedCdn, cdn + "77/library_hero.jpg"),
          p(test::kSharedCdn, cdn + "77/header.jpg"), p(test::kSharedCdn, cdn + "77/logo.png")},
         "77"},
        {"epic entries ask the Epic store first",
         game("epic:far", "Far Lands", "Epic Games"),
         {p(test::kSharedCdn, cdn + "77/library_hero.jpg")},
         {p(test::kEpicStore, "/en-US/browse"), p(test::kSteamStore, "/api/storesearch/"),
          p(test::kSharedCdn, cdn + "77/library_hero.jpg"),
          p(test::kSharedCdn, cdn + "77/logo.png"), p(test::kLegacyCdn, "/steam/apps/77/logo.png")},
         "77"},
        {"fallback pictures before the encyclopedia",
         game("x", "Transformers: The Game", "Installed"),
         {p(test::kNewsEs, "/juegos/2068/transformers/fotos/ficha/transformers-1684298.jpg")},
         {p(test::kSteamStore, "/api/storesearch/"), p(test::kSteamStore, "/search/suggest"),
          p(test::kSteamStore, "/search/"), p(test::kEpicStore, "/en-US/browse"),
          p(test::kNewsEs, "/juegos/2068/transformers/fotos/ficha/transformers-1684298.jpg")},
         ""},
        {"official artwork for Fortnite",
         game("x", "Fortnite", "Installed"),
         {p(test::kEpicCdn,
            "/offer/fn/FNECO_36-10_ForbiddenFruit_EGS_Launcher_KeyArt_Blade_2560x1440_2560x1440-"
            "abce17aa0386b48069aa42c1ebf7b864")},
         {p(test::kSteamStore, "/api/storesearch/"), p(test::kSteamStore, "/search/suggest"),
          p(test::kSteamStore, "/search/"),
          p(test::kEpicCdn,
            "/offer/fn/FNECO_36-10_ForbiddenFruit_EGS_Launcher_KeyArt_Blade_2560x1440_2560x1440-"
            "abce17aa0386b48069aa42c1ebf7b864")},
         ""},
    };
    // A new world for each case, so no stored picture or recorded request carries over from the
    // one before.
    for (const auto& c : cases) {
        ArtworkWorld w;
        for (const auto& path : c.pictures) w.picture(path);
        // This same answer is served in each case. For Transformers and Fortnite it names a
        // different game, so it must not be taken: their storeAppID stays empty and the search
        // goes on.
        w.json(p(test::kSteamStore, "/api/storesearch/"), R"({"items":[{"id":77,"name":"Far Lands","type":"app"}]})");
        const Game out = enrichOneGame(w.ctx, c.in);
        std::vector<std::string> paths;
        for (const auto& s : w.server.seen()) paths.push_back(s.path);
        EXPECT_EQ(paths, c.requests) << c.what;
        // The lookup uses the entry as it was before enrichment, so the key must not depend on the
        // StoreAppID filled in meanwhile.
        EXPECT_EQ(out.BannerPath, cachedArtwork(w.ctx, "banner", c.in)) << c.what;
        EXPECT_FALSE(out.BannerPath.empty()) << c.what;
        EXPECT_EQ(out.StoreAppID, c.storeAppID) << c.what;

        // The stored files answer the next time without any request.
        w.server.resetCounts();
        // Starts again from the entry without its found app id. The Epic case stored no logo, so
        // zero requests here also means that a failed logo search is not repeated straight away.
        Game again = c.in;
        EXPECT_EQ(enrichOneGame(w.ctx, again).BannerPath, out.BannerPath) << c.what;
        EXPECT_EQ(w.server.total(), 0) << c.what;
    }
}

// Apps are checked first: they cause no request at all, whether or not their banner exists.
TEST(Enrich, LocalBannersAndOtherKinds) {
    ArtworkWorld w;
    const std::string local = w.data.sub("game/banner.jpg");
    test::writeText(local, "x");

    Game app = game("app:1", "Some Tool");
    app.Kind = GameKind::App;
    app.BannerPath = local;
    EXPECT_EQ(enrichOneGame(w.ctx, app).BannerPath, local);
    // No file was made at this path, so the banner path must come back empty instead of pointing
    // at nothing.
    app.BannerPath = w.data.sub("gone.jpg");
    EXPECT_EQ(enrichOneGame(w.ctx, app).BannerPath, "");
    EXPECT_EQ(w.server.total(), 0);

    // A stored banner wins over the local one, without a request; a found logo path is never replaced.
    Game g = game("steam:620", "Portal 2");
    g.BannerPath = local;
    g.LogoPath = "/somewhere/logo.png";
    // Plants the stored banner by hand under the name the lookup expects. Its content is just "x",
    // so finding it cannot depend on a readable picture.
    test::writeText(platform::joinNative(artworkDir(w.ctx), artworkKey("banner", g) + ".jpg"), "x");
    const Game out = enrichOneGame(w.ctx, g);
    EXPECT_EQ(out.BannerPath, platform::joinNative(artworkDir(w.ctx), artworkKey("banner", g) + ".jpg"));
    EXPECT_EQ(out.LogoPath, "/somewhere/logo.png");
    EXPECT_EQ(w.server.total(), 0);

    // Nothing anywhere: the local banner stays.
    Game lone = game("x", "Qqq Zzz Unfindable", "Installed");
    lone.BannerPath = local;
    EXPECT_EQ(enrichOneGame(w.ctx, lone).BannerPath, local);
    // Shows that the sources were really asked before the local banner was kept.
    EXPECT_GT(w.server.total(), 0);
}

}  // namespace
}  // namespace corvane
