// How the Linux build shows its page when no app window can be opened.
#include <gtest/gtest.h>

#include "integration/launcher_harness.h"
#include "platform/env.h"
#include "platform/native_path.h"

namespace corvane::test {
namespace {

TEST(LauncherOnLinux, WithoutADisplayWritesOnlyThePageAddressToStandardError) {
    LauncherHarness launcher;
    launcher.start({.display = false});
    ASSERT_TRUE(launcher.waitForPage()) << launcher.stderrText();
    EXPECT_EQ(launcher.stderrText(), launcher.pageAddress + "\n");
    EXPECT_TRUE(launcher.browserCalls().empty());
    EXPECT_TRUE(launcher.openerCalls().empty());
}

TEST(LauncherOnLinux, WithoutAnAppBrowserHandsThePageToTheDesktopOpener) {
    LauncherHarness launcher;
    launcher.start({.appBrowser = false, .searchPathOnlyFakes = true});
    ASSERT_TRUE(launcher.waitForPage()) << launcher.stderrText();
    EXPECT_EQ(launcher.openerCalls(), (std::vector<std::vector<std::string>>{{launcher.pageAddress}}));
    EXPECT_EQ(launcher.stderrText(), "");
}

}  // namespace
}  // namespace corvane::test

namespace corvane::test {
namespace {

// A whole scan through the page's requests: Steam for Linux keeps its library
// under ~/.steam/steam, in the same files as on Windows.
TEST(LauncherOnLinux, ScansASteamLibraryOverHTTP) {
    LauncherHarness launcher;
    TempDir& dir = launcher.dir();
    const std::string steam = dir.sub("home/.steam/steam");
    writeText(platform::joinNative(steam, "steamapps", "appmanifest_620.acf"),
              "\"AppState\"\n{\n\t\"appid\"\t\t\"620\"\n\t\"name\"\t\t\"Portal 2\"\n\t\"installdir\"\t\t\"Portal 2\"\n"
              "\t\"SizeOnDisk\"\t\t\"0\"\n}\n");
    writeText(platform::joinNative(steam, "steamapps", "common", "Portal 2", "portal2.sh"), "#!/bin/sh\n");
    writeText(platform::joinNative(steam, "steamapps", "common", "Portal 2", "data.bin"), std::string(1000, 'x'));
    launcher.putDataFile("library.json",
                         R"([{"id":"steam:400","name":"Portal","store_app_id":"400","source":"Steam","kind":"game",)"
                         R"("install_location":")" + platform::joinNative(dir.path(), "deleted") + R"(","installed":true}])");
    const std::string savedHome = platform::getEnv("HOME");
    platform::setEnv("HOME", platform::joinNative(dir.path(), "home"));
    launcher.start({.display = false});
    platform::setEnv("HOME", savedHome);
    ASSERT_TRUE(launcher.waitForPage());
    auto c = launcher.client();
    auto h = launcher.auth();
    auto refused = c.Post("/api/scan", h, "", "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    ASSERT_EQ(c.Post("/api/consent", h, R"({"allow":true})", "application/json")->status, 200);
    auto started = c.Post("/api/scan", h, "", "application/json");
    ASSERT_TRUE(started);
    EXPECT_EQ(started->status, 202);
    Json status;
    ASSERT_TRUE(waitUntil(
        [&] {
            auto res = c.Get("/api/status", h);
            if (!res) return false;
            status = parseJSONDocument(res->body).value_or(Json());
            return status["scan"]["percent"] == 100 && status["scan"]["scanning"] == false;
        },
        std::chrono::seconds(60)));
    EXPECT_EQ(status["scan"]["detail"], "Library saved. 2 entries are currently visible.");
    ASSERT_EQ(status["games"].size(), 2u);
    EXPECT_EQ(status["games"][0]["name"], "Portal");
    EXPECT_EQ(status["games"][0]["installed"], false);
    EXPECT_EQ(status["games"][1]["name"], "Portal 2");
    EXPECT_EQ(status["games"][1]["installed"], true);
    EXPECT_GT(status["games"][1]["size_bytes"].get<std::int64_t>(), 1000);

    const Json library = parseJSONDocument(readText(platform::joinNative(launcher.dataDir(), "library.json"))).value_or(Json());
    ASSERT_EQ(library.size(), 2u);
    EXPECT_EQ(library[0]["launch_target"], "steam://install/400");
    EXPECT_EQ(library[1]["launch_target"], "steam://rungameid/620");
    const Json cfg = parseJSONDocument(readText(platform::joinNative(launcher.dataDir(), "config.json"))).value_or(Json());
    EXPECT_EQ(cfg["scanner_revision"], 7);
    EXPECT_EQ(cfg["consent"], true);
}

}  // namespace
}  // namespace corvane::test
