/*
 * Checks how a picture for a game is keyed, fetched, judged by its bytes and found again on disk,
 * and how addresses come from fixed tables and configuration. Tests that touch the disk or the
 * network build their own ArtworkWorld: its ctx goes to the code under test and its server plays
 * the remote host. The hex keys pinned by the first test reappear as file names in the lookup and
 * download tests, so a change to how keys are made fails all three.
 */
#include <gtest/gtest.h>

#include "artwork/artwork_store.h"
#include "artwork/enrich.h"
#include "artwork/known_titles.h"
#include "artwork/mime_sniff.h"
#include "fakes/artwork_world.h"
#include "platform/fs.h"
#include "platform/native_path.h"

namespace corvane {
namespace {

using test::ArtworkWorld;
using test::FakeServer;

Game game(std::string id, std::string name, std::string kind = "game") {
    Game g;
    g.ID = std::move(id);
    g.Name = std::move(name);
    setKind(g, kind);
    return g;
}

TEST(ArtworkStore, KeysDependOnIdNameAndKindOnly) {
    const Game portal = game("steam:620", "Portal 2");
    // Written out in full because stored files are found by this key: a different derivation would
    // leave pictures already on disk unfound. The hex part differs between banner and logo, so the
    // artwork's kind enters the hash as well as the suffix. The game's own kind does not, as the
    // "app" below shows.
    EXPECT_EQ(artworkKey("banner", portal), "d1f764d37fd95c654ef1_banner");
    EXPECT_EQ(artworkKey("logo", portal), "0efeff504b779e94cf03_logo");
    // Letter case does not matter; other fields do not either.
    Game same = game("STEAM:620", "PORTAL 2", "app");
    same.StoreAppID = "999";
    EXPECT_EQ(artworkKey("banner", same), "d1f764d37fd95c654ef1_banner");
    EXPECT_NE(artworkKey("banner", game("steam:620", "Portal 3")), artworkKey("banner", portal));
}

TEST(ArtworkStore, StoredFileLookupTakesTheFirstFileByName) {
    ArtworkWorld w;
    const Game portal = game("steam:620", "Portal 2");
    EXPECT_EQ(cachedArtwork(w.ctx, "logo", portal), "");
    const std::string dir = artworkDir(w.ctx);
    EXPECT_TRUE(platform::isDir(dir));
    // By name, ".a" comes before ".png" and ".webp", so this folder would be the answer if folders
    // counted. Of the two real files, ".png" then comes first.
    platform::makeDirs(platform::joinNative(dir, "0efeff504b779e94cf03_logo.a"));  // a folder is passed over
    test::writeText(platform::joinNative(dir, "0efeff504b779e94cf03_logo.png"), "x");
    test::writeText(platform::joinNative(dir, "0efeff504b779e94cf03_logo.webp"), "x");
    test::writeText(platform::joinNative(dir, "0efeff504b779e94cf03_logox.gif"), "x");  // no full stop after the key
    EXPECT_EQ(cachedArtwork(w.ctx, "logo", portal), platform::joinNative(dir, "0efeff504b779e94cf03_logo.png"));
    EXPECT_EQ(cachedArtwork(w.ctx, "banner", portal), "");
}

TEST(ArtworkStore, SniffsByTheStandardsTable) {
    // An empty ext marks a type that is recognised but not kept as artwork. That is why a bitmap
    // sniffs as image/bmp here and is still refused by the download test.
    struct Case {
        std::string body;
        const char* type;
        const char* ext;
    };
    // Signatures holding zero bytes are built with an explicit length, since a plain C string
    // would end at the first zero. "<bodyx" stays plain text because a tag name must be followed
    // by a space or ">". In the last row the tag starts at byte 513, just outside the part that is
    // examined.
    const Case cases[] = {
        {test::jpegBytes(), "image/jpeg", ".jpg"},
        {test::pngBytes(), "image/png", ".png"},
        {"GIF87a" + std::string(100, 0), "image/gif", ".gif"},
        {"GIF89a" + std::string(100, 0), "image/gif", ".gif"},
        {std::string("RIFF\x10\x20\x30\x40WEBPVP8 ", 16) + std::string(100, 0), "image/webp", ".webp"},
        {std::string("RIFF\x10\x20\x30\x40WAVEfmt ", 16), "audio/wave", ""},
        {"BM" + std::string(100, 0), "image/bmp", ""},
        {std::string("\x00\x00\x01\x00", 4) + std::string(50, 1), "image/x-icon", ""},
        {"  \n<!DOCTYPE html><html>", "text/html; charset=utf-8", ""},
        {"<html>" + test::pngBytes(), "text/html; charset=utf-8", ""},
        {"<bODY>hi", "text/html; charset=utf-8", ""},
        {"<bodyx", "text/plain; charset=utf-8", ""},
        {"<?xml version='1.0'?>", "text/xml", ""},
        {"%PDF-1.4", "application/pdf", ""},
        {"just words", "text/plain; charset=utf-8", ""},
        {std::string("\x01\x02\x03", 3), "application/octet-stream", ""},
        {"", "text/plain; charset=utf-8", ""},
        // Only the first 512 bytes count.
        {std::string(512, ' ') + "<html>", "text/plain; charset=utf-8", ""},
    };
    for (const auto& c : cases) {
        const std::string type = sniffContentType(c.body);
        EXPECT_EQ(type, c.type) << c.body.substr(0, 20);
        EXPECT_EQ(artworkExtension(type), c.ext) << c.body.substr(0, 20);
    }
}

TEST(ArtworkStore, DownloadKeepsOnlyRealPicturesWithinTheLimits) {
    ArtworkWorld w;
    const Game portal = game("steam:620", "Portal 2");
    struct Case {
        const char* path;
        FakeServer::Handler answer;
        const char* stored;  // file name, or "" for none
    };
    const std::string key = "d1f764d37fd95c654ef1_banner";
    // The lower limit is exact: 1,024 bytes are stored and 1,023 are not. At the top, (16 << 20) +
    // 1 = 16,777,217 bytes are refused. The stored extension follows the sniffed bytes, so a PNG
    // sent as text/plain still becomes ".png".
    const Case cases[] = {
        {"/ok.jpg", FakeServer::bytes(test::jpegBytes(1024), "image/jpeg"), ".jpg"},
        {"/short.jpg", FakeServer::bytes(test::jpegBytes(1023), "image/jpeg"), ""},
        // The server's own type is not believed.
        {"/html.png", FakeServer::bytes("<html><body>" + std::string(2000, 'x'), "image/png"), ""},
        {"/png-as-text", FakeServer::bytes(test::pngBytes(), "text/plain"), ".png"},
        {"/missing.jpg", FakeServer::bytes(test::jpegBytes(), "image/jpeg", 404), ""},
        {"/huge.jpg", FakeServer::bytes(test::jpegBytes((16u << 20) + 1), "image/jpeg"), ""},
        {"/bmp", FakeServer::bytes("BM" + std::string(4000, 0), "image/bmp"), ""},
        {"/loop", FakeServer::redirect("/loop"), ""},
        {"/moved", FakeServer::redirect("/ok.jpg"), ".jpg"},
    };
    for (const auto& c : cases) {
        // Routes stay registered for the rest of the loop, and "/moved" relies on that: the
        // "/ok.jpg" row has to come before it.
        w.server.route(c.path, c.answer);
        const std::string dir = artworkDir(w.ctx);
        // Removes the folder itself, so no file from an earlier row can satisfy this one and a
        // successful download must work from a folder that was just deleted.
        std::filesystem::remove_all(platform::fsPath(dir));
        const std::string got = downloadArtwork(w.ctx, "banner", w.server.base() + c.path, portal);
        if (std::string(c.stored).empty()) {
            EXPECT_EQ(got, "") << c.path;
        } else {
            EXPECT_EQ(got, platform::joinNative(artworkDir(w.ctx), key + c.stored)) << c.path;
            EXPECT_TRUE(platform::isFile(got));
        }
    }
    EXPECT_EQ(downloadArtwork(w.ctx, "banner", "", portal), "");
    const auto seen = w.server.seen();
    ASSERT_FALSE(seen.empty());
    // The first request seen is the one for "/ok.jpg".
    EXPECT_EQ(seen[0].headers.at("user-agent"), "CorvaneLibrary/1.5.2 (+https://maker.test/)");
}

TEST(ArtworkStore, DownloadStoresTheBytesAsReceived) {
    ArtworkWorld w;
    const std::string body = test::pngBytes(5000);
    w.picture("/logo.png", body);
    const std::string path = downloadArtwork(w.ctx, "logo", w.server.base() + "/logo.png", game("steam:620", "Portal 2"));
    EXPECT_EQ(test::readText(path), body);
    // The game is built afresh here, so the lookup can succeed only through equal values, not
    // through a remembered object.
    EXPECT_EQ(cachedArtwork(w.ctx, "logo", game("steam:620", "Portal 2")), path);
}

TEST(ArtworkStore, PublicArtworkAddressNeedsNoRequest) {
    const ServiceAddresses s;
    struct Case {
        const char* id;
        const char* name;
        const char* appID;
        std::string url;
    };
    // Each row leaves one source able to answer: the store ID with its spaces trimmed, the number
    // after "steam:", the title table, the official list, then the fallback list. "abc" is not a
    // number and the name is in no table, so that row yields nothing.
    const Case cases[] = {
        {"x", "Portal 2", " 620 ", s.SteamSharedCdn + "/store_item_assets/steam/apps/620/header.jpg"},
        {"steam:620", "Portal 2", "", s.SteamSharedCdn + "/store_item_assets/steam/apps/620/header.jpg"},
        {"x", "VRChat", "", s.SteamSharedCdn + "/store_item_assets/steam/apps/438100/header.jpg"},
        {"x", "Some Game", "abc", ""},
        {"x", "Fortnite", "", officialArtworkURLs(s, "Fortnite").front()},
        {"x", "Transformers: The Game", "", fallbackArtworkURLs(s, "Transformers: The Game").front()},
    };
    for (const auto& c : cases) {
        Game g = game(c.id, c.name);
        g.StoreAppID = c.appID;
        EXPECT_EQ(publicArtworkURL(s, g), c.url) << c.name;
    }
}

TEST(KnownTitles, RowsAreFoundByNormalisedName) {
    EXPECT_EQ(knownSteamAppID("State of Decay 2: Juggernaut Edition"), "495420");
    // The escapes are UTF-8 for a long dash, standing where the colon was, and a trade mark sign.
    // Neither they nor letter case may affect the match.
    EXPECT_EQ(knownSteamAppID("STATE OF DECAY 2 \xE2\x80\x94 juggernaut edition\xE2\x84\xA2"), "495420");
    EXPECT_EQ(knownSteamAppID("Marvel\xE2\x80\x99s Spider-Man Remastered"), "1817070");
    EXPECT_EQ(knownSteamAppID("Portal 2"), "");
    EXPECT_EQ(studioOverride("towers unite"), "PixelTail Games");
    EXPECT_EQ(wikipediaSearchOverride("Transformers: Revenge of the Fallen"),
              "\"Transformers: Revenge of the Fallen\" video game");
    const ServiceAddresses s;
    EXPECT_EQ(officialStorePage(s, "STAR WARS Jedi: Survivor\xE2\x84\xA2"), s.EaSite + "/games/starwars/jedi-survivor");
    EXPECT_EQ(officialStorePage(s, "Fortnite"), s.EpicStore + "/en-US/p/fortnite");
    EXPECT_EQ(fallbackArtworkURLs(s, "Transformers: Revenge of the Fallen"),
              std::vector<std::string>{s.NewsSiteBr + "/arquivos/capas/3310.jpg"});
}

TEST(ServiceAddresses, OverridesAndTheirUseForRealAddresses) {
    ServiceAddresses s;
    auto cfg = parseJSONDocument(R"({"SERVICE_Steam_Store":"http://127.0.0.1:9/steam/","service_wikidata":"",
                                     "service_epic_store":5,"service_maker_home":"https://m.test/"})");
    ASSERT_TRUE(cfg);
    decodeServiceAddresses(*cfg, s);
    // Key names match in any letter case, and the trailing slash is dropped here so that joining a
    // path does not double it. MakerHome below keeps its slash.
    EXPECT_EQ(s.SteamStore, "http://127.0.0.1:9/steam");
    EXPECT_EQ(s.Wikidata, ServiceAddresses{}.Wikidata);
    EXPECT_EQ(s.EpicStore, ServiceAddresses{}.EpicStore);
    EXPECT_EQ(s.MakerHome, "https://m.test/");
    const std::string real = ServiceAddresses{}.SteamStore;
    EXPECT_EQ(resolveServiceAddress(s, real + "/app/1?x"), "http://127.0.0.1:9/steam/app/1?x");
    // The text starts with the real address but goes on into a longer host name. A replacement is
    // right only where the address ends or a path begins.
    EXPECT_EQ(resolveServiceAddress(s, real + ".evil.test/x"), real + ".evil.test/x");
    EXPECT_EQ(resolveServiceAddress(s, "https://other.test/a.jpg"), "https://other.test/a.jpg");
    EXPECT_EQ(resolveServiceAddress(ServiceAddresses{}, real + "/x"), real + "/x");
}

}  // namespace
}  // namespace corvane
