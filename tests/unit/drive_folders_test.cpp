/*
 * Checks two searches for installed games on drives: discoverDriveFolders looks in well-known game
 * folders, and discoverLegacyGames walks the folder tree for older titles. The fixture makes two
 * temporary folders stand in for drives. Tests place small files with exe(), run a search over a
 * list of drive roots, and compare the games found, and in some tests also the progress calls
 * caught by recorder().
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "discovery/drive_folders.h"
#include "rules/normalize.h"
#include "platform/dir_walk.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "support/test_support.h"

namespace corvane {
namespace {

using platform::joinNative;

// One progress call as the search made it. The defaulted comparison lets a test check the whole
// list of calls, in order, with a single EXPECT_EQ.
struct Heard {
    std::size_t i, n;
    std::string drive, message;
    bool operator==(const Heard&) const = default;
};

class DriveFixture : public ::testing::Test {
protected:
    // Writes the two letters that Windows programs begin with, at a path under the first drive.
    // The second drive stays empty in these tests.
    std::string exe(const std::string& relative) {
        const std::string path = joinNative(drive_, relative);
        test::writeText(path, "MZ");
        return path;
    }
    // The returned callback holds a pointer to the fixture and appends to heard_, so it must not
    // be used after the test has ended.
    DriveProgress recorder() {
        return [this](std::size_t i, std::size_t n, const std::string& d, const std::string& m) {
            heard_.push_back({i, n, d, m});
        };
    }
    test::TempDir dir_;
    // Both drive folders are made inside dir_, which therefore has to be declared before them.
    std::string drive_ = dir_.sub("D");
    std::string other_ = dir_.sub("E");
    std::vector<Heard> heard_;
};

// A stop that comes while a drive is announced ends both searches there: the
// announced drive is not searched and the next one is not announced.
TEST_F(DriveFixture, AStopEndsTheDriveSearches) {
    exe("Games/Portal 2/portal2.exe");
    exe("Old/Transformers Revenge of the Fallen/TransformersROTF.exe");
    using Search = std::vector<Game> (*)(const std::vector<std::string>&, const DriveProgress&, std::stop_token);
    // Both searches have the same signature, so one body can test them through a function pointer.
    for (Search search : {Search{discoverDriveFolders}, Search{discoverLegacyGames}}) {
        // Each search finds exactly one of the two installs above. Without this check, the empty
        // result below could also come from a fixture that neither search recognizes.
        ASSERT_EQ(search({drive_}, nullptr, {}).size(), 1u) << "the fixture is found without a stop";
        std::stop_source stop;
        std::size_t announced = 0;
        const auto games = search({drive_, other_}, [&](std::size_t, std::size_t, const std::string&, const std::string&) {
            ++announced;
            // The stop is requested from inside the first announcement, before that drive has been
            // searched. A count of 1 afterwards shows that the second drive was not announced.
            stop.request_stop();
        }, stop.get_token());
        EXPECT_TRUE(games.empty());
        EXPECT_EQ(announced, 1u);
    }
}

TEST_F(DriveFixture, WellKnownGameFolders) {
    exe("Games/Portal 2/bin/portal2.exe");
    // The name ends in .not, and readme.txt is a folder here, so "Empty" holds no executable and
    // must not be listed.
    exe("Games/Empty/readme.txt/x.exe.not");
    exe("Games/Deep/a/b/c/deep.exe");  // three levels below: no candidate
    exe("Games/UE_5.1/Engine.exe");    // engine folder
    exe("Program Files (x86)/Origin Games/Battlefield 1/bf1.exe");
    exe("GOG Games/Witcher/witcher.exe");
    const auto games = discoverDriveFolders({drive_, other_}, recorder());
    // The index passed to the callback starts at 0 while the message counts from 1. The second
    // drive has nothing on it and is announced all the same.
    EXPECT_EQ(heard_, (std::vector<Heard>{{0, 2, drive_, "Checking game libraries on " + drive_ + " (1 of 2)"},
                                          {1, 2, other_, "Checking game libraries on " + other_ + " (2 of 2)"}}));
    // Three of the six folders qualify, and they come out by container (Games, GOG Games, Origin
    // Games), not in the order in which they were made above.
    ASSERT_EQ(games.size(), 3u);
    const Game& g = games[0];
    const std::string portal = joinNative(drive_, "Games", "Portal 2");
    // The ID comes from the full install path, not from the folder's name alone.
    EXPECT_EQ(g.ID, "drive:" + normalizeName(portal));
    EXPECT_EQ(g.Name, "Portal 2");
    EXPECT_EQ(g.InstallLocation, portal);
    EXPECT_EQ(g.Executable, joinNative(portal, "bin", "portal2.exe"));
    EXPECT_EQ(g.LaunchTarget, g.Executable);
    EXPECT_EQ(g.Source, "Drive Scan");
    EXPECT_EQ(g.Kind, GameKind::Game);
    EXPECT_TRUE(g.Owned && g.Installed);
    EXPECT_EQ(games[1].Name, "Witcher");
    // The source follows the containing folder: GOG Games gives "GOG" and Origin Games gives "EA",
    // while a plain Games folder gives "Drive Scan".
    EXPECT_EQ(games[1].Source, "GOG");
    EXPECT_EQ(games[2].Name, "Battlefield 1");
    EXPECT_EQ(games[2].Source, "EA");
}

TEST_F(DriveFixture, LegacyWalk) {
    exe("Old/Transformers Revenge of the Fallen/TransformersROTF.exe");
    // A matching folder without an executable is entered, and its matching
    // sub-folder found.
    exe("Stuff/Transformers The Game/docs/x/y/TFGame.exe");
    // Seven levels deep (level 6) is found; eight is not.
    exe("1/2/3/4/5/6/Transformers Devastation/TFD.exe");
    // The six numbered folders above put their match at level 6 when the drive's own folders are
    // level 0. The extra folder here moves this one to level 7, beyond the limit.
    exe("1/2/3/4/5/6/7/Transformers War for Cybertron/wfc.exe");
    // Folders never entered.
    exe("Windows/Transformers Fall of Cybertron/foc.exe");
    // These folders lie one level down, so their names are skipped below the drive's root as well,
    // unlike "Windows".
    exe("x/AppData/Transformers Fall of Cybertron/foc.exe");
    exe("x/temp/Transformers Fall of Cybertron/foc.exe");
    exe("x/node_modules/Transformers Fall of Cybertron/foc.exe");
    exe("x/Windows/Transformers Rise of the Dark Spark/rotds.exe");  // "Windows" only at the root
    const auto games = discoverLegacyGames({drive_}, recorder());
    EXPECT_EQ(heard_, (std::vector<Heard>{{0, 1, drive_, "Checking older retail and standalone installs on " + drive_ +
                                                             " (1 of 1)"}}));
    std::vector<std::string> found;
    for (const auto& g : games) found.push_back(g.Name + " @ " + g.InstallLocation);
    // The names are full titles with a colon, not the folder names. For The Game the location is
    // docs: TFGame.exe lies two folders below docs but three below "Transformers The Game", which
    // is too deep for that folder to count as the install.
    EXPECT_EQ(found, (std::vector<std::string>{
                         "Transformers: Devastation @ " + joinNative(drive_, "1/2/3/4/5/6/Transformers Devastation"),
                         "Transformers: Revenge of the Fallen @ " +
                             joinNative(drive_, "Old", "Transformers Revenge of the Fallen"),
                         "Transformers: The Game @ " + joinNative(drive_, "Stuff/Transformers The Game/docs"),
                         "Transformers: Rise of the Dark Spark @ " +
                             joinNative(drive_, "x/Windows/Transformers Rise of the Dark Spark"),
                     }));
    ASSERT_FALSE(games.empty());
    EXPECT_EQ(games[1].Source, "Standalone");
    EXPECT_EQ(games[1].Executable,
              joinNative(drive_, "Old", "Transformers Revenge of the Fallen", "TransformersROTF.exe"));
    EXPECT_TRUE(games[1].ID.starts_with("legacy:transformersrevengeofthefallen")) << games[1].ID;
}

// Links are never followed, so a loop through one ends; another drive of the
// list is walked once, as itself.
TEST_F(DriveFixture, LegacyWalkFollowsNoLinksAndWalksNestedDrivesOnce) {
    if (platform::kNativePathStyle == PathStyle::Windows) GTEST_SKIP() << "links need privileges on Windows";
    namespace fs = std::filesystem;
    exe("mnt/data/Transformers Devastation/TFD.exe");
    fs::create_directory_symlink(platform::fsPath(drive_), platform::fsPath(joinNative(drive_, "loop")));
    platform::makeDirs(joinNative(drive_, "a"));
    // This link is named like a game folder and leads to mnt, where TFD.exe is two folders down.
    // Following it could report the same install a second time under another path.
    fs::create_directory_symlink(platform::fsPath(joinNative(drive_, "mnt")),
                                 platform::fsPath(joinNative(drive_, "a", "Transformers Game 2007")));
    const std::string nested = joinNative(drive_, "mnt", "data");
    // The second drive lies inside the first. One result means that the walk of the outer drive
    // left the nested one to its own turn.
    const auto games = discoverLegacyGames({drive_, nested}, nullptr);
    ASSERT_EQ(games.size(), 1u);
    EXPECT_EQ(games[0].InstallLocation, joinNative(nested, "Transformers Devastation"));
}

TEST_F(DriveFixture, UnreadableFoldersArePassedOver) {
    if (platform::kNativePathStyle == PathStyle::Windows) GTEST_SKIP() << "permission bits are POSIX";
    namespace fs = std::filesystem;
    exe("locked/Transformers Devastation/TFD.exe");
    exe("open/Transformers Devastation/TFD.exe");
    const auto locked = platform::fsPath(joinNative(drive_, "locked"));
    fs::permissions(locked, fs::perms::none);
    // Permission bits do not hold back a superuser, so the test first tries whether the folder can
    // really not be listed.
    const bool enforced = !platform::listNames(joinNative(drive_, "locked"), [](std::string_view) {});
    const auto games = discoverLegacyGames({drive_}, nullptr);
    // The permissions are given back before a skip or a failed assertion can leave the test, since
    // the temporary folder could not be cleared with a locked folder inside.
    fs::permissions(locked, fs::perms::owner_all);
    if (!enforced) GTEST_SKIP() << "permissions are not enforced for this user";
    ASSERT_EQ(games.size(), 1u);
    EXPECT_EQ(games[0].InstallLocation, joinNative(drive_, "open", "Transformers Devastation"));
}

}  // namespace
}  // namespace corvane
