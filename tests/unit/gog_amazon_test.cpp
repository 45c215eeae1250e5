// GOG Galaxy's and Amazon Games' records as each store lays them out, read
// through a small Windows in a temporary folder (either build).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>

#include "discovery/amazon_games.h"
#include "discovery/gog_galaxy.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "support/fake_windows.h"
#include "support/sqlite_fixture.h"
#include "support/test_support.h"

namespace corvane {
namespace {

using platform::joinNative;

// The part of the registry that 32-bit programs write to on 64-bit Windows. It ends in a separator
// so that a record's key name can be appended.
const std::string kGames = "Software\\Wow6432Node\\GOG.com\\Games\\";

// The pointer leads into the given list and is null when the id is absent. With a temporary list
// it may be used just within the same expression.
const Game* byID(const std::vector<Game>& games, std::string_view id) {
    const auto it = std::find_if(games.begin(), games.end(), [&](const Game& g) { return g.ID == id; });
    return it == games.end() ? nullptr : &*it;
}

// Galaxy's database with one game's title pieces, play time and last start.
void writeGalaxyDatabase(const std::string& path) {
    // SQLite creates the database file but not the folders above it.
    platform::makeDirs(dirName(path, platform::kNativePathStyle));
    test::SqliteWriter db(path);
    db.exec("CREATE TABLE GamePieceTypes (id INTEGER PRIMARY KEY, type TEXT)");
    // For gog_1 all three types are present: "title" must win over "originalTitle", and "meta"
    // must not count as a title.
    db.exec("INSERT INTO GamePieceTypes VALUES (1, 'originalTitle'), (2, 'title'), (3, 'meta')");
    db.exec("CREATE TABLE GamePieces (releaseKey TEXT, gamePieceTypeId INTEGER, userId INTEGER, value TEXT)");
    // The other rows try one thing each: gog_4 has just an original title, steam_10 belongs to
    // another store, and the value of gog_5 is not JSON.
    db.exec(R"(INSERT INTO GamePieces VALUES ('gog_1', 1, 7, '{"title":"Alpha Original"}'),
            ('gog_1', 2, 7, '{"title":"Alpha: Galaxy Edition"}'), ('gog_1', 3, 7, '{"title":"Not a title"}'),
            ('gog_4', 1, 7, '{"title":"Delta Original"}'), ('steam_10', 2, 7, '{"title":"Steam Game"}'),
            ('gog_5', 2, 7, 'not json'))");
    db.exec("CREATE TABLE GameTimes (userId INTEGER, releaseKey TEXT, minutesInGame INTEGER)");
    // Two users played gog_1, for 90 and 30 minutes, and gog_4 has a negative time that must come
    // out as 0.
    db.exec("INSERT INTO GameTimes VALUES (7, 'gog_1', 90), (8, 'gog_1', 30), (7, 'gog_4', -5)");
    db.exec("CREATE TABLE LastPlayedDates (userId INTEGER, gameReleaseKey TEXT, lastPlayedDate TEXT)");
    // The date is read as UTC, which gives 1682942400. The unreadable one must come out as 0.
    db.exec("INSERT INTO LastPlayedDates VALUES (7, 'gog_1', '2023-05-01 12:00:00'), (7, 'gog_4', 'garbage')");
}

// Lays out folders and registry records but no Galaxy database, so a test that wants titles and
// times from it has to write one first.
class GogGalaxy : public ::testing::Test {
protected:
    // Nine records lie in the view that is read. With the database four of them become games;
    // without it three do, because record 4 has no gameName.
    void SetUp() override {
        for (auto folder : {"GOG Games\\Alpha", "GOG Games\\Beta\\bin", "GOG Games\\Gamma", "GOG Games\\Delta"})
            win_.folder(folder);
        // The two programs that exist. Record 2 names gone.exe, which is not created, so its
        // launch command has to be used.
        win_.file("GOG Games\\Alpha\\alpha.exe");
        win_.file("GOG Games\\Beta\\bin\\beta.exe");
        // An ordinary install, its program named by "exe".
        win_.machineKey(kGames + "1", {{"gameID", "1"}, {"gameName", "Alpha"}, {"path", "C:\\GOG Games\\Alpha"},
                                       {"exe", "C:\\GOG Games\\Alpha\\alpha.exe"}, {"launchParam", "-windowed"},
                                       {"workingDir", "C:\\GOG Games\\Alpha"}});
        // Its DLC.
        win_.machineKey(kGames + "11", {{"gameID", "11"}, {"gameName", "Alpha DLC"}, {"path", "C:\\GOG Games\\Alpha"},
                                        {"dependsOn", "1"}});
        // "exe" missing: the program of the launch command.
        win_.machineKey(kGames + "2", {{"gameName", "Beta"}, {"path", "C:\\GOG Games\\Beta"},
                                       {"exe", "C:\\GOG Games\\Beta\\gone.exe"},
                                       {"launchCommand", "\"C:\\GOG Games\\Beta\\bin\\beta.exe\" -x"}});
        // No program named at all: the scan chooses one.
        win_.machineKey(kGames + "3", {{"gameID", "3"}, {"gameName", "Gamma"}, {"path", "C:\\GOG Games\\Gamma\\"}});
        // Named by the database only.
        win_.machineKey(kGames + "4", {{"gameID", "4"}, {"path", "C:\\GOG Games\\Delta"}});
        // Removed: its folder is gone; half-written: no folder at all; a relative one.
        win_.machineKey(kGames + "5", {{"gameID", "5"}, {"gameName", "Removed"}, {"path", "C:\\GOG Games\\Removed"}});
        win_.machineKey(kGames + "6", {{"gameID", "6"}, {"gameName", "Half"}});
        // No game may come from this record, although a folder of that name exists on the drive.
        win_.machineKey(kGames + "7", {{"gameID", "7"}, {"gameName", "Relative"}, {"path", "GOG Games\\Gamma"}});
        // A second record of a folder already listed.
        win_.machineKey(kGames + "8", {{"gameID", "8"}, {"gameName", "Alpha Again"}, {"path", "c:\\gog games\\alpha"}});
        // The 64-bit view is not where GOG writes.
        win_.machineKey("Software\\GOG.com\\Games\\9", {{"gameID", "9"}, {"gameName", "Wrong View"},
                                                          {"path", "C:\\GOG Games\\Gamma"}});
    }
    // The writer and the discovery must agree on this path. It is the place in the temporary
    // folder that corresponds to the Windows one.
    std::string database() const { return win_.c("ProgramData\\GOG.com\\Galaxy\\storage\\galaxy-2.0.db"); }

    // googletest builds a new fixture object for each test, so a registry key added by one, such
    // as the Galaxy client's, does not reach the next.
    test::FakeWindows win_;
};

TEST_F(GogGalaxy, InstallRecordsNamedAndTimedByGalaxysDatabase) {
    writeGalaxyDatabase(database());
    std::vector<std::string> messages;
    const auto games = discoverGogGalaxy(win_.system(), [&](const std::string& m) { messages.push_back(m); });
    // The number counts records before any are dropped: records 1 to 8 and the DLC 11 make nine.
    // Record 9 lies in the other view and is not among them.
    EXPECT_EQ(messages, std::vector<std::string>{"Reading 9 GOG install record(s)"});
    std::vector<std::string> ids;
    for (const auto& g : games) ids.push_back(g.ID);
    // On a file system that ignores case, "c:\gog games\alpha" is the same folder.
    EXPECT_EQ(ids, (std::vector<std::string>{"gog:1", "gog:2", "gog:3", "gog:4"}));

    const Game& alpha = *byID(games, "gog:1");
    // Three names compete: the registry's "Alpha", the original title and the title. The last one
    // wins.
    EXPECT_EQ(alpha.Name, "Alpha: Galaxy Edition");
    EXPECT_EQ(alpha.Source, "GOG");
    EXPECT_EQ(alpha.InstallLocation, win_.c("GOG Games\\Alpha"));
    EXPECT_EQ(alpha.Executable, win_.c("GOG Games\\Alpha\\alpha.exe"));
    // Galaxy is not installed: the game's own program and parameters.
    EXPECT_EQ(alpha.LaunchTarget, alpha.Executable);
    EXPECT_EQ(alpha.LaunchArgs, "-windowed");
    // Galaxy counts minutes and the Game counts seconds, so 90 becomes 5400. The users' times are
    // not added up.
    EXPECT_EQ(alpha.StorePlayTime, 90 * 60);  // the larger of two users' figures
    EXPECT_EQ(alpha.LastPlayed, 1682942400);
    EXPECT_TRUE(alpha.Installed);
    EXPECT_TRUE(alpha.StoreAppID.empty()) << "the store id field is Steam's";

    // This record has no gameID, so the id comes from the name of its key.
    const Game& beta = *byID(games, "gog:2");
    EXPECT_EQ(beta.Name, "Beta");
    // The path is the quoted part of the launch command, without the " -x" behind it.
    EXPECT_EQ(beta.Executable, win_.c("GOG Games\\Beta\\bin\\beta.exe"));
    EXPECT_EQ(beta.StorePlayTime, 0);
    const Game& gamma = *byID(games, "gog:3");
    EXPECT_TRUE(gamma.Executable.empty());
    EXPECT_TRUE(gamma.LaunchTarget.empty()) << "left to the scan's choice";
    // This game appears thanks to the database alone, and its negative play time and unreadable
    // date both turn into 0.
    const Game& delta = *byID(games, "gog:4");
    EXPECT_EQ(delta.Name, "Delta Original");
    EXPECT_EQ(delta.StorePlayTime, 0);
    EXPECT_EQ(delta.LastPlayed, 0);
}

// The registry names the client's folder and the program in it is found from there. The launch
// target changes to the client, while Executable stays the game's own program.
TEST_F(GogGalaxy, GalaxysClientStartsTheGamesWhereItIsInstalled) {
    win_.file("Program Files (x86)\\GOG Galaxy\\GalaxyClient.exe");
    win_.machineKey("Software\\Wow6432Node\\GOG.com\\GalaxyClient\\paths",
                    {{"client", "C:\\Program Files (x86)\\GOG Galaxy"}});
    const auto games = discoverGogGalaxy(win_.system(), {});
    const Game& alpha = *byID(games, "gog:1");
    EXPECT_EQ(alpha.LaunchTarget, win_.c("Program Files (x86)\\GOG Galaxy\\GalaxyClient.exe"));
    // The path is passed as Windows knows it, "C:\...", and not as the place in the temporary
    // folder that InstallLocation holds. The game's own "-windowed" is not handed on.
    EXPECT_EQ(alpha.LaunchArgs, "/command=runGame /gameId=1 /path=\"C:\\GOG Games\\Alpha\"");
    EXPECT_EQ(alpha.Executable, win_.c("GOG Games\\Alpha\\alpha.exe"));
    // In a Wine prefix the game's own program is started.
    EXPECT_EQ(byID(discoverGogGalaxy(win_.system(false), {}), "gog:1")->LaunchTarget, alpha.Executable);
}

// A database that cannot be read gives the registry's titles and no times; a
// running Galaxy holding it for writing is read without waiting or changes.
TEST_F(GogGalaxy, ADamagedOrLockedDatabase) {
    writeGalaxyDatabase(database());
    // An intact copy of the bytes, from which the damaged files below are cut.
    const std::string real = platform::readFile(database()).value_or("");
    // Makes sure that half the file is still longer than SQLite's 100-byte header, so that the two
    // cuts damage different parts.
    ASSERT_GT(real.size(), 4096u);
    struct Case {
        std::string what, bytes;
        std::string alphaName;
        std::int64_t alphaSeconds;
    };
    const Case cases[] = {
        {"cut short", real.substr(0, real.size() / 2), "Alpha", 0},
        {"cut inside its header", real.substr(0, 50), "Alpha", 0},
        {"not a database", std::string(8192, 'x'), "Alpha", 0},
        {"empty", "", "Alpha", 0},
    };
    for (const auto& c : cases) {
        // Overwrites the database in place, so each case starts from its own bytes and not from
        // the damage before it.
        test::writeText(database(), c.bytes);
        const auto games = discoverGogGalaxy(win_.system(), {});
        // Records 1 to 3 carry a gameName and survive without the database. The check must stop
        // the test on failure, as the lines after it look into the list.
        ASSERT_EQ(games.size(), 3u) << c.what;
        EXPECT_EQ(byID(games, "gog:1")->Name, c.alphaName) << c.what;
        EXPECT_EQ(byID(games, "gog:1")->StorePlayTime, c.alphaSeconds) << c.what;
        EXPECT_EQ(byID(games, "gog:4"), nullptr) << "a record without any title is left out: " << c.what;
    }

    // A database without one of its tables still gives the others.
    std::filesystem::remove(platform::fsPath(database()));
    // Written to a new file, because the loop left the old one overwritten with its last case.
    writeGalaxyDatabase(database());
    // The writer is a temporary, so its connection is closed again before the discovery opens the
    // file.
    test::SqliteWriter(database()).exec("DROP TABLE GameTimes");
    auto games = discoverGogGalaxy(win_.system(), {});
    EXPECT_EQ(byID(games, "gog:1")->Name, "Alpha: Galaxy Edition");
    // The lost table costs just the play time. The title and the last start still come from the
    // tables that remain.
    EXPECT_EQ(byID(games, "gog:1")->StorePlayTime, 0);
    EXPECT_EQ(byID(games, "gog:1")->LastPlayed, 1682942400);

    // Galaxy running, in the middle of a write.
    std::filesystem::remove(platform::fsPath(database()));
    // The old file had to go first, since CREATE TABLE fails on tables that are already there.
    writeGalaxyDatabase(database());
    // Kept in a variable so that the connection, and with it the open transaction, lasts while the
    // discovery reads.
    test::SqliteWriter galaxy(database());
    // Takes the lock that keeps ordinary readers out, so a plain read would wait or fail here.
    galaxy.exec("BEGIN EXCLUSIVE");
    galaxy.exec("UPDATE GameTimes SET minutesInGame = 1000");
    // Taken after the write has begun, so whatever SQLite keeps beside the database is part of it.
    // The comparison after the read then shows whether the discovery left anything behind.
    const auto before = test::folderFiles(dirName(database(), platform::kNativePathStyle));
    const auto start = std::chrono::steady_clock::now();
    games = discoverGogGalaxy(win_.system(), {});
    // A reader that waits for the lock would show up here, as the lock is not released until the
    // COMMIT below.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(byID(games, "gog:1")->Name, "Alpha: Galaxy Edition");
    // The open transaction has already set 1000 minutes, which would give 60000 seconds. The
    // reader must still see 90.
    EXPECT_EQ(byID(games, "gog:1")->StorePlayTime, 90 * 60) << "what was committed";
    EXPECT_EQ(test::folderFiles(dirName(database(), platform::kNativePathStyle)), before);
    galaxy.exec("COMMIT");
}

TEST(AmazonFuel, TheProgramItsArgumentsAndWorkingFolder) {
    // With read false nothing at all is returned, and the remaining fields are not looked at.
    struct Case {
        std::string text;
        bool read;
        std::string command;
        std::vector<std::string> args;
        std::string workingSubdir;
    };
    // A usable command is what decides: if it is not a string, or "Main" is no object, nothing is
    // read. Arguments are treated more gently: a single string becomes a list of one, and
    // [1,"x",null] keeps just "x". A byte order mark and comments are accepted too.
    const Case cases[] = {
        {R"({"SchemaVersion":"2","Main":{"Command":"bin\\game.exe","Args":["-a","b c"],"WorkingSubdirOverride":"bin"}})",
         true, "bin\\game.exe", {"-a", "b c"}, "bin"},
        {"\xEF\xBB\xBF// Amazon's files carry comments\n{\"Main\":{\"Command\":\"game.exe\",\"Args\":\"-solo\"}}", true,
         "game.exe", {"-solo"}, ""},
        {R"({"Main":{"Command":"game.exe","Args":[1,"x",null]}})", true, "game.exe", {"x"}, ""},
        {R"({"Main":{"Command":5}})", false, "", {}, ""},
        {R"({"Main":"game.exe"})", false, "", {}, ""},
        {R"([{"Main":{"Command":"game.exe"}}])", false, "", {}, ""},
        {R"({"Main":{"Command":"game.exe")", false, "", {}, ""},
        {"", false, "", {}, ""},
    };
    for (const auto& c : cases) {
        const auto fuel = readAmazonFuel(c.text);
        ASSERT_EQ(fuel.has_value(), c.read) << c.text;
        // An expected failure leaves no value to look into.
        if (!fuel) continue;
        EXPECT_EQ(fuel->Command, c.command) << c.text;
        EXPECT_EQ(fuel->Args, c.args) << c.text;
        EXPECT_EQ(fuel->WorkingSubdir, c.workingSubdir) << c.text;
    }
}

// Prepares the game folders. The database is left to the tests, because one of them writes it
// several times over.
class AmazonGames : public ::testing::Test {
protected:
    std::string database() const {
        return win_.c("Users\\tester\\AppData\\Local\\Amazon Games\\Data\\Games\\Sql\\GameInstallInfo.sqlite");
    }
    // Eight rows, of which aaa, bbb and ggg become games. The others fail for different reasons:
    // not marked installed, folder gone, no title, no id, a relative folder.
    void writeDatabase() {
        platform::makeDirs(dirName(database(), platform::kNativePathStyle));
        test::SqliteWriter db(database());
        db.exec("CREATE TABLE DbSet (Id TEXT PRIMARY KEY, ProductTitle TEXT, InstallDirectory TEXT, Installed INTEGER, "
                "ProductAsin TEXT)");
        // The uninstalled row shares Alpha Quest's folder, which exists, so its Installed value of
        // 0 is what has to keep it out. A raw string leaves the backslashes of the paths as they
        // are.
        db.exec(R"(INSERT INTO DbSet VALUES
            ('amzn1.adg.product.aaa', 'Alpha Quest', 'C:\Amazon Games\Library\Alpha Quest', 1, 'B01'),
            ('amzn1.adg.product.bbb', 'Beta Run', 'C:\Amazon Games\Library\Beta Run', 1, 'B02'),
            ('amzn1.adg.product.ccc', 'Uninstalled', 'C:\Amazon Games\Library\Alpha Quest', 0, 'B03'),
            ('amzn1.adg.product.ddd', 'Folder Gone', 'C:\Amazon Games\Library\Gone', 1, 'B04'),
            ('amzn1.adg.product.eee', '', 'C:\Amazon Games\Library\Beta Run', 1, 'B05'),
            ('', 'No Id', 'C:\Amazon Games\Library\Beta Run', 1, 'B06'),
            ('amzn1.adg.product.fff', 'Relative', 'Library\Beta Run', 1, 'B07'),
            ('amzn1.adg.product.ggg', 'Bad Fuel', 'C:\Amazon Games\Library\Bad Fuel', 1, 'B08'))");
    }
    // The three folders differ in their fuel.json: a good one, none at all, and one that breaks
    // off. The folder "Gone" is not created, so that row leads nowhere.
    void SetUp() override {
        win_.file("Amazon Games\\Library\\Alpha Quest\\bin\\alpha.exe");
        win_.file("Amazon Games\\Library\\Alpha Quest\\fuel.json",
                  R"({"Main":{"Command":"bin\\alpha.exe","Args":["-launcher","two words"]}})");
        win_.file("Amazon Games\\Library\\Beta Run\\beta.exe");
        win_.file("Amazon Games\\Library\\Bad Fuel\\fuel.json", "{\"Main\": {");
    }
    test::FakeWindows win_;
};

TEST_F(AmazonGames, InstalledRowsWithTheirFuel) {
    writeDatabase();
    std::vector<std::string> messages;
    const auto games = discoverAmazonGames(win_.system(), [&](const std::string& m) { messages.push_back(m); });
    // Seven of the eight rows are marked installed. The rows with an unusable title, id or folder
    // are still in this number and drop out later.
    EXPECT_EQ(messages, std::vector<std::string>{"Reading 7 Amazon Games install record(s)"});
    std::vector<std::string> ids;
    for (const auto& g : games) ids.push_back(g.ID);
    EXPECT_EQ(ids, (std::vector<std::string>{"amazon:amzn1.adg.product.aaa", "amazon:amzn1.adg.product.bbb",
                                             "amazon:amzn1.adg.product.ggg"}));
    // Read by position, which relies on the order checked just above.
    const Game& alpha = games[0];
    EXPECT_EQ(alpha.Name, "Alpha Quest");
    EXPECT_EQ(alpha.Source, "Amazon");
    EXPECT_EQ(alpha.InstallLocation, win_.c("Amazon Games\\Library\\Alpha Quest"));
    EXPECT_EQ(alpha.Executable, win_.c("Amazon Games\\Library\\Alpha Quest\\bin\\alpha.exe"));
    // The launch address is made from the row's Id, without the "amazon:" that the game's own id
    // carries.
    EXPECT_EQ(alpha.LaunchTarget, "amazon-games://play/amzn1.adg.product.aaa");
    EXPECT_TRUE(alpha.Installed);
    EXPECT_TRUE(games[1].Executable.empty()) << "no fuel.json: the scan chooses";
    EXPECT_TRUE(games[2].Executable.empty()) << "unreadable fuel.json: the scan chooses";

    // In a Wine prefix: the program with fuel.json's arguments.
    const auto inPrefix = discoverAmazonGames(win_.system(false), {});
    // Without Amazon's launcher in the prefix, the target is the program named by fuel.json.
    EXPECT_EQ(inPrefix[0].LaunchTarget, alpha.Executable);
    // The arguments are joined into one line, so the one with a space in it needs quotes to stay a
    // single argument.
    EXPECT_EQ(inPrefix[0].LaunchArgs, "-launcher \"two words\"");
}

TEST_F(AmazonGames, ADamagedDatabaseGivesNothingAndALockedOneIsReadAsCommitted) {
    writeDatabase();
    const std::string real = platform::readFile(database()).value_or("");
    // Ensures that the cut to 2048 bytes below really removes something.
    ASSERT_GE(real.size(), 4096u);
    for (const auto& [what, bytes] : std::map<std::string, std::string>{
             {"cut short", real.substr(0, 2048)}, {"cut inside its header", real.substr(0, 40)},
             {"not a database", std::string(4096, '\0')}, {"empty", ""}}) {
        test::writeText(database(), bytes);
        // The registry still gave GOG's games when its database was damaged. Here the database is
        // the one source of records, so nothing is left to return.
        EXPECT_TRUE(discoverAmazonGames(win_.system(), {}).empty()) << what;
    }
    std::filesystem::remove(platform::fsPath(database()));
    // The file was removed beforehand, as its last content came from the loop and the tables must
    // be created anew.
    writeDatabase();
    // A sound database in which the expected table is gone, unlike the damaged files above.
    test::SqliteWriter(database()).exec("ALTER TABLE DbSet RENAME TO Other");
    EXPECT_TRUE(discoverAmazonGames(win_.system(), {}).empty()) << "another table";

    std::filesystem::remove(platform::fsPath(database()));
    writeDatabase();
    // This connection stays open over both discoveries below, first inside its transaction and
    // then after it.
    test::SqliteWriter app(database());
    app.exec("BEGIN EXCLUSIVE");
    // Not committed yet, so the three games must still be found although the lock is held.
    app.exec("DELETE FROM DbSet");
    EXPECT_EQ(discoverAmazonGames(win_.system(), {}).size(), 3u);
    app.exec("COMMIT");
    // The same call now finds nothing, so the deletion counts from the commit on and the earlier
    // result was not kept.
    EXPECT_TRUE(discoverAmazonGames(win_.system(), {}).empty());
}

}  // namespace
}  // namespace corvane
