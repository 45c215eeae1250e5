#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "host/app_config.h"
#include "host/data_paths.h"
#include "host/user_config.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "support/test_support.h"

namespace corvane {
namespace {

TEST(AppConfig, OverlaysBuiltInValuesLeniently) {
    const AppConfig builtIn;
    struct Case {
        std::string text;
        AppConfig expected;
    };
    AppConfig noSync = builtIn;
    noSync.RemoteSyncEnabled = false;
    AppConfig mixed = builtIn;
    mixed.Version = "2.0.0";
    mixed.APIBaseURL = "http://127.0.0.1:9";
    const Case cases[] = {
        {R"({"remote_sync_enabled": false})", noSync},
        {"this is not json", builtIn},
        {"", builtIn},
        {"[]", builtIn},
        {R"({"VERSION":"2.0.0","Api_Base_URL":"http://127.0.0.1:9","auto_check_updates":"yes","unknown":1})", mixed},
        {R"({"version":"2.0.0","api_base_url":"http://127.0.0.1:9"} trailing)", builtIn},
    };
    for (const auto& c : cases) {
        AppConfig got = decodeAppConfig(c.text);
        EXPECT_EQ(got.Version, c.expected.Version) << c.text;
        EXPECT_EQ(got.APIBaseURL, c.expected.APIBaseURL) << c.text;
        EXPECT_EQ(got.RemoteSyncEnabled, c.expected.RemoteSyncEnabled) << c.text;
        EXPECT_EQ(got.AutoCheckUpdates, c.expected.AutoCheckUpdates) << c.text;
        EXPECT_EQ(got.DiscordURL, c.expected.DiscordURL) << c.text;
    }
}

TEST(UserConfig, DecodesLenientlyAndDefaultsOnDamage) {
    struct Case {
        std::string text;
        UserConfig expected;
    };
    UserConfig full;
    full.Consent = true;
    full.LastScan = 1700000000;
    full.ShowLaunchers = true;
    full.Favorites = {{"steam:440", true}, {"epic:x", false}};
    full.LastPlayed = {{"steam:440", 1700000100}};
    full.Hidden = {{"reg:a", true}};
    full.ScannerRevision = 7;
    UserConfig wrongTyped;
    wrongTyped.ShowExternalApps = true;
    const Case cases[] = {
        {R"({"consent":true,"last_scan":1700000000,"show_launchers":true,"show_external_apps":false,
            "favorites":{"steam:440":true,"epic:x":false},"last_played":{"steam:440":1700000100},
            "hidden":{"reg:a":true},"scanner_revision":7,"from_a_newer_version":{"x":1}})",
         full},
        {R"({"CONSENT":true,"Last_Scan":1700000000,"SHOW_launchers":true,"Favorites":{"steam:440":true,"epic:x":false},
            "LAST_PLAYED":{"steam:440":1700000100},"hidden":{"reg:a":true},"scanner_revision":7})",
         full},
        {R"({"favorites":null,"hidden":null})", UserConfig{}},
        {R"({"consent":"true","show_external_apps":true,"scanner_revision":7.5,"hidden":[]})", wrongTyped},
        {R"({"consent":true)", UserConfig{}},
        {"\x00\xff garbage", UserConfig{}},
        {"null", UserConfig{}},
        {"", UserConfig{}},
    };
    for (const auto& c : cases) EXPECT_EQ(decodeUserConfig(c.text), c.expected) << c.text;
}

TEST(UserConfig, EncodesEveryKeyInOrderWithSortedMaps) {
    UserConfig cfg;
    cfg.Consent = true;
    cfg.LastScan = 1765800000;
    cfg.Favorites = {{"steam:b", true}, {"steam:a", false}};
    cfg.Hidden = {{"Z", true}, {"a", true}};
    cfg.ScannerRevision = 7;
    EXPECT_EQ(encodeUserConfig(cfg),
              "{\n"
              "  \"consent\": true,\n"
              "  \"last_scan\": 1765800000,\n"
              "  \"show_launchers\": false,\n"
              "  \"show_external_apps\": false,\n"
              "  \"favorites\": {\n"
              "    \"steam:a\": false,\n"
              "    \"steam:b\": true\n"
              "  },\n"
              "  \"last_played\": {},\n"
              "  \"hidden\": {\n"
              "    \"Z\": true,\n"
              "    \"a\": true\n"
              "  },\n"
              "  \"scanner_revision\": 7\n"
              "}");
    EXPECT_EQ(decodeUserConfig(encodeUserConfig(cfg)), cfg);
}

class UserConfigFile : public ::testing::Test {
protected:
    test::TempDir dir_;
    test::ScopedEnv appData_{"LOCALAPPDATA", dir_.path()};
};

TEST_F(UserConfigFile, NullMapIsWrittenBackAsEmptyObject) {
    test::writeText(userConfigPath(), R"({"favorites": null, "consent": true})");
    UserConfig cfg = loadUserConfig();
    saveUserConfig(cfg);
    std::string text = test::readText(userConfigPath());
    EXPECT_NE(text.find("\"favorites\": {}"), std::string::npos) << text;
    EXPECT_NE(text.find("\"consent\": true"), std::string::npos) << text;
}

TEST_F(UserConfigFile, OverlappingUpdatesLoseNoChange) {
    constexpr int kThreads = 8;
    constexpr int kEach = 25;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < kEach; ++i)
                updateUserConfig([&](UserConfig& c) { c.Favorites["t" + std::to_string(t) + "-" + std::to_string(i)] = true; });
        });
    for (auto& w : writers) w.join();
    EXPECT_EQ(loadUserConfig().Favorites.size(), std::size_t(kThreads * kEach));
    // Only the finished file remains: no temporary files left behind.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(platform::fsPath(configDir()))) ++entries;
    EXPECT_EQ(entries, 1);
}

}  // namespace
}  // namespace corvane
