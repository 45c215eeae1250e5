/*
 * Writes butler.db databases into a temporary home folder, runs discoverItch over them and
 * compares the games it returns. The Itch fixture supplies the folder paths, and its butler()
 * method creates a database from the schema and a test's rows, then hands back the open
 * connection. One test scans two installations while their writers are still connected, and
 * another rebuilds the database for each kind of damage. Between them, itchTimeSeconds is tested
 * directly on texts, without a database.
 */
#include <gtest/gtest.h>

#include "discovery/itch.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "support/sqlite_fixture.h"
#include "support/test_support.h"

namespace corvane {
namespace {

using platform::joinNative;

// The tables of butler.db as butler creates them, with the columns a scan
// reads and a few it does not.
constexpr std::string_view kButlerSchema =
    R"(CREATE TABLE "caves" ("id" TEXT NOT NULL, "game_id" INTEGER, "external_game_id" INTEGER,
  "upload_id" INTEGER, "build_id" INTEGER, "morphing" BOOLEAN, "pinned" BOOLEAN, "installed_at" DATETIME,
  "last_touched_at" DATETIME, "seconds_run" INTEGER, "verdict" TEXT, "installed_size" INTEGER,
  "install_location_id" TEXT, "install_folder_name" TEXT, "custom_install_folder" TEXT, PRIMARY KEY (id));
CREATE TABLE "games" ("id" INTEGER NOT NULL, "url" TEXT, "title" TEXT, "short_text" TEXT, "type" TEXT,
  "classification" TEXT, "cover_url" TEXT, "created_at" DATETIME, "published_at" DATETIME, PRIMARY KEY (id));
CREATE TABLE "install_locations" ("id" TEXT NOT NULL, "path" TEXT, PRIMARY KEY (id));)";

// A JSON string holding a path.
std::string jsonText(const std::string& text) {
    // Escapes just backslashes and quotes, so the text must not hold control characters. The
    // backslash matters for Windows paths, whose separators would otherwise be read as JSON
    // escapes.
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Only the two paths vary. The candidate is relative to the base path, so "bin/Alpha.exe" means
// that file below basePath.
std::string verdict(const std::string& basePath, const std::string& candidate) {
    return R"({"basePath": )" + jsonText(basePath) + R"(, "totalSize": 1000, "candidates": [{"path": )" +
           jsonText(candidate) + R"(, "depth": 2, "flavor": "windows", "arch": "amd64", "size": 900}]})";
}

class Itch : public ::testing::Test {
protected:
    platform::UserFolders folders() const { return {home_, config_, data_}; }
    std::string database() const { return joinNative(config_, "itch", "db", "butler.db"); }

    // A butler.db as the running app keeps it: in WAL mode, its last writes
    // still in the log, its connection open.
    std::unique_ptr<test::SqliteWriter> butler(const std::string& path, std::string_view rows) {
        // SQLite creates a missing database file but not its folder.
        platform::makeDirs(dirName(path, platform::kNativePathStyle));
        auto db = std::make_unique<test::SqliteWriter>(path);
        // With automatic checkpoints off, the rows stay in the -wal file. Closing the last
        // connection normally moves them into the main file and removes the log, so a caller that
        // wants the log present must hold on to the returned writer.
        db->exec("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;");
        db->exec(kButlerSchema);
        db->exec(rows);
        return db;
    }

    // The order of these members matters: each path is built from the ones above it, beginning
    // with the temporary folder.
    test::TempDir dir_;
    std::string home_ = dir_.sub("home");
    std::string config_ = joinNative(home_, ".config");
    std::string data_ = joinNative(home_, ".local", "share");
    std::string apps_ = joinNative(config_, "itch", "apps");
};

TEST_F(Itch, InstalledGamesOfBothInstallations) {
    const std::string custom = dir_.sub("Custom Games/Beta");
    // "no-game" exists on disk so that its cave can fail only for pointing at game 99, which has
    // no row. "missing" is left out on purpose: the cave c-nowhere names it and must be dropped.
    for (const char* folder : {"alpha", "tool", "no-game", "escape", "stale"}) platform::makeDirs(joinNative(apps_, folder));
    platform::makeDirs(custom);
    test::writeText(joinNative(apps_, "alpha", "bin", "Alpha.exe"), "MZ");
    // "../escape/run.exe" leads back to this existing file, yet no executable is expected. The
    // path is refused for stepping out with "..", not because nothing is there.
    test::writeText(joinNative(apps_, "escape", "run.exe"), "MZ");
    // The verdict was made before the game moved: its base path is elsewhere.
    const std::string before = dir_.sub("before-move");
    test::writeText(joinNative(before, "stale.x86_64"), "ELF");

    // Seven caves go in and four come out: the tool, the orphan and the missing folder are
    // dropped. A NULL classification (Beta) and an empty one (Escape) still count as games. The
    // writer is kept in a variable so that its connection, and with it the log, outlives the scan.
    const auto native = butler(
        database(),
        "INSERT INTO install_locations VALUES ('loc-1', " + test::sqlText(apps_) + ");"
        "INSERT INTO games (id, title, classification) VALUES (10, ' Alpha ', 'game'), (11, 'Beta', NULL),"
        " (12, 'A Tool', 'tool'), (13, 'Escape', ''), (14, 'Stale', 'game'), (15, 'Nowhere', 'game');"
        "INSERT INTO caves (id, game_id, install_location_id, install_folder_name, custom_install_folder, verdict,"
        " installed_size, last_touched_at, seconds_run) VALUES"
        " ('c-alpha', 10, 'loc-1', 'alpha', '', " + test::sqlText(verdict(joinNative(apps_, "alpha"), "bin/Alpha.exe")) +
        ", 4096, '2023-05-08T14:03:11.123456789+02:00', 60),"
        " ('c-beta', 11, NULL, NULL, " + test::sqlText(custom) + ", NULL, NULL, NULL, 0),"
        " ('c-tool', 12, 'loc-1', 'tool', NULL, NULL, 1, NULL, 0),"
        " ('c-orphan', 99, 'loc-1', 'no-game', NULL, NULL, 1, NULL, 0),"
        " ('c-escape', 13, 'loc-1', 'escape', NULL, " + test::sqlText(verdict(joinNative(apps_, "escape"), "../escape/run.exe")) +
        ", NULL, '2020-01-01 00:00:00', 0),"
        " ('c-stale', 14, 'loc-1', 'stale', NULL, " + test::sqlText(verdict(before, "stale.x86_64")) + ", NULL, NULL, 0),"
        " ('c-nowhere', 15, 'loc-1', 'missing', NULL, NULL, NULL, NULL, 0);");
    // The second installation stores its last-touched time as a number instead of a text, and
    // 1700000000 is expected back unchanged.
    const std::string flatpakDb =
        joinNative(home_, ".var", "app", "io.itch.itch", "config", "itch", "db", "butler.db");
    const std::string flatpakApps = dir_.sub("flatpak-apps");
    platform::makeDirs(joinNative(flatpakApps, "gamma"));
    const auto flatpak =
        butler(flatpakDb, "INSERT INTO install_locations VALUES ('l', " + test::sqlText(flatpakApps) + ");"
                          "INSERT INTO games (id, title, classification) VALUES (20, 'Gamma', 'game');"
                          "INSERT INTO caves (id, game_id, install_location_id, install_folder_name, last_touched_at)"
                          " VALUES ('c-gamma', 20, 'l', 'gamma', 1700000000);");
    // Taken before the scan and compared at the end, so that a scan which changes, adds or removes
    // a file beside the running app's database fails.
    const auto nativeFiles = test::folderFiles(dirName(database(), platform::kNativePathStyle));
    // Without a log on disk the test would not show that rows still waiting there are read.
    ASSERT_TRUE(nativeFiles.contains("butler.db-wal"));

    std::vector<std::string> messages;
    const LauncherFind f = discoverItch(folders(), [&](const std::string& m) { messages.push_back(m); });
    EXPECT_EQ(messages.size(), 2u);
    EXPECT_TRUE(f.winePrefixes.empty());
    struct Expected {
        std::string id, name, folder, exe;
        std::int64_t size, lastPlayed;
    };
    // The order is checked too: the caves of the native database as inserted, then the Flatpak
    // one. Alpha's 14:03:11 at +02:00 is 12:03:11 UTC, or 1683547391, with the fraction dropped;
    // Escape's time names no zone and is read as UTC. NULL sizes and times become 0. Stale keeps
    // its present folder but takes the executable from the verdict's old base path, where the file
    // still exists.
    const Expected expected[] = {
        {"c-alpha", "Alpha", joinNative(apps_, "alpha"), joinNative(apps_, "alpha", "bin", "Alpha.exe"), 4096,
         1683547391},
        {"c-beta", "Beta", custom, "", 0, 0},
        {"c-escape", "Escape", joinNative(apps_, "escape"), "", 0, 1577836800},
        {"c-stale", "Stale", joinNative(apps_, "stale"), joinNative(before, "stale.x86_64"), 0, 0},
        {"c-gamma", "Gamma", joinNative(flatpakApps, "gamma"), "", 0, 1700000000},
    };
    // A wrong count must stop the test here, because the loop indexes expected by the position in
    // f.games.
    ASSERT_EQ(f.games.size(), std::size(expected));
    for (std::size_t i = 0; i < f.games.size(); ++i) {
        const Game& g = f.games[i];
        const Expected& e = expected[i];
        SCOPED_TRACE(e.id);
        EXPECT_EQ(g.ID, "itch:" + e.id);
        EXPECT_EQ(g.Name, e.name);
        EXPECT_EQ(g.Source, "itch.io");
        EXPECT_EQ(g.Kind, GameKind::Game);
        EXPECT_EQ(g.LaunchTarget, "itch://caves/" + e.id + "/launch");
        EXPECT_EQ(g.InstallLocation, e.folder);
        EXPECT_EQ(g.Executable, e.exe);
        EXPECT_EQ(g.SizeBytes, e.size);
        EXPECT_EQ(g.LastPlayed, e.lastPlayed);
        EXPECT_TRUE(g.StoreAppID.empty());
    }
    EXPECT_EQ(test::folderFiles(dirName(database(), platform::kNativePathStyle)), nativeFiles);
}

TEST(ItchTime, TextsButlerWrites) {
    struct Case {
        std::string text;
        std::optional<std::int64_t> seconds;
    };
    // The first five rows name the same moment: 07:33:11 at -0430, for example, is 12:03:11 UTC.
    // Since -1 is a valid result for the last second of 1969, failure has to be an empty optional
    // and not a special number. February 29 passes in 2024 and fails in 2023. A bare number is
    // refused as text, although a number stored in the column is accepted by the scan.
    const Case cases[] = {
        {"2023-05-08T12:03:11Z", 1683547391},
        {"2023-05-08T14:03:11.123456789+02:00", 1683547391},
        {"2023-05-08 07:33:11-0430", 1683547391},
        {"2023-05-08t12:03:11.5z", 1683547391},
        {"2023-05-08 12:03:11", 1683547391},
        {"1970-01-01T00:00:00Z", 0},
        {"1969-12-31T23:59:59Z", -1},
        {"2024-02-29T00:00:00Z", 1709164800},
        {"2023-02-29T00:00:00Z", std::nullopt},
        {"2023-13-01T00:00:00Z", std::nullopt},
        {"2023-05-08T24:00:00Z", std::nullopt},
        {"2023-05-08T12:03:11.Z", std::nullopt},
        {"2023-05-08T12:03:11+2:00", std::nullopt},
        {"2023-05-08T12:03:11 UTC", std::nullopt},
        {"2023-05-08", std::nullopt},
        {"1683547391", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(itchTimeSeconds(c.text), c.seconds) << c.text;
}

TEST_F(Itch, DamagedDatabasesAndVerdicts) {
    platform::makeDirs(joinNative(apps_, "a"));
    // The program lies in the game's folder, yet the rows that find the game expect no executable:
    // it is taken from the verdict, not searched for in the folder.
    test::writeText(joinNative(apps_, "a", "a.exe"), "MZ");
    const std::string location = "INSERT INTO install_locations VALUES ('l', " + test::sqlText(apps_) + ");";
    const std::string game = "INSERT INTO games (id, title, classification) VALUES (1, 'A', 'game');";
    struct Case {
        std::string name;
        std::string rows;  // on the butler schema
        bool found;        // the game, without an executable
    };
    const Case cases[] = {
        {"cave id a blob", location + game + "INSERT INTO caves (id, game_id, install_location_id, install_folder_name)"
                                              " VALUES (X'6331', 1, 'l', 'a');", false},
        {"cave id made for an address", location + game + "INSERT INTO caves (id, game_id, install_location_id,"
                                        " install_folder_name) VALUES ('x/../../y?z', 1, 'l', 'a');", false},
        {"title a blob", location + "INSERT INTO games (id, title) VALUES (1, X'41');"
                                      "INSERT INTO caves (id, game_id, install_location_id, install_folder_name)"
                                      " VALUES ('c', 1, 'l', 'a');", false},
        {"folder name a blob", location + game + "INSERT INTO caves (id, game_id, install_location_id,"
                                                 " install_folder_name) VALUES ('c', 1, 'l', X'61');", false},
        {"folder name leaves its location", location + game + "INSERT INTO caves (id, game_id, install_location_id,"
                                                 " install_folder_name) VALUES ('c', 1, 'l', '../itch/apps/a');", false},
        {"relative custom folder", game + "INSERT INTO caves (id, game_id, custom_install_folder)"
                                          " VALUES ('c', 1, 'apps/a');", false},
        {"verdict a blob", location + game + "INSERT INTO caves (id, game_id, install_location_id, install_folder_name,"
                                             " verdict) VALUES ('c', 1, 'l', 'a', X'7B7D');", false},
    };
    // Broken JSON, wrong types, paths that are absolute or climb out, very deep nesting and
    // invalid UTF-8. None may cost the game itself; it is found, just without an executable.
    const std::string verdicts[] = {
        "{", "[]", R"({"candidates": {}})", R"({"candidates": [5]})", R"({"candidates": [{"path": 5}]})",
        R"({"candidates": [{"path": "/etc/passwd"}]})", R"({"candidates": [{"path": "..\\a\\a.exe"}]})",
        R"({"candidates": []})", std::string(5000, '['), "\xff\xfe",
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    for (const std::string& v : verdicts)
        all.push_back({"verdict " + v.substr(0, 30), location + game + "INSERT INTO caves (id, game_id,"
                       " install_location_id, install_folder_name, verdict) VALUES ('c', 1, 'l', 'a', " +
                       test::sqlText(v) + ");", true});
    for (const Case& c : all) {
        SCOPED_TRACE(c.name);
        // The schema uses plain CREATE TABLE, which fails if the tables of the previous case are
        // still there. The new writer is closed again before the scan, so here no app is
        // connected.
        std::filesystem::remove_all(platform::fsPath(joinNative(config_, "itch", "db")));
        { const auto db = butler(database(), c.rows); }
        const LauncherFind f = discoverItch(folders(), {});
        ASSERT_EQ(f.games.size(), c.found ? 1u : 0u);
        if (c.found) {
            EXPECT_EQ(f.games[0].Executable, "");
        }
    }

    struct Damage {
        std::string name, bytes;
    };
    // The header is 16 bytes of signature, its NUL included through the explicit length, plus 84
    // zero bytes: 100 in all, the size of SQLite's file header. The last two entries have no bytes
    // because the loop derives them from a real database.
    const Damage damages[] = {
        {"not a database", "{\"caves\": []}"},
        {"a header alone", std::string("SQLite format 3\0", 16) + std::string(84, '\0')},
        {"cut short", {}},
        {"no install locations", {}},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        std::filesystem::remove_all(platform::fsPath(joinNative(config_, "itch", "db")));
        if (d.name == "cut short" || d.name == "no install locations") {
            {
                const auto db = butler(database(), location + game +
                                                       "INSERT INTO caves (id, game_id, install_location_id,"
                                                       " install_folder_name) VALUES ('c', 1, 'l', 'a');");
                // Brings the tables into the main file, so that the cut below damages real
                // content. At SQLite's default page size of 4096, keeping 5000 bytes leaves the
                // first page whole and 904 bytes of the second.
                db->exec("PRAGMA wal_checkpoint(TRUNCATE)");
                if (d.name == "no install locations") db->exec("DROP TABLE install_locations");
            }
            if (d.name == "cut short")
                test::writeText(database(), platform::readFile(database()).value_or("").substr(0, 5000));
        } else {
            test::writeText(database(), d.bytes);
        }
        // The folder and program are in place, so an empty result comes from the database alone.
        // The scan has to return normally for each kind of damage.
        EXPECT_TRUE(discoverItch(folders(), {}).games.empty());
    }
}

}  // namespace
}  // namespace corvane
