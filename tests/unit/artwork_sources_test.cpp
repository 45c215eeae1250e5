#include <gtest/gtest.h>

#include <httplib.h>

#include <filesystem>

#include "artwork/artwork_store.h"
#include "artwork/metadata.h"
#include "artwork/page_sources.h"
#include "artwork/steam_sources.h"
#include "fakes/artwork_world.h"
#include "platform/fs.h"

namespace corvane {
namespace {

using test::ArtworkWorld;
using test::FakeServer;

std::string realFile(const std::string& relative) {
    const std::string path = test::realWorldPath(relative);
    auto text = path.empty() ? std::nullopt : platform::readFile(path);
    return text ? *text : std::string();
}

Game game(std::string id, std::string name) {
    Game g;
    g.ID = std::move(id);
    g.Name = std::move(name);
    g.Kind = GameKind::Game;
    return g;
}

// ---- Steam ----------------------------------------------------------------

TEST(SteamSources, StoreSearchTakesTheFirstMatchingApp) {
    struct Case {
        const char* json;
        const char* id;
    };
    const Case cases[] = {
        {R"({"items":[{"id":5,"name":"Portal 2","type":"dlc"},{"id":0,"name":"Portal 2","type":"app"},
                      {"id":7,"name":"Other","type":"app"},{"id":620,"name":"Portal 2","type":"app"}]})", "620"},
        {R"({"items":[{"id":620,"name":"Portal 2"}]})", "620"},
        {R"({"items":[{"id":"620","name":"Portal 2","type":"app"}]})", ""},  // wrong shape fails as a whole
        {R"({"items":[{"id":620,"name":"Portal 2","type":"app"}, 5]})", ""},
        {R"({"items":{"id":620}})", ""},
        {R"({"total":0})", ""},
        {"not json", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(appIDFromStoreSearch(c.json, "Portal 2"), c.id) << c.json;
}

TEST(SteamSources, SuggestionsAndSearchPage) {
    const std::string suggestions =
        "<a class='match' data-ds-appid=\"1\" href='https://s/app/1/'><div class=\"match_name\">Other Game</div></a>"
        "<a class='match' data-ds-appid=\"292030\" href='x'><div class=\"match_name\"><b>The Witcher&#39;s</b> "
        "Tale</div></a>";
    EXPECT_EQ(appIDFromSuggestions(suggestions, "The Witcher's Tale"), "292030");
    EXPECT_EQ(appIDFromSuggestions(suggestions, "Nothing Like It"), "");

    CORVANE_REAL_WORLD(samples, "steam_search_html");
    const std::string page = realFile("steam_search_html/results_2015_potato_amp_entity_soon_ggfilter-server.html");
    EXPECT_EQ(appIDFromSearchPage(page, "Edna & Harvey: Harvey's New Eyes"), "219910");
    EXPECT_EQ(appIDFromSearchPage(realFile("steam_search_html/results_2018_1954_alcatraz_sub_multi_appid_ggfilter-scrapers.html"),
                                  "1954 Alcatraz"),
              "255280");
    EXPECT_EQ(appIDFromStoreSearch(realFile("steam_store_api/storesearch_zh_game_and_dlc_xuzhhua.json"),
                                   "\xE8\xB5\x9B\xE5\x8D\x9A\xE6\x9C\x8B\xE5\x85\x8B 2077"),
              "1091500");
}

TEST(SteamSources, SearchWaysInOrderOverHttp) {
    ArtworkWorld w;
    const std::string store = std::string(test::kSteamStore);
    // A known title needs no request at all.
    EXPECT_EQ(searchSteamStoreAppID(w.ctx, "State of Decay 2: Juggernaut Edition"), "495420");
    EXPECT_EQ(w.server.total(), 0);

    w.json(store + "/api/storesearch/", R"({"items":[{"id":9,"name":"Unrelated","type":"app"}]})");
    w.html(store + "/search/suggest", "<a href='/app/77/'><div class='match_name'>Nope</div></a>");
    w.html(store + "/search/", "<a class=\"search_result_row\" href=\"/app/4242/\"><span class=\"title\">Far Lands</span></a>");
    EXPECT_EQ(searchSteamStoreAppID(w.ctx, "Far Lands"), "4242");
    const auto seen = w.server.seen();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].query, "cc=US&l=english&term=Far+Lands");
    EXPECT_EQ(seen[0].headers.at("user-agent"), "CorvaneLibrary/1.5.2 (+https://maker.test/)");
    EXPECT_EQ(seen[1].query, "cc=US&f=games&l=english&realm=1&term=Far+Lands");
    EXPECT_EQ(seen[1].headers.at("user-agent"), "Mozilla/5.0 CorvaneLibrary/1.5.2");
    EXPECT_EQ(seen[2].query, "category1=998&l=english&term=Far+Lands");
}

TEST(SteamSources, PicturesInOrderAndAppDetailsOnlyForBanners) {
    ArtworkWorld w;
    const Game g = game("steam:620", "Portal 2");
    // Nothing on the CDNs: a logo never asks the app details.
    EXPECT_EQ(fetchSteamArtwork(w.ctx, "620", "logo", g), "");
    EXPECT_EQ(w.server.total(), 2);
    EXPECT_EQ(w.server.count(std::string(test::kSteamStore) + "/api/appdetails"), 0);

    w.server.resetCounts();
    const std::string legacyHeader = std::string(test::kLegacyCdn) + "/steam/apps/620/header.jpg";
    w.picture(legacyHeader);
    const std::string banner = fetchSteamArtwork(w.ctx, "620", "banner", g);
    EXPECT_EQ(banner, cachedArtwork(w.ctx, "banner", g));
    const auto seen = w.server.seen();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].path, std::string(test::kSharedCdn) + "/store_item_assets/steam/apps/620/library_hero.jpg");
    EXPECT_EQ(seen[1].path, std::string(test::kSharedCdn) + "/store_item_assets/steam/apps/620/header.jpg");
    EXPECT_EQ(seen[2].path, std::string(test::kLegacyCdn) + "/steam/apps/620/library_hero.jpg");
    EXPECT_EQ(seen[3].path, legacyHeader);
}

TEST(SteamSources, AppDetailsPictures) {
    const std::string details = std::string(test::kSteamStore) + "/api/appdetails";
    struct Case {
        std::string answer;
        bool stored;
    };
    const std::string realHost = "https://shared.akamai.steamstatic.com/store_item_assets/steam/apps/620/";
    const Case cases[] = {
        {R"({"620":{"success":true,"data":{"name":"Portal 2","background_raw":"","background":")" + realHost +
             R"(bg.jpg?t=1","header_image":"x"}}})", true},
        {R"({"620":{"success":true,"data":{"name":"","header_image":")" + realHost + R"(bg.jpg"}}})", true},
        {R"({"620":{"success":false,"data":{"name":"Portal 2","header_image":")" + realHost + R"(bg.jpg"}}})", false},
        {R"({"620":{"success":true,"data":{"name":"Another Game","header_image":")" + realHost + R"(bg.jpg"}}})", false},
        {R"({"621":{"success":true,"data":{"header_image":")" + realHost + R"(bg.jpg"}}})", false},
        {R"([1,2,3])", false},
    };
    for (const auto& c : cases) {
        ArtworkWorld w;
        w.json(details, c.answer);
        // The answer names the real CDN; the overridden service serves it.
        w.picture(std::string(test::kSharedCdn) + "/store_item_assets/steam/apps/620/bg.jpg");
        const std::string got = fetchSteamAppDetailsArtwork(w.ctx, "620", game("steam:620", "Portal 2"));
        EXPECT_EQ(!got.empty(), c.stored) << c.answer;
        EXPECT_EQ(w.server.seen().front().query, "appids=620&l=english");
    }
}

// ---- Pages, store and encyclopedia ------------------------------------------

TEST(PageSources, AddressScores) {
    struct Case {
        const char* url;
        int score;
    };
    const Case cases[] = {
        {"https://x.test/logo-hero.png", -2},
        {"https://x.test/keyart-2560x1440.jpg", 6},
        {"https://cdn1.epicgames.com/keyart-2560x1440.jpg", 8},
        {"https://media.contentapi.ea.com/hero.jpg", 5},
        {"https://x.test/HERO-hero.jpg", 3},
        {"https://x.test/plain.jpg", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(pictureAddressScore(c.url), c.score) << c.url;
}

TEST(PageSources, CandidatesOfAPage) {
    std::string page = "<img src=\"https://x.test/a/hero.jpg\">(https://x.test/a/hero.jpg),"
                       "<img src='https://x.test/logo-hero.png'> https://x.test/store.gif "
                       "https://cdn1.epicgames.com/offer/abc";
    for (int i = 0; i < 20; ++i) page += " https://x.test/" + std::to_string(i) + "/background.webp";
    const auto c = pageImageCandidates(page);
    ASSERT_EQ(c.size(), 12u);
    EXPECT_EQ(c[0], "https://cdn1.epicgames.com/offer/abc");  // 3 + 2
    EXPECT_EQ(c[1], "https://x.test/a/hero.jpg");             // once, its "),"-tail cut
    EXPECT_EQ(c[2], "https://x.test/0/background.webp");
    EXPECT_EQ(preparePageText("a\\/b\\u002Fc\\u002fd &amp;"), "a/b/c/d &");
}

TEST(PageSources, OfficialPageUsesDeclaredImagesFirst) {
    ArtworkWorld w;
    const std::string ea = ServiceAddresses{}.EaSite;
    w.html(std::string(test::kEaSite) + "/games/starwars/jedi-survivor",
           "<meta property=\"og:image\" content=\"/relative.jpg\">\n"
           "<meta content=\"" + ea + "/pics/tw.jpg\"\n name=\"twitter:image\">"
           "<img src=\"" + ea + "/pics/keyart-hero.jpg\">");
    w.picture(std::string(test::kEaSite) + "/pics/tw.jpg");
    const std::string got = fetchKnownOfficialStoreArtwork(w.ctx, game("x", "STAR WARS Jedi: Survivor"));
    EXPECT_FALSE(got.empty());
    const auto seen = w.server.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].headers.at("accept-language"), "en-US,en;q=0.9");
    EXPECT_EQ(seen[0].headers.at("user-agent"), "Mozilla/5.0 (Windows NT 10.0; Win64; x64) CorvaneLibrary/1.5.2");
    EXPECT_EQ(seen[1].path, std::string(test::kEaSite) + "/pics/tw.jpg");
}

TEST(PageSources, EpicStoreSearchProductAndTitleCheck) {
    const std::string store = test::kEpicStore;
    const std::string realStore = ServiceAddresses{}.EpicStore;
    const std::string search = "<a href=\"https://elsewhere.test/en-US/p/far-lands\">x</a>"
                               "<a href=\"/en-US/p/far-lands?x=1\">y</a>"
                               "<a href=\"/en-US/p/far-lands\">z</a>";
    struct Case {
        std::string ogTitle;
        bool stored;
    };
    const Case cases[] = {
        {"Far Lands | Download and Play for Free - Epic Games Store", true},
        {"", true},
        {"Another Game Entirely", false},
    };
    for (const auto& c : cases) {
        ArtworkWorld w;
        w.html(store + "/en-US/browse", search);
        w.html(store + "/en-US/p/far-lands",
               (c.ogTitle.empty() ? "" : "<meta property=\"og:title\" content=\"" + c.ogTitle + "\">") +
                   "<meta property=\"og:image\" content=\"" + ServiceAddresses{}.EpicOfferCdn + "/offer/far.jpg\">");
        w.picture(std::string(test::kEpicCdn) + "/offer/far.jpg");
        EXPECT_EQ(!fetchEpicStoreArtwork(w.ctx, game("x", "Far Lands")).empty(), c.stored) << c.ogTitle;
        const auto seen = w.server.seen();
        ASSERT_GE(seen.size(), 2u);
        EXPECT_EQ(seen[0].query, "count=40&q=Far+Lands&sortBy=relevancy&sortDir=DESC");
        EXPECT_EQ(seen[1].path, store + "/en-US/p/far-lands");
    }
    EXPECT_EQ(epicProductLinks("<a href='" + realStore + "/en-US/p/a'><a href='/en-US/p/b'>", realStore),
              (std::vector<std::string>{realStore + "/en-US/p/a", realStore + "/en-US/p/b"}));
}

TEST(PageSources, FortniteNeverSearchesTheStore) {
    ArtworkWorld w;
    w.html(std::string(test::kEpicStore) + "/en-US/p/fortnite",
           "<meta property=\"og:title\" content=\"Something Else\"><meta property=\"og:image\" content=\"" +
               ServiceAddresses{}.EpicOfferCdn + "/offer/fn.jpg\">");
    w.picture(std::string(test::kEpicCdn) + "/offer/fn.jpg");
    EXPECT_FALSE(fetchEpicStoreArtwork(w.ctx, game("x", "Fortnite")).empty());
    EXPECT_EQ(w.server.count(std::string(test::kEpicStore) + "/en-US/browse"), 0);
}

TEST(PageSources, EncyclopediaScores) {
    struct Case {
        const char* pages;
        const char* picture;
    };
    const Case cases[] = {
        {R"({"1":{"title":"Far Lands","extract":"A 2001 film.","original":{"source":"https://p/film.jpg"}}})", "https://p/film.jpg"},
        {R"({"1":{"title":"Other","extract":"Other is a video game.","thumbnail":{"source":"https://p/t.jpg"},"original":{"source":""}}})",
         "https://p/t.jpg"},
        {R"({"1":{"title":"Other","extract":"A board game developed in 1990.","original":{"source":"https://p/b.jpg"}}})", ""},
        {R"({"1":{"title":"Far Lands","extract":"x"},"2":{"title":"Other","extract":"a video game","original":{"source":"https://p/2.jpg"}}})",
         "https://p/2.jpg"},
        {R"({"1":{"title":"Other","extract":"a video game","original":{"source":"https://p/1.jpg"}},
             "2":{"title":"Far Lands","extract":"a video game","original":{"source":"https://p/2.jpg"}}})", "https://p/2.jpg"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wikipediaPicture(std::string(R"({"query":{"pages":)") + c.pages + "}}", "Far Lands"), c.picture) << c.pages;
    CORVANE_REAL_WORLD(samples, "wikipedia_api");
    const std::string real = realFile("wikipedia_api/query_fv1_Innopolis_extract_pageimage_thumbnail_continue_wikipedia-client.json");
    EXPECT_FALSE(wikipediaPicture(real, "Innopolis").empty());
    EXPECT_EQ(wikipediaPicture(realFile("wikipedia_api/gensearch_empty_warnings_no_query_android.json"), "x"), "");
}

// ---- Developer and publisher -------------------------------------------------

TEST(Metadata, CanonicalNamesAndStudioTest) {
    EXPECT_EQ(canonicalStudio("  Respawn Entertainment, LLC "), "Respawn Entertainment");
    EXPECT_EQ(canonicalStudio("Respawn Entertainment, LLC."), "Respawn Entertainment, LLC.");
    EXPECT_EQ(canonicalStudio("Traveller\xE2\x80\x99s Tales"), "Traveller's Tales");
    EXPECT_EQ(canonicalPublisher("Activision"), "Activision Inc.");
    EXPECT_EQ(canonicalPublisher(canonicalPublisher(" koch media gmbh, austria")), "PLAION");
    EXPECT_FALSE(publisherLooksLikeStudio("Ubisoft Entertainment"));
    EXPECT_FALSE(publisherLooksLikeStudio("Steamroller Games"));
    EXPECT_FALSE(publisherLooksLikeStudio("  "));
    EXPECT_TRUE(publisherLooksLikeStudio("Tiny Forge"));
}

TEST(Metadata, SteamAndKnowledgeBaseAnswers) {
    const std::string dlc = R"({"5":{"success":true,"data":{"type":"dlc","name":"X","developers":["D"]}}})";
    EXPECT_FALSE(steamMetadataFromAnswer(dlc, "5", "").Found);
    const std::string ok =
        R"({"5":{"success":true,"data":{"type":"game","name":"Far Lands","developers":["D"],"publishers":[]}}})";
    EXPECT_TRUE(steamMetadataFromAnswer(ok, "5", "").Found);
    EXPECT_EQ(steamMetadataFromAnswer(ok, "5", "Far Lands").Developer, "D");
    EXPECT_FALSE(steamMetadataFromAnswer(ok, "5", "Something Else").Found);
    EXPECT_FALSE(steamMetadataFromAnswer(R"({"5":{"success":true,"data":[]}})", "5", "").Found);

    const std::string search = R"({"search":[{"id":"Q1","label":"Far Lands","description":"2009 film"},
                                             {"id":"Q2","label":"Far Lands","description":"2009 video game"}]})";
    EXPECT_EQ(wikidataEntityFromSearch(search, "Far Lands"), "Q2");
    EXPECT_EQ(wikidataEntityFromSearch(R"({"search":"x"})", "Far Lands"), "");

    CORVANE_REAL_WORLD(samples, "wikidata");
    const std::string real = realFile("wikidata/entity_Q4132785_P123_P577_old_datavalue_wikibase-sdk.json");
    // The older form names the target by numeric-id only: without an "id" no statement counts.
    const auto [developer, publisher] = wikidataClaimIDs(R"({"entities":{"Q4132785":)" + real + "}}", "Q4132785");
    EXPECT_EQ(developer + publisher, "");
    const std::string wrapped = R"({"entities":{"Q1":{"claims":{"P123":[{"mainsnak":{"datavalue":{"value":{"numeric-id":5,"id":"Q5"}}}}]}}}})";
    EXPECT_EQ(wikidataClaimIDs(wrapped, "Q1").second, "Q5");
    EXPECT_TRUE(wikidataLabelsFromAnswer(realFile("wikidata/wbgetentities_Q123_labels_en_only_android.json")).contains("Q123"));
    EXPECT_TRUE(wikidataLabelsFromAnswer(realFile("wikidata/wbgetentities_error_no_such_entity_android.json")).empty());
    EXPECT_EQ(wikidataEntityFromSearch(realFile("wikidata/wbsearchentities_error_nosearch_old_format_gimme_wikidata.json"), "x"), "");
}

TEST(Metadata, EnrichmentStepsOverHttp) {
    struct Case {
        const char* name;
        const char* appID;
        const char* developer;
        const char* publisher;
        std::string steamAnswer;  // for app 5 (empty: none)
        const char* wantDeveloper;
        const char* wantPublisher;
    };
    const std::string volition =
        R"({"5":{"success":true,"data":{"type":"game","name":"Far Lands","developers":["Volition, Inc."],"publishers":["Koch Media GmbH"]}}})";
    const std::string dlc = R"({"5":{"success":true,"data":{"type":"dlc","name":"Far Lands","developers":["X"]}}})";
    const Case cases[] = {
        {"Far Lands", "5", "", "", volition, "Volition", "PLAION"},
        {"Schedule I", "5", "TVGS LLC", "", volition, "TVGS", ""},
        {"Far Lands", "5", "", " Tiny Forge ", dlc, "Tiny Forge", "Tiny Forge"},
        {"Far Lands", "5", "", "Ubisoft Entertainment", dlc, "", "Ubisoft Entertainment"},
        {"Far Lands", "5", " Unknown ", "", dlc, "Unknown", ""},
    };
    for (const auto& c : cases) {
        ArtworkWorld w;
        if (!c.steamAnswer.empty()) w.json(std::string(test::kSteamStore) + "/api/appdetails", c.steamAnswer);
        Game g = game("x", c.name);
        g.StoreAppID = c.appID;
        g.Developer = c.developer;
        g.Publisher = c.publisher;
        const Game out = enrichOneGameMetadata(w.ctx, g);
        EXPECT_EQ(out.Developer, c.wantDeveloper) << c.name << " " << c.developer;
        EXPECT_EQ(out.Publisher, c.wantPublisher) << c.name << " " << c.publisher;
    }

    ArtworkWorld w;
    Game launcher = game("x", " Far Lands ");
    launcher.Kind = GameKind::Launcher;
    launcher.Developer = " D ";
    EXPECT_EQ(enrichOneGameMetadata(w.ctx, launcher), launcher);
    EXPECT_EQ(w.server.total(), 0);
}

TEST(Metadata, KnowledgeBaseChainOverHttp) {
    ArtworkWorld w;
    const std::string api = std::string(test::kWikidata) + "/w/api.php";
    w.server.route(api, [](const httplib::Request& req, httplib::Response& res) {
        const std::string action = req.get_param_value("action");
        if (action == "wbsearchentities")
            res.set_content(R"({"search":[{"id":"Q9","label":"Far Lands","description":"video game"}]})", "application/json");
        else if (req.get_param_value("props") == "claims")
            res.set_content(R"({"entities":{"Q9":{"claims":{"P178":[{"mainsnak":{"datavalue":{"value":{"id":"Q100"}}}}],
                                "P123":[{"mainsnak":{}},{"mainsnak":{"datavalue":{"value":{"id":"Q200"}}}}]}}}})",
                            "application/json");
        else
            res.set_content(R"({"entities":{"Q100":{"labels":{"en":{"value":"High Moon"}}},"Q200":{"labels":{}}}})",
                            "application/json");
    });
    const StudioFacts f = wikidataGameMetadata(w.ctx, "Far Lands");
    EXPECT_TRUE(f.Found);
    EXPECT_EQ(f.Developer, "High Moon");
    EXPECT_EQ(f.Publisher, "");
    const auto seen = w.server.seen();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].query, "action=wbsearchentities&format=json&language=en&limit=6&search=Far+Lands&type=item&uselang=en");
    EXPECT_EQ(seen[2].query, "action=wbgetentities&format=json&ids=Q100%7CQ200&languages=en&props=labels");
    EXPECT_EQ(seen[0].headers.at("user-agent"), "CorvaneLibrary/1.5.2 (Corvane Development; https://maker.test/)");
    EXPECT_TRUE(wikidataLabels(w.ctx, {"", ""}).empty());
    EXPECT_EQ(w.server.total(), 3);
}

}  // namespace
}  // namespace corvane
