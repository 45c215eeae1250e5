/*
 * Checks how a database path becomes a file URI and how readSqliteRows hands out rows and refuses
 * statements. The fixture writes a two-row table before each test, and its writer leaves scope
 * before anything is read. The tests then look at cells inside the row callback, or make sure the
 * callback was never reached.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "discovery/sqlite_read.h"
#include "platform/native_path.h"
#include "support/sqlite_fixture.h"
#include "support/test_support.h"

namespace corvane {
namespace {

using platform::joinNative;

TEST(SqliteFileUri, EncodesWhatAUriWouldReadOtherwise) {
    struct Case {
        std::string path, parameters;
        PathStyle style;
        std::string uri;
    };
    // In a URI '%' starts an escape, '?' the parameters and '#' a fragment, so a name holding them
    // would open another file: "100%?#x.db" becomes "100%25%3f%23x.db". Spaces and non-ASCII
    // letters stay as they are. A drive path gains a slash before its letter, so that "C:" is not
    // read as a host.
    const Case cases[] = {
        {"/home/u/.local/share/lutris/pga.db", "mode=ro", PathStyle::Posix,
         "file:///home/u/.local/share/lutris/pga.db?mode=ro"},
        {"/a b/100%?#x.db", "", PathStyle::Posix, "file:///a b/100%25%3f%23x.db"},
        {"//srv/x.db", "", PathStyle::Posix, "file:////srv/x.db"},
        {"relative/x.db", "", PathStyle::Posix, "file:relative/x.db"},
        {"C:\\Users\\Ünï\\AppData\\Roaming\\itch\\db\\butler.db", "mode=ro&readonly_shm=1", PathStyle::Windows,
         "file:///C:/Users/Ünï/AppData/Roaming/itch/db/butler.db?mode=ro&readonly_shm=1"},
        {"d:/games/#1.db", "", PathStyle::Windows, "file:///d:/games/%231.db"},
        {"\\\\server\\share\\x.db", "", PathStyle::Windows, "file:////server/share/x.db"},
        // A backslash is a name's own character on POSIX.
        {"/a\\b.db", "", PathStyle::Posix, "file:///a\\b.db"},
    };
    for (const Case& c : cases) EXPECT_EQ(sqliteFileUri(c.path, c.parameters, c.style), c.uri) << c.path;
}

class SqliteRead : public ::testing::Test {
protected:
    void SetUp() override {
        test::SqliteWriter db(path_);
        db.exec("CREATE TABLE t (i INTEGER, r REAL, s TEXT, b BLOB);"
                "INSERT INTO t VALUES (1, 2.75, 'x', X'00'), (NULL, 1e300, '', NULL)");
    }
    test::TempDir dir_;
    // Built from dir_, so it must stay declared after it.
    std::string path_ = joinNative(dir_.path(), "x.db");
};

TEST_F(SqliteRead, CellsAreGivenOnlyAsTheTypeTheyHold) {
    int rows = 0;
    const auto read = readSqliteRows(path_, "SELECT i, r, s, b, i + 1 AS n FROM t ORDER BY rowid", [&](const SqliteRow& row) {
        if (rows++ == 0) {
            EXPECT_EQ(row.integer("i"), 1);
            // 2.75 loses its fraction. The 1e300 of the second row has no 64-bit value, so it
            // gives nothing.
            EXPECT_EQ(row.integer("r"), 2);
            EXPECT_EQ(row.text("s"), "x");
            EXPECT_EQ(row.integer("n"), 2);
            EXPECT_FALSE(row.text("i"));
            EXPECT_FALSE(row.text("b"));
            EXPECT_FALSE(row.integer("s"));
            EXPECT_FALSE(row.isNull("b"));
        } else {
            EXPECT_TRUE(row.isNull("i"));
            EXPECT_FALSE(row.integer("i"));
            EXPECT_FALSE(row.integer("r"));  // past the 64-bit range
            EXPECT_EQ(row.text("s"), "");
        }
        EXPECT_FALSE(row.has("missing"));
        // A missing column also counts as null; only has() tells it from a NULL cell.
        EXPECT_TRUE(row.isNull("missing"));
        EXPECT_FALSE(row.text("missing"));
    });
    EXPECT_TRUE(read);
    // Without this count, a callback that never ran would pass every check inside it.
    EXPECT_EQ(rows, 2);
}

TEST_F(SqliteRead, OnlyReadsAndNeverRunsOn) {
    const auto before = test::folderFiles(dir_.path());
    const std::string refused[] = {
        "DELETE FROM t",
        "SELECT 1; DELETE FROM t",
        "PRAGMA journal_mode = WAL",
        "ATTACH " + test::sqlText(joinNative(dir_.path(), "new.db")) + " AS other",
        "SELECT nothing FROM t",
        "",
    };
    for (const std::string& sql : refused) {
        bool called = false;
        EXPECT_FALSE(readSqliteRows(path_, sql, [&](const SqliteRow&) { called = true; })) << sql;
        // "SELECT 1; DELETE FROM t" starts with a valid query, so the refusal has to come before
        // its first row is delivered.
        EXPECT_FALSE(called) << sql;
    }
    // A SELECT with no end stops with an error instead of running on.
    const auto start = std::chrono::steady_clock::now();
    // count(*) gives no row until the recursion ends, so the callback gets no chance to stop it.
    EXPECT_FALSE(readSqliteRows(path_, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
                                       "SELECT count(*) FROM n",
                                [](const SqliteRow&) {}));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(test::folderFiles(dir_.path()), before);
}

}  // namespace
}  // namespace corvane
