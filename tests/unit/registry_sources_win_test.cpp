// Windows build only: the installed-program records and Steam's registry value
// read from the real (Wine) registry, seeded here in both views of the local
// machine and under the current user.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "discovery/installed_programs.h"
#include "discovery/steam.h"
#include "platform/crypto.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "platform/steam_folders.h"
#include "support/registry_seed_win.h"
#include "support/test_support.h"
#include "support/text.h"

namespace corvane {
namespace {

using platform::joinNative;

using test::RegistrySeed;
using test::uniqueSuffix;

// Records seeded in the registry are read back through the installed-program reader and through
// game discovery, which must agree on names, folders, programs and sizes. The first test writes
// five records over three places and gives them a random tag, by which its own entries are picked
// out from whatever else the machine has installed. The second seeds Steam's folder value and
// follows it from the folder list through the roots to a found game. The files on disk must exist
// before discovery runs, as the expected programs are among them.
const std::string kUninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

TEST(RegistrySources, InstalledProgramsFromBothViewsAndTheCurrentUser) {
    test::TempDir dir;
    const std::string games = dir.sub("Games");
    for (auto file : {"Alpha\\Alpha.exe", "Beta\\Beta.exe", "Beta\\Other.exe", "Gamma\\Gamma.exe",
                      "Gamma\\unins000.exe", "Steam\\steam.exe"})
        test::writeText(joinNative(games, file), "MZ");
    // The tag ends the key names and most display names, so leftovers or real programs cannot be
    // mistaken for this run's records.
    const std::string tag = uniqueSuffix();
    const std::string alpha = "Corvane Alpha " + tag, beta = "Corvane Beta " + tag, gamma = "Corvane Gamma " + tag;

    // The plain case: a folder is given, and its size of 2048 KiB must come out as 2048 * 1024 =
    // 2097152 bytes.
    RegistrySeed a(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, kUninstall + "CorvaneA-" + tag);
    a.text("DisplayName", alpha);
    a.text("InstallLocation", joinNative(games, "Alpha"), REG_EXPAND_SZ);
    a.number("EstimatedSize", 2048);
    // No folder is given here. It has to come from the icon's path once the quotes and the ",0"
    // are taken off, and Beta.exe must win over the Other.exe beside it. The size is text, and "3"
    // still counts as 3 KiB.
    RegistrySeed b(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, kUninstall + "CorvaneB-" + tag);
    b.text("DisplayName", beta);
    b.text("DisplayIcon", "\"" + joinNative(games, "Beta", "Beta.exe") + "\",0");
    b.text("EstimatedSize", "3");
    // Here the uninstaller's path is the one hint to the folder. The game must then be Gamma.exe
    // and not unins000.exe, which lies in the same folder.
    RegistrySeed c(HKEY_CURRENT_USER, 0, kUninstall + "CorvaneC-" + tag);
    c.text("DisplayName", gamma);
    c.number("Publisher", 7);  // a number where a text belongs reads as empty
    c.text("UninstallString", "\"" + joinNative(games, "Gamma", "unins000.exe") + "\" /SILENT");
    // Four bytes are as many as a number has, but the type is binary, so the size reads as 0.
    c.set("EstimatedSize", REG_BINARY, "\x01\x02\x03\x04", 4);
    // This name is a number, so it cannot end with the tag. The record is still counted among
    // ours, through its folder.
    RegistrySeed d(HKEY_CURRENT_USER, 0, kUninstall + "CorvaneD-" + tag);
    d.number("DisplayName", 1);
    d.text("InstallLocation", joinNative(games, "Alpha"));
    RegistrySeed e(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, kUninstall + "CorvaneE-" + tag);
    e.text("DisplayName", "Steam " + tag);
    e.text("InstallLocation", joinNative(games, "Steam"));

    std::vector<InstalledProgram> ours;
    for (auto& r : readInstalledPrograms())
        if (r.DisplayName.ends_with(tag) || r.InstallLocation.starts_with(dir.path())) ours.push_back(r);
    // Each place is read in its own view: the 64-bit record is not seen again in the 32-bit one.
    ASSERT_EQ(ours.size(), 5u);
    std::vector<std::string> names;
    for (const auto& r : ours) names.push_back(r.DisplayName);
    EXPECT_EQ(names[0] + "|" + names[1], alpha + "|Steam " + tag) << "the 64-bit view, in enumeration order";
    EXPECT_EQ(names[2], beta);
    EXPECT_EQ(ours[0].EstimatedSizeKiB, 2048);
    EXPECT_EQ(ours[2].EstimatedSizeKiB, 3);
    // The current user's records are searched by name, not by position, so their order is left
    // open.
    const auto gammaRecord = std::find_if(ours.begin(), ours.end(), [&](const auto& r) { return r.DisplayName == gamma; });
    ASSERT_NE(gammaRecord, ours.end());
    EXPECT_EQ(gammaRecord->Publisher, "");
    EXPECT_EQ(gammaRecord->EstimatedSizeKiB, 0);

    // Discovery is narrowed to this run by name, which also leaves out the record without a text
    // name.
    auto found = [&](bool showLaunchers) {
        std::vector<Game> mine;
        for (auto& g : discoverRegistryEntries(showLaunchers, false))
            if (g.Name.ends_with(tag)) mine.push_back(g);
        return mine;
    };
    const auto games1 = found(false);
    // Alpha, Beta and Gamma remain; the Steam record is held back while launchers are not shown.
    ASSERT_EQ(games1.size(), 3u);
    EXPECT_EQ(games1[0].Name, alpha);
    EXPECT_EQ(games1[0].Executable, joinNative(games, "Alpha", "Alpha.exe"));
    EXPECT_EQ(games1[0].SizeBytes, 2097152);
    EXPECT_EQ(games1[1].Name, beta);
    EXPECT_EQ(games1[1].InstallLocation, joinNative(games, "Beta"));
    EXPECT_EQ(games1[1].Executable, joinNative(games, "Beta", "Beta.exe"));
    EXPECT_EQ(games1[1].SizeBytes, 3072);
    EXPECT_EQ(games1[2].Name, gamma);
    EXPECT_EQ(games1[2].InstallLocation, joinNative(games, "Gamma"));
    EXPECT_EQ(games1[2].Executable, joinNative(games, "Gamma", "Gamma.exe"));
    EXPECT_EQ(games1[2].SizeBytes, 0);
    for (const auto& g : games1) EXPECT_EQ(g.Kind, GameKind::Game) << g.Name;

    const auto withLaunchers = found(true);
    ASSERT_EQ(withLaunchers.size(), 4u);
    // With launchers shown, Steam takes index 1, between Alpha and Beta, just as its record stood
    // in the 64-bit view.
    EXPECT_EQ(withLaunchers[1].Kind, GameKind::Launcher);
    EXPECT_EQ(withLaunchers[1].Source, "Steam");
}

TEST(RegistrySources, SteamPathValue) {
    test::TempDir dir;
    const std::string steam = dir.sub("Steam");
    test::writeText(joinNative(steam, "steamapps", "appmanifest_620.acf"),
                    "\"AppState\"\n{\n\t\"appid\"\t\"620\"\n\t\"name\"\t\"Portal 2\"\n\t\"installdir\"\t\"Portal 2\"\n}\n");
    test::writeText(joinNative(steam, "steamapps", "common", "Portal 2", "portal2.exe"), "MZ");
    // Steam writes its folder in lower case with forward slashes.
    std::string written = toLowerASCII(steam);
    // The registry value gets forward slashes while the expected folder keeps backslashes, so the
    // reader must turn them round but leave the lower case alone.
    std::replace(written.begin(), written.end(), '\\', '/');
    const std::string expected = toLowerASCII(steam);

    // Unlike the tagged keys this one has a fixed name, since steamInstallFolders takes no
    // argument that could point it elsewhere.
    RegistrySeed key(HKEY_CURRENT_USER, 0, "Software\\Valve\\Steam");
    key.text("SteamPath", written);
    EXPECT_EQ(platform::steamInstallFolders(), std::vector<std::string>{expected});
    // The drive folder "Steam" is the same folder in another letter case: one root.
    EXPECT_EQ(steamRoots({dir.path()}), std::vector<std::string>{expected});
    // No drive folders are passed, so the game can be found only through the registry value. Its
    // folder joins that root with the manifest's "installdir".
    const auto games = discoverSteam({}, nullptr);
    ASSERT_EQ(games.size(), 1u);
    EXPECT_EQ(games[0].InstallLocation, joinNative(expected, "steamapps", "common", "Portal 2"));

    // The same value now holds a number, which must count as no folder at all. This comes last
    // because the checks above need the text.
    key.number("SteamPath", 5);
    EXPECT_TRUE(platform::steamInstallFolders().empty());
}

}  // namespace
}  // namespace corvane
