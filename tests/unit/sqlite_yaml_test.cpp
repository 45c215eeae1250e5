// SQLite and yaml-cpp as each build links them (Debian's libraries on Linux,
// the static ones of the dependency prefix on Windows): the uses the
// launcher sources rely on, checked once here against the real libraries.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <yaml-cpp/yaml.h>

#include <string>

#include "platform/native_path.h"
#include "support/test_support.h"

namespace corvane {
namespace {

// Runs one statement; the first column of the first row, or the error text.
std::string firstValue(sqlite3* db, const char* sql, int* rc = nullptr) {
    sqlite3_stmt* stmt = nullptr;
    int result = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    std::string out;
    if (result == SQLITE_OK) {
        result = sqlite3_step(stmt);
        if (result == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(stmt, 0);
            out = text ? reinterpret_cast<const char*>(text) : "";
            result = SQLITE_OK;
        } else if (result == SQLITE_DONE) {
            result = SQLITE_OK;
        }
    }
    if (result != SQLITE_OK) out = sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
    if (rc) *rc = result;
    return out;
}

TEST(SQLiteLibrary, OpensADatabaseUnderANonAsciiPathReadOnly) {
    // The scan's threads may each open a database.
    EXPECT_NE(sqlite3_threadsafe(), 0);

    test::TempDir dir;
    const std::string path = dir.sub(platform::joinNative("Spielstände ü", "pga – 日本.db"));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
    EXPECT_EQ(firstValue(db, "CREATE TABLE games (name TEXT)"), "");
    EXPECT_EQ(firstValue(db, "INSERT INTO games VALUES ('Ünïcode Game')"), "");
    sqlite3_close(db);

    db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    EXPECT_EQ(firstValue(db, "SELECT name FROM games"), "Ünïcode Game");
    int rc = SQLITE_OK;
    firstValue(db, "INSERT INTO games VALUES ('x')", &rc);
    EXPECT_EQ(rc, SQLITE_READONLY);
    sqlite3_close(db);
}

TEST(YamlCppLibrary, ParsesAndThrowsItsOwnExceptionsAcrossTheLibrary) {
    const YAML::Node doc = YAML::Load("games:\n  - name: Ünïcode Game\n    slug: game\n");
    ASSERT_TRUE(doc["games"].IsSequence());
    EXPECT_EQ(doc["games"][0]["name"].as<std::string>(), "Ünïcode Game");
    // Callers catch YAML::Exception at their boundary; with a static library
    // on mingw the type must still match across it.
    EXPECT_THROW(YAML::Load("games: [unclosed"), YAML::ParserException);
    EXPECT_THROW(doc["games"].as<int>(), YAML::BadConversion);
}

}  // namespace
}  // namespace corvane
