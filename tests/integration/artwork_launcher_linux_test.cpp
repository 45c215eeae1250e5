// A scan through the real launcher with every outside service played by a
// local fake: pictures end up served by /api/asset, names in the views, and a
// rescan of the unchanged library asks the services nothing.
#include <gtest/gtest.h>

#include "fakes/fake_server.h"
#include "integration/launcher_harness.h"
#include "platform/env.h"
#include "platform/native_path.h"

namespace corvane::test {
namespace {

// The signature is read as a C string, so it must hold no zero byte. Only these leading bytes
// resemble a picture: the four-byte JPEG start with size 4096 gives 4092 bytes of 'b' after it. A
// size below the signature's length would cut the signature.
std::string picture(const char* signature, std::size_t size) {
    std::string s(signature);
    s.resize(size, 'b');
    return s;
}

TEST(ArtworkThroughTheLauncher, ScanFetchesPicturesAndStudiosOnceAndServesThem) {
    FakeServer web;
    const std::string hero = picture("\xFF\xD8\xFF\xE0", 4096);
    const std::string logo = picture("\x89PNG\r\n\x1A\n", 2048);
    web.route("/sharedcdn/store_item_assets/steam/apps/620/library_hero.jpg", FakeServer::bytes(hero, "image/jpeg"));
    web.route("/sharedcdn/store_item_assets/steam/apps/620/logo.png", FakeServer::bytes(logo, "image/png"));
    web.route("/steamstore/api/appdetails",
              FakeServer::bytes(R"({"620":{"success":true,"data":{"type":"game","name":"Portal 2",)"
                                R"("developers":["Valve"],"publishers":["Valve Corporation"]}}})",
                                "application/json"));

    LauncherHarness launcher;
    const std::string steam = launcher.dir().sub("home/.steam/steam");
    // The installdir value has to match the folder created under steamapps/common.
    writeText(platform::joinNative(steam, "steamapps", "appmanifest_620.acf"),
              "\"AppState\"\n{\n\t\"appid\"\t\t\"620\"\n\t\"name\"\t\t\"Portal 2\"\n\t\"installdir\"\t\t\"Portal 2\"\n}\n");
    writeText(platform::joinNative(steam, "steamapps", "common", "Portal 2", "portal2.sh"), "#!/bin/sh\n");
    launcher.putDataFile("config.json", R"({"consent":true,"scanner_revision":8})");
    // HOME points into the test folder only while the launcher starts. It is put back before the
    // first ASSERT, because a failing ASSERT leaves the test at once and would skip the restore.
    const std::string savedHome = platform::getEnv("HOME");
    platform::setEnv("HOME", platform::joinNative(launcher.dir().path(), "home"));
    launcher.start({.display = false, .appJson = servicesAppJson(web.base())});
    platform::setEnv("HOME", savedHome);
    ASSERT_TRUE(launcher.waitForPage()) << launcher.stderrText();
    auto c = launcher.client();
    auto h = launcher.auth();

    auto scan = [&] { return launcher.scanToEnd(std::chrono::seconds(60)); };

    Json status = scan();
    // An ASSERT, since games[0] is read next. The reference portal points into status, so it must
    // not be used once the second scan assigns a new value there.
    ASSERT_EQ(status["games"].size(), 1u) << status.dump();
    const Json& portal = status["games"][0];
    EXPECT_EQ(portal["developer"], "Valve");
    EXPECT_EQ(portal["publisher"], "Valve Corporation");
    EXPECT_EQ(web.count("/steamstore/api/appdetails"), 1);
    const auto seen = web.seen();
    ASSERT_FALSE(seen.empty());
    // rfind from position 0 tests for a prefix, so the version in this text has to change together
    // with the launcher's.
    EXPECT_EQ(seen[0].headers.at("user-agent").rfind("CorvaneLibrary/1.5.2 (+", 0), 0u);

    const std::string t = "token=" + launcher.token;
    // The token travels in the query here, without the auth header.
    auto banner = c.Get("/api/asset?" + t + "&id=steam:620&kind=banner");
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->status, 200);
    EXPECT_EQ(banner->body, hero);
    auto logoRes = c.Get("/api/asset?" + t + "&id=steam:620&kind=logo");
    ASSERT_TRUE(logoRes);
    EXPECT_EQ(logoRes->body, logo);

    // Clearing the counts drops the first scan's requests, so the total below covers the rescan
    // alone, over every path.
    web.resetCounts();
    status = scan();
    // With no web request made, the studio can only come from what the launcher kept after the
    // first scan.
    EXPECT_EQ(status["games"][0]["developer"], "Valve");
    EXPECT_EQ(web.total(), 0) << "a rescan of an unchanged library asks the web nothing";
}

}  // namespace
}  // namespace corvane::test
