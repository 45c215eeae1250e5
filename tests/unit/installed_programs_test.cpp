/*
 * Feeds hand-made InstalledProgram records to installedProgramCandidate and checks which ones
 * become a Game and with what fields. ProgramFolders lays out small folders of games and
 * applications on disk, because the expected results depend on folders and executables that exist
 * there. The first test runs a table of accepted and rejected records, and the second looks
 * closely at one accepted game. Each test builds its own ProgramFolders, so files that one adds do
 * not reach the other.
 */
#include <gtest/gtest.h>

#include "discovery/installed_programs.h"
#include "rules/normalize.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "support/test_support.h"

namespace corvane {
namespace {

using platform::joinNative;

// Every "{root}" in the text replaced by the fixture folder.
std::string at(std::string text, const std::string& root) {
    // Each search starts again at the front of the text, so a replacement that itself held
    // "{root}" would never let the loop end. The 6 is the length of "{root}".
    for (std::size_t p; (p = text.find("{root}")) != std::string::npos;) text.replace(p, 6, root);
    return text;
}

// Installed programs in a folder of games and a folder of applications.
struct ProgramFolders {
    test::TempDir dir;
    // Must stay below dir: members are initialised in declaration order, and this one reads dir.
    std::string root = dir.path();

    ProgramFolders() {
        // unins000.exe sits beside FarCry6.exe so that a search of the folder has an uninstaller
        // to pass over.
        for (auto file : {"Games/Far Cry 6/FarCry6.exe", "Games/Far Cry 6/unins000.exe", "Games/Icon Game/icon.ico",
                          "Games/Icon Game/Icon Game.exe", "Games/Icon Game/Launcher.exe", "Games/No Program/readme.txt",
                          "Games/Steamworks Shared/x.exe", "Apps/Steam/steam.exe", "Apps/Editor/editor.exe",
                          "Apps/Java/java.exe"})
            test::writeText(joinNative(root, file), "MZ");
    }
    std::string path(std::string_view relative) const { return joinNative(root, relative); }
};

TEST(InstalledPrograms, CandidatesFromRecords) {
    ProgramFolders f;
    const std::string farCry = f.path("Games/Far Cry 6");
    const std::string iconGame = f.path("Games/Icon Game");
    struct Case {
        std::string what;
        InstalledProgram record;
        bool showLaunchers = false, showApps = false;
        // Empty kind: no candidate.
        std::string kind, source, location, executable;
    };
    // The two icon rows share one folder with two programs. Without its quotes and ",0" the first
    // icon names Launcher.exe, which wins over Icon Game.exe; the .ico names no program, so the
    // folder decides and Icon Game.exe is expected. Most rejected rows have showApps on, so that
    // they fail for their own reason and not for being a hidden application.
    const Case cases[] = {
        {"a game by its publisher",
         {.DisplayName = " Far Cry 6 ", .Publisher = "Ubisoft ", .InstallLocation = farCry},
         false, false, "game", "Ubisoft", farCry, joinNative(farCry, "FarCry6.exe")},
        {"blocked before any classification",
         {.DisplayName = "Steamworks Common Redistributables", .InstallLocation = f.path("Games/Steamworks Shared")},
         true, true, "", "", "", ""},
        {"a launcher without its switch", {.DisplayName = "Steam", .InstallLocation = f.path("Apps/Steam")},
         false, true, "", "", "", ""},
        {"a launcher with its switch", {.DisplayName = "Steam", .InstallLocation = f.path("Apps/Steam")},
         true, false, "launcher", "Steam", f.path("Apps/Steam"), f.path("Apps/Steam/steam.exe")},
        {"an application without its switch", {.DisplayName = "Editor", .InstallLocation = f.path("Apps/Editor")},
         false, false, "", "", "", ""},
        {"an application with its switch", {.DisplayName = "Editor", .InstallLocation = f.path("Apps/Editor")},
         false, true, "app", "Installed", f.path("Apps/Editor"), f.path("Apps/Editor/editor.exe")},
        {"a runtime is no application", {.DisplayName = "Java Runtime", .InstallLocation = f.path("Apps/Java")},
         false, true, "", "", "", ""},
        {"the folder of a quoted icon with an index, the icon as executable",
         {.DisplayName = "Icon Game", .DisplayIcon = at("\"{root}\",0", joinNative(iconGame, "Launcher.exe"))},
         false, false, "game", "Installed", iconGame, joinNative(iconGame, "Launcher.exe")},
        {"an .ico icon leaves the choice to the folder",
         {.DisplayName = "Icon Game", .DisplayIcon = joinNative(iconGame, "icon.ico")},
         false, false, "game", "Installed", iconGame, joinNative(iconGame, "Icon Game.exe")},
        {"the folder of the uninstaller",
         {.DisplayName = "Far Cry 6", .UninstallString = at("\"{root}\" /SILENT", joinNative(farCry, "unins000.exe"))},
         false, false, "game", "Installed", farCry, joinNative(farCry, "FarCry6.exe")},
        {"an unquoted uninstaller up to its .exe",
         {.DisplayName = "Far Cry 6", .UninstallString = joinNative(farCry, "unins000.exe") + " /x"},
         false, false, "game", "Installed", farCry, joinNative(farCry, "FarCry6.exe")},
        {"a command without a folder gives no location",
         {.DisplayName = "Far Cry 6", .UninstallString = "MsiExec.exe /X{12345678-1234}"},
         false, true, "", "", "", ""},
        {"a relative location", {.DisplayName = "Far Cry 6", .InstallLocation = "Games"}, false, true, "", "", "", ""},
        {"a vanished folder", {.DisplayName = "Far Cry 6", .InstallLocation = f.path("Games/Gone")},
         false, true, "", "", "", ""},
        {"no executable", {.DisplayName = "No Program", .InstallLocation = f.path("Games/No Program")},
         false, true, "", "", "", ""},
    };
    for (const auto& c : cases) {
        const auto g = installedProgramCandidate(c.record, c.showLaunchers, c.showApps);
        if (c.kind.empty()) {
            EXPECT_FALSE(g.has_value()) << c.what;
            continue;
        }
        // Ends the test when there is no candidate, since the checks below dereference the
        // optional.
        ASSERT_TRUE(g.has_value()) << c.what;
        EXPECT_EQ(kindText(*g), c.kind) << c.what;
        EXPECT_EQ(g->Source, c.source) << c.what;
        EXPECT_EQ(g->InstallLocation, c.location) << c.what;
        EXPECT_EQ(g->Executable, c.executable) << c.what;
        EXPECT_EQ(g->LaunchTarget, c.executable) << c.what;
        // Launchers and applications are expected as installed but not owned.
        EXPECT_EQ(g->Owned, c.kind == "game") << c.what;
        EXPECT_TRUE(g->Installed) << c.what;
    }
}

TEST(InstalledPrograms, CandidateFields) {
    ProgramFolders f;
    const std::string farCry = f.path("Games/Far Cry 6");
    test::writeText(joinNative(farCry, "FarCry6_Cover.jpg"), "x");
    test::writeText(joinNative(farCry, "icon.png"), "x");
    const auto g = installedProgramCandidate(
        {.DisplayName = "Far Cry 6", .Publisher = " Ubisoft", .InstallLocation = farCry, .EstimatedSizeKiB = 2048},
        false, false);
    ASSERT_TRUE(g.has_value());
    // The folder is part of the id, so one title installed in two differently named folders gets
    // two ids.
    EXPECT_EQ(g->ID, "reg:" + normalizeName("Far Cry 6" + farCry));
    EXPECT_EQ(g->Name, "Far Cry 6");
    EXPECT_EQ(g->Publisher, "Ubisoft");
    EXPECT_EQ(g->Manufacturer, "Ubisoft");
    // 2048 KiB times 1024 gives 2097152 bytes.
    EXPECT_EQ(g->SizeBytes, 2097152);
    EXPECT_EQ(g->BannerPath, joinNative(farCry, "FarCry6_Cover.jpg"));
    EXPECT_EQ(g->LogoPath, joinNative(farCry, "icon.png"));
    // The joined text is empty only if all four fields are, so one check covers them.
    EXPECT_EQ(g->CorvaneGameID + g->Developer + g->StoreAppID + g->LaunchArgs, "");

    // A size beyond what bytes can count is held at the largest; a negative one is none.
    auto sized = [&](std::int64_t kib) {
        return installedProgramCandidate({.DisplayName = "Far Cry 6", .InstallLocation = farCry, .EstimatedSizeKiB = kib},
                                         false, false)
            ->SizeBytes;
    };
    EXPECT_EQ(sized(0), 0);
    EXPECT_EQ(sized(-4), 0);
    // A plain multiplication by 1024 that wrapped round in 64 bits would give -1024 here, which
    // this check catches.
    EXPECT_GT(sized(INT64_MAX), 0);
}

}  // namespace
}  // namespace corvane
