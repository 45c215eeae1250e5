/*
 * Runs discoverLutris over copies of sample Lutris databases and configurations, and over settings
 * and files damaged on purpose. Each fixture test lays out a home in a temporary folder, with
 * databases below the data folder and YAML files below the config or data folder, then compares
 * the games and Wine prefixes found. The game files must exist before discovery runs, because a
 * record whose folder is missing is dropped. The tests with a writer still at work, or gone
 * without tidying up, also compare the database's folder before and after, since discovery must
 * not change it.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "discovery/lutris.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "support/sqlite_fixture.h"
#include "support/test_support.h"

namespace corvane {
namespace {

using platform::joinNative;

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text is not replaced again. The searched text must not be empty, as an empty one matches
    // everywhere and the loop would not end.
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// The fields of a game that differ from row to row, with equality so that whole lists can be
// compared at once.
struct Found {
    std::string id, name, folder, exe;
    std::int64_t lastPlayed;
    // 0.6411... h times 3600 gives the 2308 seconds of the expected rows. The default lets rows
    // for games never played leave it out.
    std::int64_t playSeconds = 0;  // Lutris keeps hours: 0.6411... h in the samples
    bool operator==(const Found&) const = default;
};

// Checks what must hold for every Lutris game, then cuts each down to the fields the tests
// compare. The launch target is rebuilt from the id: "lutris:2" has "2" after the colon and so
// must launch "lutris:rungameid/2".
std::vector<Found> found(const LauncherFind& f) {
    std::vector<Found> out;
    for (const Game& g : f.games) {
        EXPECT_EQ(g.Source, "Lutris");
        EXPECT_EQ(g.Kind, GameKind::Game);
        EXPECT_EQ(g.LaunchTarget, "lutris:rungameid/" + g.ID.substr(g.ID.find(':') + 1));
        out.push_back({g.ID, g.Name, g.InstallLocation, g.Executable, g.LastPlayed, g.StorePlayTime});
    }
    return out;
}

// GoogleTest prints a failed comparison with this operator, which it finds only because it stands
// in the same namespace as Found.
std::ostream& operator<<(std::ostream& os, const Found& f) {
    return os << f.id << " " << f.name << " @" << f.folder << " exe=" << f.exe << " t=" << f.lastPlayed << " played=" << f.playSeconds;
}

// The samples are anonymised records of one user ("/home/deck"): the records'
// folders are made under the test's home, and the samples' paths pointed there.
class Lutris : public ::testing::Test {
protected:
    // All three folders lie below the temporary home, so discovery looks there and not in the home
    // of whoever runs the tests.
    platform::UserFolders folders() const { return {home_, config_, data_}; }

    // The database copied, its game folders moved below the test's home.
    void placeDatabase(const std::string& sample, const std::string& to) {
        // A sample that cannot be read becomes an empty file, which SQLite opens as a database
        // without tables.
        test::writeText(to, platform::readFile(sample).value_or(""));
        test::SqliteWriter db(to);
        // The paths are changed through SQL because editing the file's bytes would break its
        // records when the lengths differ. A NULL directory stays NULL.
        db.exec("UPDATE games SET directory = replace(directory, '/home/deck', " + test::sqlText(home_) + ")");
    }
    void placeConfig(const std::string& sample, const std::string& to) {
        test::writeText(to, replaceAll(platform::readFile(sample).value_or(""), "/home/deck", home_));
    }
    // The folders and files the samples name.
    void makeGameFiles() {
        for (const char* folder : {"windows-game-1", "windows-game-1b", "windows-game-2"})
            platform::makeDirs(joinNative(games_, folder));
        // The folder windows-game is not in the list above, because writing this file creates it.
        test::writeText(joinNative(games_, "windows-game", "drive_c", "game", "YookaLaylee64.exe"), "MZ");
        test::writeText(joinNative(games_, "game.exe"), "MZ");
    }
    std::string game(const char* relative) const { return joinNative(games_, relative); }

    // Each path below is built from one declared before it, so the order must stay. Declared
    // first, dir_ is also destroyed last.
    test::TempDir dir_;
    std::string home_ = dir_.sub("home");
    std::string config_ = joinNative(home_, ".config");
    std::string data_ = joinNative(home_, ".local", "share");
    std::string games_ = joinNative(home_, "Games", "service");
};

// The samples' folder of game files that holds the one game of the
// single-game database.
std::string loneGameConfigs(const std::string& samples) {
    // The result is relative to the samples, as the test's table expects. It stays empty when no
    // folder holds the file, and the last match wins.
    std::string found;
    platform::listNames(samples, [&](std::string_view name) {
        if (platform::isFile(joinNative(samples, name, "games", "windows-game.yaml"))) found = std::string(name) + "/games";
    });
    return found;
}

TEST_F(Lutris, RealLibrariesInEitherLayout) {
    CORVANE_REAL_WORLD(samples, "lutris");
    makeGameFiles();
    // Shared by the split and merged layouts, which must give the same games wherever the
    // configurations are kept.
    const std::vector<Found> twoGames = {
        {"lutris:2", "Windows Game 1", game("windows-game-1"), game("windows-game/drive_c/game/YookaLaylee64.exe"),
         1683518746, 2308},
        // No directory recorded: the executable's folder stands in.
        {"lutris:3", "Windows Game 2", games_, game("game.exe"), 1683518746, 2308},
    };
    struct Case {
        std::string layout;
        std::string database, configs;  // below the samples
        std::string configsTo;           // Lutris's folder that keeps games/
        std::vector<Found> games;
        std::vector<std::string> prefixes;
    };
    const Case cases[] = {
        {"split", "lutris-split/data/pga.db", "lutris-split/config/games", joinNative(config_, "lutris"), twoGames,
         {game("windows-game-1b"), game("windows-game-2")}},
        {"merged", "lutris-merged/pga.db", "lutris-merged/games", joinNative(data_, "lutris"), twoGames,
         {game("windows-game-1b"), game("windows-game-2")}},
        {"one game", "lutris-db/pga.db", loneGameConfigs(samples), joinNative(config_, "lutris"),
         {{"lutris:2", "Windows Game", game("windows-game"), game("windows-game/drive_c/game/YookaLaylee64.exe"),
           1683518746, 2308}},
         {game("windows-game")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        // The cases share one home, so both folders are cleared. Configurations left by the split
        // case would otherwise still be there for the merged one.
        std::filesystem::remove_all(platform::fsPath(joinNative(config_, "lutris")));
        std::filesystem::remove_all(platform::fsPath(joinNative(data_, "lutris")));
        placeDatabase(joinNative(samples, c.database), joinNative(data_, "lutris", "pga.db"));
        const std::string configs = joinNative(samples, c.configs);
        platform::listNames(configs, [&](std::string_view name) {
            placeConfig(joinNative(configs, name), joinNative(c.configsTo, "games", name));
        });
        std::vector<std::string> messages;
        const LauncherFind f = discoverLutris(folders(), [&](const std::string& m) { messages.push_back(m); });
        EXPECT_EQ(found(f), c.games);
        EXPECT_EQ(f.winePrefixes, c.prefixes);
        // One message for each run, whether it finds one game or two.
        EXPECT_EQ(messages.size(), 1u);
    }
}

TEST_F(Lutris, TheSettingsDatabaseAndTheFlatpakOneOnlyInstalledGames) {
    CORVANE_REAL_WORLD(samples, "lutris");
    makeGameFiles();
    const std::string sample = joinNative(samples, "lutris-db", "pga.db");
    // lutris.conf moves the native library; the default place then holds
    // nothing that is read.
    const std::string moved = dir_.sub("elsewhere/library.db");
    placeDatabase(sample, moved);
    placeDatabase(sample, joinNative(data_, "lutris", "pga.db"));
    test::writeText(joinNative(config_, "lutris", "lutris.conf"),
                    "[services]\nlutris = False\n\n[lutris]\nlibrary_ignores =\nPGA_Path = " + moved + "\n");
    {
        // The copy in the default place gets a name that would give it away if it were read. Both
        // writers close at the end of this block, before discovery opens anything.
        test::SqliteWriter db(joinNative(data_, "lutris", "pga.db"));
        db.exec("UPDATE games SET name = 'Not read'");
        test::SqliteWriter settings(moved);
        // Of the four rows only 8 and 9 may come back: 7 is not installed and the folder of 10
        // does not exist. Row 8 also needs its name trimmed, and row 9 has a directory that starts
        // with the home sign.
        settings.exec(
            "INSERT INTO games (id, name, directory, installed, configpath) VALUES"
            " (7, 'Removed', " + test::sqlText(game("windows-game-1")) + ", 0, NULL),"
            " (8, '  Relative  ', " + test::sqlText(game("windows-game")) + ", 1, 'relative'),"
            " (9, 'Home', '~/Games/service/windows-game-1', 1, NULL),"
            " (10, 'Gone', " + test::sqlText(game("missing")) + ", 1, NULL)");
    }
    // The relative exe is resolved against the game's directory, and the home sign in the prefix
    // is expanded. This file ends in .yml and the Flatpak one below in .yaml, so both endings must
    // be found.
    test::writeText(joinNative(config_, "lutris", "games", "relative.yml"),
                    "game:\n  exe: drive_c/game/YookaLaylee64.exe\n  prefix: ~/Games/service/windows-game-1b\n");

    // A Flatpak application keeps its data and config folders below ~/.var/app, apart from the
    // native ones.
    const std::string flatpak = joinNative(home_, ".var", "app", "net.lutris.Lutris");
    placeDatabase(sample, joinNative(flatpak, "data", "lutris", "pga.db"));
    {
        test::SqliteWriter db(joinNative(flatpak, "data", "lutris", "pga.db"));
        // The new id keeps this game apart from the native lutris:2, which comes from the same
        // sample. No WHERE is needed, as the sample holds a single game.
        db.exec("UPDATE games SET id = 40, name = 'Flatpak Game', configpath = 'flat'");
    }
    test::writeText(joinNative(flatpak, "config", "lutris", "games", "flat.yaml"),
                    "game:\n  prefix: " + game("windows-game-2") + "\n");

    const LauncherFind f = discoverLutris(folders(), {});
    // Native games come first, then those of the Flatpak. The sample's own game has no executable
    // here, since its configuration is not copied in this test.
    const std::vector<Found> expected = {
        {"lutris:2", "Windows Game", game("windows-game"), {}, 1683518746, 2308},
        {"lutris:8", "Relative", game("windows-game"), game("windows-game/drive_c/game/YookaLaylee64.exe"), 0},
        {"lutris:9", "Home", game("windows-game-1"), {}, 0},
        {"lutris:40", "Flatpak Game", game("windows-game"), {}, 1683518746, 2308},
    };
    EXPECT_EQ(found(f), expected);
    EXPECT_EQ(f.winePrefixes, (std::vector<std::string>{game("windows-game-1b"), game("windows-game-2")}));
}

TEST(LutrisSettings, DatabaseSettingOfTheLutrisSection) {
    struct Case {
        std::string conf, path;
    };
    // The key matches in any letter case, with "=" or ":", and blanks and carriage returns around
    // the value are dropped. Only the [lutris] section counts, so a key in another section or
    // before the first one is ignored. Commented lines and a key without a value give an empty
    // path.
    const Case cases[] = {
        {"[lutris]\npga_path = /data/pga.db\n", "/data/pga.db"},
        {"[lutris]\r\nPGA_PATH: /data/pga.db  \r\n", "/data/pga.db"},
        {"[services]\npga_path = /no.db\n[lutris]\nwebsite = x\n", ""},
        {"pga_path = /no.db\n", ""},
        {"[lutris]\n# pga_path = /no.db\n; pga_path = /no.db\npga_path\n", ""},
        {"[lutris]\npga_path = /a.db\n[other]\npga_path = /b.db\n", "/a.db"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(lutrisDatabaseSetting(c.conf), c.path) << c.conf;
}

// A running Lutris that holds its database for writing: the committed games
// are read from a copy at once, and the database, its journal and its folder
// stay as they were.
TEST_F(Lutris, ALockedDatabaseIsReadWithoutWaitingAndLeftAlone) {
    CORVANE_REAL_WORLD(samples, "lutris");
    makeGameFiles();
    const std::string folder = joinNative(data_, "lutris");
    placeDatabase(joinNative(samples, "lutris-db", "pga.db"), joinNative(folder, "pga.db"));
    test::SqliteWriter lutris(joinNative(folder, "pga.db"));
    // An exclusive transaction shuts other connections out of reading, so opening the database in
    // the ordinary way would meet the lock.
    lutris.exec("BEGIN EXCLUSIVE");
    lutris.exec("INSERT INTO games (id, name, directory, installed) VALUES (5, 'Uncommitted', " +
                test::sqlText(game("windows-game-1")) + ", 1)");
    // Taken after the INSERT, so that whatever the open transaction has put on disk is part of the
    // comparison.
    const auto before = test::folderFiles(folder);

    const auto start = std::chrono::steady_clock::now();
    const LauncherFind f = discoverLutris(folders(), {});
    // The lock is released only by the COMMIT at the end of this same thread, so waiting for it
    // could never succeed and would only use up time.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    // The sample's game alone: the row with id 5 is not committed and must not show.
    ASSERT_EQ(f.games.size(), 1u);
    EXPECT_EQ(f.games[0].Name, "Windows Game");
    EXPECT_EQ(test::folderFiles(folder), before);
    lutris.exec("COMMIT");
}

// A database in WAL mode with a transaction still in its log: read with the
// log, whether Lutris still runs (sharing its -shm index, or holding the log
// in its own memory with no -shm) or ended without merging the log.
TEST_F(Lutris, AnUnmergedLogIsReadAndLeftAlone) {
    CORVANE_REAL_WORLD(samples, "lutris");
    makeGameFiles();
    enum class Writer { Running, RunningExclusive, Gone };
    for (Writer state : {Writer::Running, Writer::RunningExclusive, Writer::Gone}) {
        SCOPED_TRACE(static_cast<int>(state));
        const std::string folder = joinNative(data_, "lutris");
        std::filesystem::remove_all(platform::fsPath(folder));
        placeDatabase(joinNative(samples, "lutris-db", "pga.db"), joinNative(folder, "pga.db"));
        // Held by pointer so that the Gone case can close the connection in the middle of the
        // test.
        auto lutris = std::make_unique<test::SqliteWriter>(joinNative(folder, "pga.db"));
        // This must come before the switch to WAL. SQLite keeps the log's index in its own memory,
        // without a -shm file, only if the locking mode is already exclusive when the log is first
        // used.
        if (state == Writer::RunningExclusive) lutris->exec("PRAGMA locking_mode = EXCLUSIVE");
        lutris->exec("PRAGMA journal_mode = WAL");
        // Without automatic checkpoints the INSERT stays in the -wal file and is not merged into
        // pga.db.
        lutris->exec("PRAGMA wal_autocheckpoint = 0");
        lutris->exec("INSERT INTO games (id, name, directory, installed) VALUES (5, 'Logged', " +
                     test::sqlText(game("windows-game-1")) + ", 1)");
        if (state == Writer::Gone) {
            // The last connection to close normally merges the log and deletes it. Turning that
            // off first leaves the files as a process that was killed would.
            sqlite3_db_config(lutris->get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
            lutris.reset();
        }
        const auto before = test::folderFiles(folder);
        // Without a log on disk the case would test nothing, so the setup is checked before
        // discovery runs.
        ASSERT_TRUE(before.contains("pga.db-wal"));
        EXPECT_EQ(before.contains("pga.db-shm"), state != Writer::RunningExclusive);

        const LauncherFind f = discoverLutris(folders(), {});
        // The second game is in the log only, so reading pga.db by itself would give one.
        ASSERT_EQ(f.games.size(), 2u);
        EXPECT_EQ(f.games[1].Name, "Logged");
        EXPECT_EQ(test::folderFiles(folder), before);
    }
}

TEST_F(Lutris, DamagedDatabasesGiveNothing) {
    CORVANE_REAL_WORLD(samples, "lutris");
    makeGameFiles();
    const std::string real = platform::readFile(joinNative(samples, "lutris-db", "pga.db")).value_or("");
    // An unreadable sample would be empty here, and the cut files would then pass without testing
    // anything. The cuts rest on this size too: 12288 bytes are three eighths of the file, and 60
    // end inside SQLite's 100-byte header.
    ASSERT_EQ(real.size(), 32768u);
    const std::string database = joinNative(data_, "lutris", "pga.db");
    const std::string folder = test::sqlText(game("windows-game"));
    struct Case {
        std::string name;
        std::string bytes;  // the file as it is, or
        std::string sql;    // run on an empty database
    };
    // In "wrong column types" the columns are declared without a type, so SQLite stores text,
    // numbers and blobs just as they are inserted. Each row there has one unfit value, such as the
    // id 'one', the name 5 or the directory 7.
    const Case cases[] = {
        {"cut short", real.substr(0, 12288), {}},
        {"cut inside its header", real.substr(0, 60), {}},
        {"empty", "", {}},
        {"not a database", "game:\n  exe: x\n", {}},
        {"pages overwritten", real.substr(0, 4096) + std::string(real.size() - 4096, '\xA5'), {}},
        {"no games table", {}, "CREATE TABLE other (id INTEGER)"},
        {"a column missing", {}, "CREATE TABLE games (id INTEGER, name TEXT, installed INTEGER);"
                                 "INSERT INTO games VALUES (1, 'A', 1)"},
        {"wrong column types", {},
         "CREATE TABLE games (id, name, directory, lastplayed, installed, configpath);"
         "INSERT INTO games VALUES ('one', 'A', " + folder + ", 0, 1, NULL);"
         "INSERT INTO games VALUES (2, 5, " + folder + ", 0, 1, NULL);"
         "INSERT INTO games VALUES (3, X'41', " + folder + ", 0, 1, NULL);"
         "INSERT INTO games VALUES (4, 'D', 7, 0, 1, NULL);"
         "INSERT INTO games VALUES (5, 'E', " + folder + ", 'yesterday', 1, NULL);"
         "INSERT INTO games VALUES (6, 'F', " + folder + ", 0, 1, X'00');"
         "INSERT INTO games VALUES (NULL, 'G', " + folder + ", 0, 1, NULL);"},
        // A schema's own code never runs: a view that would never end is refused.
        {"games an endless view", {},
         "CREATE VIEW games AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n)"
         " SELECT i AS id, 'V' AS name, " + folder + " AS directory, 0 AS lastplayed, 1 AS installed,"
         " NULL AS configpath FROM n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(platform::fsPath(joinNative(data_, "lutris")));
        // For the SQL cases bytes is empty, and SQLite takes an empty file for a new database.
        test::writeText(database, c.bytes);
        // The writer is a temporary that is destroyed at the end of this statement, so the
        // database is closed before discovery reads it.
        if (!c.sql.empty()) test::SqliteWriter(database).exec(c.sql);
        const LauncherFind f = discoverLutris(folders(), {});
        EXPECT_TRUE(f.games.empty());
        EXPECT_TRUE(f.winePrefixes.empty());
    }
}

// The database is whole but a game's configuration is not: the game stands,
// without what the configuration would have given.
TEST_F(Lutris, DamagedConfigurationsGiveNoExecutableNorPrefix) {
    CORVANE_REAL_WORLD(samples, "lutris");
    makeGameFiles();
    placeDatabase(joinNative(samples, "lutris-db", "pga.db"), joinNative(data_, "lutris", "pga.db"));
    const std::string config = joinNative(config_, "lutris", "games", "windows-game.yml");
    // This prefix names a folder that exists, so when it is not reported the damage is the reason
    // and not a missing folder.
    const std::string prefix = "prefix: " + game("windows-game-1b") + "\n";
    // Among these are a list where a mapping belongs, and lists or mappings where plain text
    // belongs. The 100000 open brackets would exhaust the stack of a parser that recurses without
    // a limit. In the row with anchors, *a refers to the mapping it stands in and *b to nothing at
    // all.
    const std::string cases[] = {
        "game: [\n  exe: x\n",
        "game: 5\n",
        "- game\n- " + prefix,
        "game:\n  exe: [a, b]\n  prefix: {x: 1}\n",
        std::string(100000, '[') + "\n",
        "game:\n  exe: \xff\xfe\x00\x01\n  " + prefix + "\t\x01: [\n",
        "game: &a\n  exe: *a\n  prefix: *b\n",
        "",
    };
    for (const std::string& text : cases) {
        // Cut to 40 characters so that the row of brackets does not flood the output.
        SCOPED_TRACE(text.substr(0, 40));
        test::writeText(config, text);
        const LauncherFind f = discoverLutris(folders(), {});
        ASSERT_EQ(f.games.size(), 1u);
        // The folder comes from the database, so it is there whatever the configuration looks
        // like.
        EXPECT_EQ(f.games[0].InstallLocation, game("windows-game"));
        EXPECT_EQ(f.games[0].Executable, "");
        EXPECT_TRUE(f.winePrefixes.empty());
    }
}

}  // namespace
}  // namespace corvane
