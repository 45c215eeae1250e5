// The scan's other sources through the real launcher on Linux: a Steam
// account's owned titles and play times, a download Steam has not finished,
// and Epic Games manifests of games run under Wine (ProgramData set).
#include <gtest/gtest.h>

#include "integration/launcher_harness.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/native_path.h"

namespace corvane::test {
namespace {

using platform::joinNative;

// Lays out a Steam folder, a Steam account's files and an Epic Games manifest in a temporary
// folder, lets the real launcher scan them once, and checks both the status it reports and the
// library it stores. The environment has to point at these folders when the launcher starts, and
// consent is given before the scan. The Steam app files differ in their state flags: 4 has to come
// out as installed, 1026 as not. The title also serves as installdir, so a game's folder under
// common must bear the same name.
std::string manifest(const std::string& id, const std::string& name, const std::string& flags) {
    return "\"AppState\"\n{\n\t\"appid\"\t\t\"" + id + "\"\n\t\"name\"\t\t\"" + name + "\"\n\t\"StateFlags\"\t\t\"" + flags +
           "\"\n\t\"installdir\"\t\t\"" + name + "\"\n\t\"SizeOnDisk\"\t\t\"4096\"\n}\n";
}

TEST(SourcesOnLinux, OwnedTitlesUnfinishedDownloadsAndEpicGamesOverHTTP) {
    LauncherHarness launcher;
    TempDir& dir = launcher.dir();
    const std::string steam = dir.sub("home/.steam/steam");
    const std::string apps = joinNative(steam, "steamapps");
    writeText(joinNative(apps, "appmanifest_620.acf"), manifest("620", "Portal 2", "4"));
    writeText(joinNative(apps, "common", "Portal 2", "portal2.sh"), "#!/bin/sh\n");
    // This title has its files on disk just like 620, so the state flags alone must keep it from
    // counting as installed.
    writeText(joinNative(apps, "appmanifest_730.acf"), manifest("730", "Counter-Strike 2", "1026"));
    writeText(joinNative(apps, "common", "Counter-Strike 2", "cs2.sh"), "#!/bin/sh\n");
    const std::string config = joinNative(steam, "userdata", "1234", "config");
    // 440 has play data but no app manifest, so it is owned and not installed. Its note holds a
    // brace and an escaped quote inside a quoted value; a reader that counted braces there would
    // close the block too early.
    writeText(joinNative(config, "localconfig.vdf"),
              R"("UserLocalConfigStore" { "Software" { "Valve" { "Steam" { "apps" {
                  "620" { "LastPlayed" "1700000000" }
                  "440" { "LastPlayed" "1690000000" "note" "brace } in \" value" }
              } } } } })");
    // The one place that gives 440 a name, as it has no manifest.
    writeText(joinNative(config, "librarycache", "440.json"), R"([["details", {"strDisplayName": "Team Fortress 2"}]])");

    const std::string programData = dir.sub("ProgramData");
    const std::string epicGame = dir.sub("drive_c/Games/Fortnite");
    writeText(joinNative(epicGame, "FortniteClient.exe"), "MZ");
    // The namespace, item id and app name given here come back, joined by colons, in the launch
    // address checked at the end.
    writeText(joinNative(programData, "Epic", "EpicGamesLauncher", "Data", "Manifests", "F.item"),
              R"({"DisplayName": "Fortnite", "InstallLocation": ")" + epicGame +
                  R"(", "CatalogNamespace": "fn", "CatalogItemId": "item", "AppName": "Fortnite", "InstallSize": 100})");

    // HOME is changed just for the start: the launcher takes over the environment at that moment,
    // and the test gets its own home back right after. ProgramData stays set until the test ends.
    const std::string savedHome = platform::getEnv("HOME");
    platform::setEnv("HOME", joinNative(dir.path(), "home"));
    ScopedEnv wine("ProgramData", programData);
    launcher.start({.display = false});
    platform::setEnv("HOME", savedHome);
    ASSERT_TRUE(launcher.waitForPage());
    auto c = launcher.client();
    auto h = launcher.auth();
    ASSERT_EQ(c.Post("/api/consent", h, R"({"allow":true})", "application/json")->status, 200);
    const Json status = launcher.scanToEnd();
    ASSERT_EQ(status["scan"]["percent"], 100);
    EXPECT_GT(status["settings"]["last_scan"].get<std::int64_t>(), 1700000000);

    std::map<std::string, Json> byID;
    for (const auto& g : status["games"]) byID[g["id"].get<std::string>()] = g;
    // Checked before the lookups below, because operator[] on a map adds an empty entry for a
    // missing id and would hide the real cause.
    ASSERT_TRUE(byID.contains("steam:620") && byID.contains("steam:730") && byID.contains("steam:440") &&
                byID.contains("epic:Fortnite"))
        << status["games"].dump();
    EXPECT_EQ(byID["steam:620"]["installed"], true);
    EXPECT_EQ(byID["steam:620"]["last_played"], 1700000000);
    EXPECT_EQ(byID["steam:730"]["installed"], false) << "a download Steam has not finished is not playable";
    EXPECT_EQ(byID["steam:440"]["name"], "Team Fortress 2");
    EXPECT_EQ(byID["steam:440"]["installed"], false);
    EXPECT_EQ(byID["steam:440"]["last_played"], 1690000000);
    EXPECT_EQ(byID["epic:Fortnite"]["installed"], true);
    EXPECT_EQ(byID["epic:Fortnite"]["source"], "Epic Games");

    const Json library = parseJSONDocument(readText(joinNative(launcher.dataDir(), "library.json"))).value_or(Json());
    std::map<std::string, std::string> targets;
    // Launch targets are taken from the stored library. If the file could not be parsed there are
    // no targets, and the comparisons fail on empty text.
    for (const auto& g : library) targets[g["id"].get<std::string>()] = g["launch_target"].get<std::string>();
    EXPECT_EQ(targets["steam:730"], "steam://install/730");
    EXPECT_EQ(targets["steam:440"], "steam://install/440");
    // %3A is an encoded colon, so the middle part reads fn:item:Fortnite.
    EXPECT_EQ(targets["epic:Fortnite"], "com.epicgames.launcher://apps/fn%3Aitem%3AFortnite?action=launch&silent=true");
}

}  // namespace
}  // namespace corvane::test
