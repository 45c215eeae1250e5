/*
 * Checks how configuration text turns into settings objects, and how those settings survive on
 * disk. The table tests call the decoders and the encoder directly on strings. The file tests
 * drive a SettingsStore through update() and current(), while also writing, reading or deleting
 * its file behind its back, so that the store's view and the disk are checked against each other.
 * The last test puts a LibraryStore beside it in one data folder that disappears between two
 * saves.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "host/app_config.h"
#include "library/library_store.h"
#include "library/settings_store.h"
#include "library/user_config.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "support/test_support.h"

namespace corvane {
namespace {

// Damaged text must give the built-in values, while a readable object replaces just the fields it
// holds usable values for. The expected objects are copies of the built-in values, so a field that
// was changed by mistake shows up as a difference.
TEST(AppConfig, OverlaysBuiltInValuesLeniently) {
    const AppConfig builtIn;
    struct Case {
        std::string text;
        AppConfig expected;
    };
    AppConfig noSync = builtIn;
    noSync.RemoteSyncEnabled = false;
    // Keys match in any letter case, so "VERSION" sets Version. The string "yes" is no boolean, so
    // AutoCheckUpdates keeps its built-in value, and the unknown key is passed over. The last row
    // holds the same two good keys, but text after the closing brace rejects the whole input and
    // neither is applied.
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
    // Shared by the first two rows: one has an extra key that must be ignored, the other changes
    // the case of several keys and omits show_external_apps, whose default is already false.
    UserConfig full;
    full.Consent = true;
    full.LastScan = 1700000000;
    full.ShowLaunchers = true;
    full.Favorites = {{"steam:440", true}, {"epic:x", false}};
    full.LastPlayed = {{"steam:440", 1700000100}};
    full.Hidden = {{"reg:a", true}};
    full.ScannerRevision = 7;
    // A value of the wrong type costs its own field and no other. The string "true", the fraction
    // 7.5 and the array given for a map all leave defaults, while show_external_apps in the same
    // object is still taken.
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
    // Both maps are filled so that the order of the output matters: steam:b is given before
    // steam:a but written after it. "Z" comes before "a" because keys sort by byte value (0x5A
    // before 0x61), not by alphabet.
    cfg.Favorites = {{"steam:b", true}, {"steam:a", false}};
    cfg.Hidden = {{"Z", true}, {"a", true}};
    cfg.ScannerRevision = 7;
    // The whole text is compared, which pins the key order, the two-space indent and the missing
    // final newline. Fields left at their defaults are written too: false flags appear, and an
    // empty map is {} on one line.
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

class SettingsFile : public ::testing::Test {
protected:
    // The order of these members matters: path_ is built from dir_ and store_ from path_, and
    // members are initialized in the order they are declared. On destruction the store goes first
    // and the folder last.
    test::TempDir dir_;
    const std::string path_ = platform::joinNative(dir_.path(), "config.json");
    SettingsStore store_{path_};
};

TEST_F(SettingsFile, NullMapIsWrittenBackAsEmptyObject) {
    test::writeText(path_, R"({"favorites": null, "consent": true})");
    // The change does nothing, yet the file must be written again, or the null would still be
    // there. Finding consent as true afterwards shows that the update began from the file's
    // content and not from defaults.
    ASSERT_TRUE(store_.update([](UserConfig&) {}));
    std::string text = test::readText(path_);
    EXPECT_NE(text.find("\"favorites\": {}"), std::string::npos) << text;
    EXPECT_NE(text.find("\"consent\": true"), std::string::npos) << text;
}

TEST_F(SettingsFile, OverlappingUpdatesLoseNoChange) {
    constexpr int kThreads = 8;
    constexpr int kEach = 25;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([this, t] {
            // Each thread holds its own copy of t, because the loop variable moves on while the
            // threads run. The keys go from t0-0 to t7-24 without a repeat, so 8 * 25 = 200
            // entries must remain. Two updates that both read the same old state before writing
            // would drop one of them.
            for (int i = 0; i < kEach; ++i)
                (void)store_.update(
                    [&](UserConfig& c) { c.Favorites["t" + std::to_string(t) + "-" + std::to_string(i)] = true; });
        });
    for (auto& w : writers) w.join();
    EXPECT_EQ(store_.current().Favorites.size(), std::size_t(kThreads * kEach));
    // A second store has seen none of these updates, so its count comes from the file and proves
    // that the changes reached the disk, not just the first store's memory.
    EXPECT_EQ(SettingsStore(path_).current().Favorites.size(), std::size_t(kThreads * kEach));
    // Only the finished file remains: no temporary files left behind.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(platform::fsPath(dir_.path()))) ++entries;
    EXPECT_EQ(entries, 1);
}

TEST_F(SettingsFile, AFileReplacedByAnotherWriterIsReadAgain) {
    ASSERT_TRUE(store_.update([](UserConfig& c) { c.Consent = true; }));
    // Another process replaces the file (a new file, so a new stamp).
    UserConfig other;
    other.ShowLaunchers = true;
    ASSERT_TRUE(platform::writeFileAtomic(path_, encodeUserConfig(other)));
    // The store last saved Consent as true. Getting exactly the other writer's settings means its
    // own earlier state was dropped rather than merged in.
    EXPECT_EQ(store_.current(), other);
    // And a change builds on what that writer left.
    ASSERT_TRUE(store_.update([](UserConfig& c) { c.ShowExternalApps = true; }));
    const UserConfig saved = decodeUserConfig(test::readText(path_));
    EXPECT_TRUE(saved.ShowLaunchers);
    EXPECT_TRUE(saved.ShowExternalApps);
    // Consent was set by this store before the file was replaced. If it came back here, the second
    // update would have started from an outdated copy and overwritten the other writer's file.
    EXPECT_FALSE(saved.Consent);
    // With the file gone, the store must answer with defaults and not with the last settings it
    // knew.
    std::filesystem::remove(platform::fsPath(path_));
    EXPECT_EQ(store_.current(), UserConfig{});
}

// A user who deletes the data folder while the launcher runs loses nothing
// that is changed afterwards: the settings and the library are saved into a
// data folder made again, open to its owner only.
TEST(DataFolder, SavesMakeAFolderDeletedMeanwhileAgain) {
    test::TempDir dir;
    const std::string data = platform::joinNative(dir.path(), "CorvaneLibrary");
    ASSERT_TRUE(platform::makePrivateDir(data));
    SettingsStore settings(platform::joinNative(data, "config.json"));
    LibraryStore library(platform::joinNative(data, "library.json"));
    ASSERT_TRUE(settings.update([](UserConfig& c) { c.Consent = true; }));
    // The settings store has already saved here once, so the next save cannot count on the folder
    // it used before.
    std::filesystem::remove_all(platform::fsPath(data));

    ASSERT_TRUE(settings.update([](UserConfig& c) { c.ShowLaunchers = true; }));
    Game g;
    g.ID = "steam:1";
    g.Name = "One";
    ASSERT_TRUE(library.save({g}));
    EXPECT_TRUE(decodeUserConfig(test::readText(platform::joinNative(data, "config.json"))).ShowLaunchers);
    EXPECT_NE(test::readText(platform::joinNative(data, "library.json")).find("steam:1"), std::string::npos);
    // The mask keeps the read, write and execute bits of owner, group and others and drops special
    // bits such as set-group-ID, which a folder may inherit from its parent. What remains must be
    // 0700.
    const auto perms = std::filesystem::status(platform::fsPath(data)).permissions();
    if (platform::kNativePathStyle == PathStyle::Posix)
        EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_all);
}

}  // namespace
}  // namespace corvane
