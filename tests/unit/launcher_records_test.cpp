/*
 * Checks how the records that launchers leave on disk become library entries. The Epic tests build
 * game folders and manifest files in a temporary folder, point ProgramData at it and let
 * discoverEpic read them back, so the environment variable must be set before discovery runs.
 * Other tests call the manifest reader, the launch address builder and the Ubisoft folder rule
 * directly, with no folder set up around them.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "discovery/launcher_records.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "support/test_support.h"

namespace corvane {
namespace {

using platform::joinNative;

// A JSON string holding a path.
std::string quoted(const std::string& path) {
    // A backslash or quote gets a backslash in front, so C:\G is written as "C:\\G". Without this
    // a Windows path would break the JSON it is pasted into.
    std::string out = "\"";
    for (char c : path) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

TEST(EpicManifests, WrongTypesMakeTheWholeManifestUnreadable) {
    struct Case {
        std::string json;
        bool readable;
    };
    // Names match in any case, and members the reader doesn't know may hold anything, even a
    // nested null. For a known member a fraction, a number beyond 64 signed bits or a null is
    // enough to reject the manifest.
    const Case cases[] = {
        {R"({"DisplayName": "A", "InstallSize": 5, "Other": [1, {"x": null}]})", true},
        {R"({"displayname": "A", "INSTALLSIZE": -1})", true},
        {R"({"DisplayName": "A", "InstallSize": "5"})", false},
        {R"({"DisplayName": "A", "InstallSize": 5.5})", false},
        {R"({"DisplayName": "A", "InstallSize": 18446744073709551615})", false},
        {R"({"DisplayName": "A", "InstallSize": null})", false},
        {R"({"DisplayName": 7})", false},
        {R"({"AppName": ["x"]})", false},
        {R"({"InstallLocation": {"path": "C:\\"}})", false},
        {R"(["DisplayName", "A"])", false},
        {R"({"DisplayName": "A")", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(readEpicManifest(c.json).has_value(), c.readable) << c.json;
    const auto m = readEpicManifest(R"({"displayName": "Game", "INSTALLSIZE": 42, "catalogItemId": "i"})");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->DisplayName, "Game");
    EXPECT_EQ(m->InstallSize, 42);
    EXPECT_EQ(m->CatalogItemId, "i");
}

// The order of the members matters: dir_ must exist before programData_ is derived from it, and
// env_ and manifests_ both use programData_. Destruction runs the other way, so env_ is gone
// before the temporary folder is.
class EpicFixture : public ::testing::Test {
protected:
    // Creates the folder as well as naming it, because a manifest whose install folder is missing
    // is passed over.
    std::string game(const std::string& name) {
        const std::string folder = dir_.sub("Games/" + name);
        platform::makeDirs(folder);
        return folder;
    }
    // Writes into the folder that epicManifestFolder derives from ProgramData, so the tests don't
    // spell out that layout themselves.
    void manifest(const std::string& file, const std::string& json) { test::writeText(joinNative(manifests_, file), json); }

    test::TempDir dir_;
    std::string programData_ = dir_.sub("ProgramData");
    test::ScopedEnv env_{"ProgramData", programData_};
    std::string manifests_ = epicManifestFolder(programData_);
};

TEST_F(EpicFixture, CandidatesFromManifests) {
    const std::string fortnite = game("Fortnite");
    test::writeText(joinNative(fortnite, "FortniteGame", "Binaries", "Win64", "FortniteClient.exe"), "MZ");
    test::writeText(joinNative(fortnite, "cover.jpg"), "jpg");
    // The raw strings are split around quoted() to insert the real temporary path.
    // LaunchExecutable uses forward slashes, and the result is expected with the platform's own
    // separators.
    manifest("A.item", R"({"DisplayName": "Fortnite", "InstallLocation": )" + quoted(fortnite) +
                           R"(, "LaunchExecutable": "FortniteGame/Binaries/Win64/FortniteClient.exe",
        "CatalogNamespace": "fn", "CatalogItemId": "4fe7", "AppName": "Fortnite", "InstallSize": 1234})");
    // No catalog item: the executable is the launch target; a missing
    // LaunchExecutable file falls back to the scored choice.
    const std::string other = game("Other");
    test::writeText(joinNative(other, "Other.exe"), "MZ");
    manifest("B.item", R"({"DisplayName": "Other", "InstallLocation": )" + quoted(other) +
                           R"(, "LaunchExecutable": "Missing.exe", "CatalogNamespace": "n", "AppName": "Other"})");
    // No AppName: the id is "epic:" alone.
    const std::string nameless = game("Nameless");
    manifest("C.item", R"({"DisplayName": "Nameless", "InstallLocation": )" + quoted(nameless) + "}");
    // Passed over: engine, missing folder, relative folder, wrong type, not a manifest.
    manifest("D.item", R"({"DisplayName": "Unreal Engine", "InstallLocation": )" + quoted(other) + "}");
    manifest("E.item", R"({"DisplayName": "Gone", "InstallLocation": )" + quoted(joinNative(dir_.path(), "gone")) + "}");
    manifest("F.item", R"({"DisplayName": "Relative", "InstallLocation": "Games"})");
    manifest("G.item", R"({"DisplayName": "Typed", "InstallLocation": )" + quoted(other) + R"(, "InstallSize": "1"})");
    manifest("H.txt", R"({"DisplayName": "Text", "InstallLocation": )" + quoted(other) + "}");

    std::vector<std::string> messages;
    const auto games = discoverEpic([&](const std::string& m) { messages.push_back(m); });
    // The count covers files ending in .item, A to G, before their content is judged: D to G are
    // counted although they yield no game, and H.txt is not.
    EXPECT_EQ(messages, (std::vector<std::string>{"Reading 7 Epic Games manifests"}));
    // Only A, B and C remain, and the indexes below rely on them coming in the order of their file
    // names.
    ASSERT_EQ(games.size(), 3u);
    const Game& g = games[0];
    EXPECT_EQ(g.ID, "epic:Fortnite");
    EXPECT_EQ(g.Name, "Fortnite");
    // The address joins namespace, catalog item and app name with an encoded colon, so fn, 4fe7
    // and Fortnite become fn%3A4fe7%3AFortnite.
    EXPECT_EQ(g.LaunchTarget, "com.epicgames.launcher://apps/fn%3A4fe7%3AFortnite?action=launch&silent=true");
    EXPECT_EQ(g.Executable, joinNative(fortnite, "FortniteGame", "Binaries", "Win64", "FortniteClient.exe"));
    EXPECT_EQ(g.InstallLocation, fortnite);
    EXPECT_EQ(g.BannerPath, joinNative(fortnite, "cover.jpg"));
    EXPECT_EQ(g.SizeBytes, 1234);
    EXPECT_EQ(g.Source, "Epic Games");
    EXPECT_EQ(g.Kind, GameKind::Game);
    EXPECT_TRUE(g.Owned && g.Installed);
    EXPECT_EQ(games[1].Executable, joinNative(other, "Other.exe"));
    EXPECT_EQ(games[1].LaunchTarget, games[1].Executable);
    EXPECT_EQ(games[2].ID, "epic:");
    // The folder is empty, so there is no executable to choose, yet the game is still listed.
    EXPECT_EQ(games[2].Executable, "");
}

TEST_F(EpicFixture, NoProgramDataOrARelativeOneReadsNothing) {
    const std::string folder = game("Any");
    manifest("A.item", R"({"DisplayName": "Any", "InstallLocation": )" + quoted(folder) + "}");
    // Shows first that the manifest is found while ProgramData is right, so the empty results
    // below can only come from the changed variable.
    ASSERT_EQ(discoverEpic(nullptr).size(), 1u);
    {
        test::ScopedEnv unset("ProgramData", "");
        EXPECT_TRUE(discoverEpic(nullptr).empty());
    }
    // Relative to the working folder it would find the manifest: it must not.
    const auto cwd = std::filesystem::current_path();
    // The working folder belongs to the whole process. It is put back before the result is
    // checked, so a failing check can't leave later tests in the temporary folder.
    std::filesystem::current_path(platform::fsPath(dir_.path()));
    test::ScopedEnv relative("ProgramData", "ProgramData");
    const auto games = discoverEpic(nullptr);
    std::filesystem::current_path(cwd);
    EXPECT_TRUE(games.empty());
}

TEST_F(EpicFixture, RealWorldManifest) {
    CORVANE_REAL_WORLD(file, "epic_manifests/FarmingSimulator19_from_vortex-api_doc.item");
    const auto m = readEpicManifest(*platform::readFile(file));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->DisplayName, "Farming Simulator 19");
    EXPECT_EQ(m->InstallLocation, "C:\\Games\\Epic\\FarmingSimulator19");
    // This size is above 4294967295, so it would not survive a 32-bit field.
    EXPECT_EQ(m->InstallSize, 15528912033);
    EXPECT_EQ(epicLaunchAddress(*m), "com.epicgames.launcher://apps/493e9ad801e8487497fe7840cb8404bb%3A"
                                     "f71268e4d1c144aea3cb30b7ab5a7b0e%3AStellula?action=launch&silent=true");
}

TEST(Ubisoft, FolderOfARecord) {
    test::ScopedEnv home("CORVANE_UBI_TEST", "/data");
    struct Case {
        std::string installDir, installLocation, folder;
    };
    // Blanks are trimmed outside and inside the quotes, but a trailing slash stays. The second
    // value counts only when the first is empty, and a variable is expanded: $CORVANE_UBI_TEST/ubi
    // becomes /data/ubi.
    const Case cases[] = {
        {"\"C:/Games/Far Cry 6/\"", "", "C:/Games/Far Cry 6/"},
        {"  \" D:\\Ubi \"  ", "", "D:\\Ubi"},
        {"", "E:\\Fallback", "E:\\Fallback"},
        {"$CORVANE_UBI_TEST/ubi", "E:\\Unused", "/data/ubi"},
        {"", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ubisoftFolder(c.installDir, c.installLocation), c.folder) << c.installDir;
}

}  // namespace
}  // namespace corvane
