#include <gtest/gtest.h>

#include "rules/classify.h"
#include "rules/identity.h"
#include "rules/user_choices.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "support/test_support.h"
#include "support/text.h"

namespace corvane {
namespace {

const bool kWindows = platform::kNativePathStyle == PathStyle::Windows;

TEST(Identity, BlockedTitlesAndFolders) {
    struct Case {
        std::string title;
        std::string folder;
        bool blocked;
    };
    const Case cases[] = {
        {"Half-Life 2", "", false},
        {"!!! ---", "", true},                                   // normalises to empty
        {"\xE6\x97\xA5\xE6\x9C\xAC", "", true},                 // no Latin letters
        {"Unreal Engine 5.3", "", true},                         // contains the keyword
        {"Quixel Bridge", "", true},                             // equal normalised name
        {"Quixel Bridge 2", "", false},                          // that row needs equality
        {"UE4 Prerequisites (x64)", "", true},
        {"Steamworks Common Redistributables", "", true},
        {"Fortnite", "C:\\Program Files\\Epic Games\\UE_5.1", true},
        {"Fortnite", "D:/EpicGames/UE_4.27/Engine", true},
        {"Some Game", "C:\\Games\\UE_5.1", true},                 // folder normalises to ue51
        {"Some Game", "C:\\Games\\UE4Editor", false},            // letters after the digits
        {"Some Game", "C:\\Games\\UE5", false},                  // needs a digit after 4 or 5
        {"Some Game", "", false},
    };
    for (const auto& c : cases) {
        std::string folder = c.folder;
        if (!kWindows)
            for (char& ch : folder)
                if (ch == '\\') ch = '/';
        EXPECT_EQ(isBlockedEntry(c.title, folder), c.blocked) << c.title << " | " << folder;
    }
}

TEST(Identity, LegacyTitles) {
    EXPECT_EQ(legacyTitleFor("C:\\Games\\Transformers Revenge of the Fallen\\TRANSFORMERS.exe"),
              "Transformers: Revenge of the Fallen");
    EXPECT_EQ(legacyTitleFor("TRANSFORMERS: War for Cybertron"), "Transformers: War for Cybertron");
    EXPECT_EQ(legacyTitleFor("Earthspark Expedition"), "Transformers: EarthSpark \xE2\x80\x93 Expedition");
    EXPECT_EQ(legacyTitleFor("transformers game 2007"), "Transformers: The Game");
    EXPECT_EQ(legacyTitleFor("Transformers Prime"), "");
}

TEST(Identity, IdentityKeys) {
    const std::string sep(1, preferredSeparator(platform::kNativePathStyle));
    const std::string folder = kWindows ? "C:\\Games\\Foo" : "/games/Foo";
    struct Case {
        Game game;
        std::string key;
    };
    const Case cases[] = {
        {{.ID = "steam:1", .Name = "Foo", .StoreAppID = "1", .InstallLocation = folder + sep, .Source = "Steam", .Installed = true},
         "path:" + toLowerASCII(folder)},
        {{.ID = "reg:foo", .Name = "Foo", .InstallLocation = folder, .Source = "Installed", .Installed = true},
         "path:" + toLowerASCII(folder)},
        {{.ID = "steam:440", .Name = "TF2", .StoreAppID = " 440 ", .InstallLocation = folder, .Source = " Steam ", .Installed = false},
         "steam:store:440"},
        {{.ID = " EPIC:Fortnite ", .Name = "Fortnite"}, "id:epic:fortnite"},
        {{.Name = "Half-Life 2"}, "name:halflife2"},
        {{.Name = "   "}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(gameIdentityKey(c.game), c.key) << c.game.Name;
}

TEST(Identity, PreferDuplicate) {
    const std::string dir = kWindows ? "C:\\Games\\Foo" : "/games/Foo";
    struct Case {
        Game a, b;
        bool aBetter;
    };
    const Case cases[] = {
        {{.Name = "X", .Source = "Steam"}, {.Name = "X", .Source = "Installed"}, true},
        {{.Name = "X", .Source = "Installed"}, {.Name = "X", .Source = "Steam"}, false},
        {{.Name = "X", .Source = "steam"}, {.Name = "X", .Source = "Installed"}, false},  // exact labels only
        {{.Name = "X", .Kind = GameKind::Game, .Source = "Drive Scan"}, {.Name = "X", .Kind = GameKind::App, .Source = "Standalone"}, true},
        {{.Name = "X", .Kind = GameKind::App, .Source = "Standalone"}, {.Name = "X", .Kind = GameKind::Game, .Source = "Drive Scan"}, false},
        {{.Name = "Foo", .InstallLocation = dir}, {.Name = "Foo Editor", .InstallLocation = dir}, true},
        {{.Name = "Foo Editor", .InstallLocation = dir}, {.Name = "Foo", .InstallLocation = dir}, false},
        {{.Name = "Foo 2", .InstallLocation = dir}, {.Name = "Foo 2 Remastered", .InstallLocation = dir}, true},
        {{.Name = "Foo 2 Remastered", .InstallLocation = dir}, {.Name = "Foo 2", .InstallLocation = dir}, false},
        {{.Name = "Foo"}, {.Name = "Foo Editor"}, false},  // no folder name: never better
    };
    for (const auto& c : cases) EXPECT_EQ(preferDuplicate(c.a, c.b), c.aBetter) << c.a.Name << " vs " << c.b.Name;
}

TEST(Identity, MergeKeepsWhatTheLibraryKnew) {
    test::TempDir dir;
    const std::string banner = dir.sub("banner.jpg");
    test::writeText(banner, "jpg");
    const Game steam{.ID = "steam:10", .CorvaneGameID = "CL-Game-ID000000000000042", .Name = "Foo",
                     .Publisher = "Pub", .Developer = "Studio", .StoreAppID = "10", .Kind = GameKind::Game,
                     .InstallLocation = "/old", .LaunchTarget = "steam://rungameid/10", .SizeBytes = 500,
                     .BannerPath = banner, .Source = "Steam", .Owned = true, .Installed = true, .LastPlayed = 300};
    const Game reg{.ID = "reg:foo", .Name = "Foo (Installer)", .Developer = "Unknown", .Kind = GameKind::Game,
                   .InstallLocation = "/new", .LaunchTarget = "/new/foo.exe", .Executable = "/new/foo.exe",
                   .Source = "Installed", .Owned = true, .Installed = false, .LastPlayed = 100};
    Game m = mergeExistingGame(steam, reg, platform::isFile);
    // The earlier Steam record wins, but the find's location, launch and source follow.
    EXPECT_EQ(m.Name, "Foo");
    EXPECT_EQ(m.ID, "reg:foo");
    EXPECT_EQ(m.InstallLocation, "/new");
    EXPECT_EQ(m.Executable, "/new/foo.exe");
    EXPECT_EQ(m.LaunchTarget, "/new/foo.exe");
    EXPECT_EQ(m.Source, "Installed");
    EXPECT_EQ(m.StoreAppID, "10");
    EXPECT_EQ(m.SizeBytes, 500);
    EXPECT_EQ(m.Developer, "Studio");
    EXPECT_EQ(m.BannerPath, banner);
    EXPECT_EQ(m.CorvaneGameID, "CL-Game-ID000000000000042");
    EXPECT_EQ(m.LastPlayed, 300);
    EXPECT_TRUE(m.Installed);

    // The better find starts the merge; the persistent id, studio and live banner survive.
    Game earlier = reg;
    earlier.CorvaneGameID = "CL-Game-ID000000000000007";
    earlier.Developer = "Real Studio";
    earlier.BannerPath = banner;
    Game found = steam;
    found.CorvaneGameID = "";
    found.Developer = "";
    found.BannerPath = dir.sub("deleted.jpg");
    bool bannerIsFile = false;
    m = mergeExistingGame(earlier, found, platform::isFile, bannerIsFile);
    EXPECT_TRUE(bannerIsFile);
    EXPECT_EQ(m.ID, "steam:10");
    EXPECT_EQ(m.CorvaneGameID, "CL-Game-ID000000000000007");
    EXPECT_EQ(m.Developer, "Real Studio");
    EXPECT_EQ(m.BannerPath, banner);

    // Neither banner exists: the starting record's path stays.
    found.BannerPath = "/nowhere/a.jpg";
    earlier.BannerPath = "/nowhere/b.jpg";
    EXPECT_EQ(mergeExistingGame(earlier, found, platform::isFile, bannerIsFile).BannerPath, "/nowhere/a.jpg");
    EXPECT_FALSE(bannerIsFile);
    // A live banner of the find is kept and known to be a file; so is none at all.
    found.BannerPath = banner;
    bannerIsFile = false;
    EXPECT_EQ(mergeExistingGame(earlier, found, platform::isFile, bannerIsFile).BannerPath, banner);
    EXPECT_TRUE(bannerIsFile);
    found.BannerPath = earlier.BannerPath = "";
    EXPECT_EQ(mergeExistingGame(earlier, found, platform::isFile, bannerIsFile).BannerPath, "");
    EXPECT_FALSE(bannerIsFile);
}

// What the user set by hand against what later finds bring: each row a
// choice made on an entry, the merge with a find, then a reset.
TEST(Identity, UserChoicesWinOverFindsAndAResetBringsTheLatestFindBack) {
    test::TempDir dir;
    const std::string mine = dir.sub("mine.png"), web = dir.sub("web.jpg");
    test::writeText(mine, "png");
    test::writeText(web, "jpg");
    const Game scanned{.ID = "epic:a", .Name = "Found Name", .Kind = GameKind::Game, .InstallLocation = "/g/a",
                       .LaunchTarget = "com.epicgames.launcher://apps/a", .LaunchArgs = "-epic",
                       .BannerPath = web, .Executable = "/g/a/a.exe", .Source = "Epic Games", .Installed = true};
    Game renamedFind = scanned;
    renamedFind.Name = "Renamed By Store";
    renamedFind.BannerPath = "";  // the find brings no picture of its own
    struct Row {
        const char* what;
        UserField field;
        std::string value;
        std::string Game::*member;
        std::string afterReset;
    };
    const Row rows[] = {
        {"name", UserName, "My Name", &Game::Name, "Renamed By Store"},
        {"banner", UserBanner, mine, &Game::BannerPath, web},  // the find had none: the earlier find's comes back
        {"program", UserProgram, "/g/a/other.exe", &Game::LaunchTarget, "com.epicgames.launcher://apps/a"},
        {"arguments", UserArgs, "", &Game::LaunchArgs, "-epic"},  // an empty choice is a choice
        {"start in", UserStartIn, "/g/a/bin", &Game::WorkDir, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Game edited = scanned;
        setUserChoice(edited, row.field, row.value);
        EXPECT_TRUE(userChose(edited, row.field));
        bool bannerIsFile = false;
        Game merged = mergeExistingGame(edited, renamedFind, platform::isFile, bannerIsFile);
        EXPECT_EQ(merged.*row.member, row.value);
        EXPECT_EQ(merged.UserSet, row.field);
        if (row.field == UserBanner) {
            EXPECT_TRUE(bannerIsFile);
        }
        // A second find merges as the first did.
        EXPECT_EQ(mergeExistingGame(merged, renamedFind, platform::isFile), merged);
        resetUserChoices(merged);
        EXPECT_EQ(merged.*row.member, row.afterReset);
        EXPECT_EQ(merged.UserSet, 0);
        EXPECT_FALSE(merged.Found);
    }

    // An entry the user added has nothing found to keep: its choices are all
    // it has, and a find of it keeps them.
    Game added{.ID = "user:1", .Name = "Mine", .Kind = GameKind::Game, .LaunchTarget = "/g/a/a.exe",
               .Source = std::string(kAddedSource), .Installed = true};
    setUserChoice(added, UserName, "Mine");
    EXPECT_FALSE(added.Found);
    const Game merged = mergeExistingGame(added, scanned, platform::isFile);
    EXPECT_EQ(merged.Name, "Mine");
    EXPECT_EQ(merged.Source, "Epic Games");
    ASSERT_TRUE(merged.Found);
    EXPECT_EQ(merged.Found->Name, "Found Name");
    // An entry the user never changed carries nothing of it.
    EXPECT_FALSE(mergeExistingGame(scanned, renamedFind, platform::isFile).Found);
}

// A store's title of this scan met again in the installed-program records
// keeps its store and launch; a better find still takes over.
TEST(Identity, ALaterFindOfTheSameScanKeepsTheStoresLaunch) {
    const Game gog{.ID = "gog:1", .Name = "Alpha", .Kind = GameKind::Game, .InstallLocation = "/games/alpha",
                   .LaunchTarget = "/galaxy/GalaxyClient.exe", .LaunchArgs = "/command=runGame /gameId=1",
                   .Executable = "/games/alpha/alpha.exe", .Source = "GOG", .Owned = true, .Installed = true,
                   .StorePlayTime = 600};
    const Game reg{.ID = "reg:alpha", .Name = "Alpha", .Publisher = "Pub", .Kind = GameKind::Game,
                   .InstallLocation = "/games/alpha", .LaunchTarget = "/games/alpha/setup-launcher.exe",
                   .SizeBytes = 2048, .Executable = "/games/alpha/setup-launcher.exe", .Source = "Installed",
                   .Owned = true, .Installed = true, .LastPlayed = 50};
    const auto noFiles = [](std::string_view) { return false; };
    bool bannerIsFile = false;
    const Game m = mergeLaterFind(gog, reg, noFiles, bannerIsFile);
    EXPECT_EQ(m.ID, "gog:1");
    EXPECT_EQ(m.Source, "GOG");
    EXPECT_EQ(m.LaunchTarget, "/galaxy/GalaxyClient.exe");
    EXPECT_EQ(m.LaunchArgs, "/command=runGame /gameId=1");
    EXPECT_EQ(m.Executable, "/games/alpha/alpha.exe");
    EXPECT_EQ(m.Publisher, "Pub") << "gaps are filled";
    EXPECT_EQ(m.SizeBytes, 2048);
    EXPECT_EQ(m.LastPlayed, 50);
    // An earlier scan's entry gives way to the find's launch, as before.
    EXPECT_EQ(mergeExistingGame(gog, reg, noFiles).LaunchTarget, "/games/alpha/setup-launcher.exe");
    // A record that claims the same store, with a name that would win a tie
    // between two records of one source, still leaves the store's title as it is.
    Game claims = reg;
    claims.Name = "Al";
    claims.Source = "GOG";
    const Game same = mergeLaterFind(gog, claims, noFiles, bannerIsFile);
    EXPECT_EQ(same.Name, "Alpha");
    EXPECT_EQ(same.ID, "gog:1");
    EXPECT_EQ(same.LaunchTarget, "/galaxy/GalaxyClient.exe");
    // A find of a better store takes over.
    Game steam = reg;
    steam.ID = "steam:5";
    steam.Source = "Steam";
    steam.LaunchTarget = "steam://rungameid/5";
    EXPECT_EQ(mergeLaterFind(gog, steam, noFiles, bannerIsFile).LaunchTarget, "steam://rungameid/5");
    // A program the user chose stays, and what the store found is what a reset brings back.
    Game chosen = gog;
    setUserChoice(chosen, UserProgram, "/games/alpha/mod-launcher.exe");
    Game kept = mergeLaterFind(chosen, reg, noFiles, bannerIsFile);
    EXPECT_EQ(kept.LaunchTarget, "/games/alpha/mod-launcher.exe");
    resetUserChoices(kept);
    EXPECT_EQ(kept.LaunchTarget, "/galaxy/GalaxyClient.exe");
}

TEST(Identity, StudioMissingAndManufacturer) {
    EXPECT_TRUE(studioMissing("  Unknown Studio "));
    EXPECT_TRUE(studioMissing(""));
    EXPECT_TRUE(studioMissing("UNKNOWN publisher"));
    EXPECT_FALSE(studioMissing("Unknown Worlds"));

    struct Case {
        std::string name, publisher, source, label;
    };
    const Case cases[] = {
        {"FIFA", "", "EA", "Electronic Arts (EA)"},
        {"Battlefield", "Electronic Arts", "Steam", "Electronic Arts (EA)"},
        {"Halo", "", "Xbox", "Microsoft"},
        {"Forza", "Microsoft Corporation", "", "Microsoft"},
        {"Far Cry", "UBISOFT", "Steam", "Ubisoft"},
        {"Portal", "Valve", "Steam", "Valve"},
        {"Sonic", "SEGA", "Steam", "SEGA"},
        {"Indie", "  Tiny Studio  ", "Steam", "Tiny Studio"},
        {"Indie", "", "Standalone", ""},
        {"Rockstar Games Launcher", "", "Launcher", "Rockstar Games"},
    };
    for (const auto& c : cases) EXPECT_EQ(manufacturerFrom(c.name, c.publisher, c.source), c.label) << c.name;
}

}  // namespace
}  // namespace corvane
