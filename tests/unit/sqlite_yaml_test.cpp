// SQLite and libyaml as each build links them (Debian's libraries on Linux,
// the static ones of the dependency prefix on Windows): the uses the
// launcher sources rely on, checked here against the real libraries.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string>

#include "discovery/yaml_read.h"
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

// The node kinds and texts the readers rely on, as PyYAML (Lutris, Bottles)
// writes them.
TEST(YamlRead, ReadsTheFirstDocumentAsATree) {
    const auto doc = readYaml("game:\n  exe: /home/Ünïcode/game.exe\n  args: ''\n  prefix:\n  working_dir: ~\n"
                              "  quoted: \"null\"\n  list: [a, {b: c}]\n  exe: second\nsystem: {}\n---\nother: 1\n");
    ASSERT_TRUE(doc && doc->isMap());
    const YamlNode* game = doc->find("game");
    ASSERT_TRUE(game && game->isMap());
    EXPECT_EQ(game->find("exe")->text(), "/home/Ünïcode/game.exe");  // the first of two equal keys
    EXPECT_TRUE(game->find("args")->isScalar());
    EXPECT_EQ(game->find("args")->text(), "");
    EXPECT_TRUE(game->find("prefix")->isNull());
    EXPECT_TRUE(game->find("working_dir")->isNull());
    EXPECT_TRUE(game->find("quoted")->isScalar());
    const YamlNode* list = game->find("list");
    ASSERT_TRUE(list && list->isSequence() && list->items().size() == 2);
    EXPECT_EQ(list->items()[1]->find("b")->text(), "c");
    EXPECT_EQ(game->find("missing"), nullptr);
    EXPECT_EQ(list->find("a"), nullptr);
    EXPECT_TRUE(doc->find("system")->isMap());
    EXPECT_EQ(doc->find("other"), nullptr);  // a second document is not read

    // UTF-16 with a byte-order mark, as some Windows editors save.
    const std::string utf16("\xFF\xFE" "a\0:\0 \0b\0\n\0", 12);
    const auto wide = readYaml(utf16);
    ASSERT_TRUE(wide && wide->isMap());
    EXPECT_EQ(wide->find("a")->text(), "b");

    for (std::string_view empty : {"", "# only a comment\n", "---\n"}) {
        const auto none = readYaml(empty);
        ASSERT_TRUE(none) << empty;
        EXPECT_TRUE(none->isNull()) << empty;
    }
}

// Aliases are shared, not copied; a file that would nest past the limit,
// directly or through aliases, or alias a node inside itself, is refused
// rather than read into a tree too deep to walk or free.
TEST(YamlRead, RefusesDamageAndTreesTooDeep) {
    const auto shared = readYaml("base: &b {exe: game.exe}\ncopy: *b\n");
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->find("copy"), shared->find("base"));

    std::string deepest(kMaxYamlDepth - 1, '['), tooDeep(kMaxYamlDepth + 1, '[');
    deepest += std::string(kMaxYamlDepth - 1, ']');
    tooDeep += std::string(kMaxYamlDepth + 1, ']');
    EXPECT_TRUE(readYaml("a: " + deepest));
    EXPECT_FALSE(readYaml(tooDeep));
    // Each alias adds its node's depth to where it stands.
    std::string aliases = "a0: &a0 " + std::string(100, '[') + std::string(100, ']') + "\n";
    for (int i = 1; i < 4; ++i)
        aliases += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " " + std::string(100, '[') + "*a" +
                   std::to_string(i - 1) + std::string(100, ']') + "\n";
    EXPECT_FALSE(readYaml(aliases));

    for (std::string_view bad : {
             "games: [unclosed",
             "a: &x [*x]",          // an alias inside the node it names
             "a: *nowhere",         // an alias of no anchor
             "a: b\n  c: d\n",      // a mapping where a scalar ended
             "key: \"unterminated",
             "\t- tab indented",
             "a: \xff\xfe\xfd",     // not UTF-8
         })
        EXPECT_FALSE(readYaml(bad)) << bad;
}

}  // namespace
}  // namespace corvane
