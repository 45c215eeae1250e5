/*
 * Pins down how a game library is identified, written as JSON and kept on disk. The id tests call
 * ensureCorvaneGameID directly, the file tests pass entries through encodeGameCache and
 * decodeGameCache in memory, and the fixture tests put a LibraryStore over library.json in a
 * temporary folder. Several checks compare text exactly, so a change in key order, escaping or
 * indentation shows up here. Where loading or skipped writes are tested, the file is written first
 * and its text or modification time is compared afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <regex>

#include "library/library_store.h"
#include "library/views.h"
#include "platform/native_path.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "support/test_support.h"

namespace corvane {
namespace {

TEST(LibraryIds, StableIdsFromSourceAndStoreIdOrTitle) {
    struct Case {
        Game game;
        std::string id;
    };
    // The first two rows must give one id: blanks around the store id and the source do not count,
    // nor does the source's letter case. In the third row a well-formed stored id is returned as
    // it is, although a store id and a source are there to compute another.
    const Case cases[] = {
        {{.StoreAppID = "440", .Source = "Steam"}, "CL-Game-ID157268930018930"},
        {{.StoreAppID = " 440 ", .Source = " STEAM "}, "CL-Game-ID157268930018930"},
        {{.CorvaneGameID = "CL-Game-ID000000000000042", .StoreAppID = "1", .Source = "Epic Games"},
         "CL-Game-ID000000000000042"},
    };
    for (const auto& c : cases) EXPECT_EQ(ensureCorvaneGameID(c.game), c.id);

    // Titles reduce to their letters and digits; the id is computed afresh for a foreign or short id.
    EXPECT_EQ(ensureCorvaneGameID({.Name = "Space Quest", .Source = "Standalone"}),
              ensureCorvaneGameID({.Name = "space-quest", .Source = "Standalone"}));
    // This id ends inside the prefix, while the next one has its fifteen digits but the wrong
    // prefix. Neither may pass as a stored id.
    EXPECT_NE(ensureCorvaneGameID({.CorvaneGameID = "CL-Game-I", .Name = "A"}), "CL-Game-I");
    EXPECT_NE(ensureCorvaneGameID({.CorvaneGameID = "XX-Game-ID000000000000042", .Name = "A"}),
              "XX-Game-ID000000000000042");
    // Nothing to go on but the id: the lower-cased id decides.
    EXPECT_EQ(ensureCorvaneGameID({.ID = "Drive:\xE6\x97\xA5", .Name = "\xE6\x97\xA5"}),
              ensureCorvaneGameID({.ID = " drive:\xE6\x97\xA5 ", .Name = "!!"}));
    // Neither title leaves a letter or digit to work with, so without the ID these two entries
    // would share one id.
    EXPECT_NE(ensureCorvaneGameID({.ID = "drive:a", .Name = "\xE6\x97\xA5"}),
              ensureCorvaneGameID({.ID = "drive:b", .Name = "\xE6\x97\xA5"}));
    // Even an entry without a single field gets a well-formed id. regex_match tests the whole
    // string, so fewer or more than fifteen digits fail.
    for (const auto& g : {Game{.Name = "x"}, Game{.ID = "y"}, Game{}})
        EXPECT_TRUE(std::regex_match(ensureCorvaneGameID(g), std::regex("CL-Game-ID[0-9]{15}")));
}

TEST(LibraryFile, EncodesInDeclaredOrderAndDropsAnEmptyStoreId) {
    // The second entry leaves its store id unset, which is what the check for an empty
    // store_app_id below depends on.
    const std::vector<Game> games{{.ID = "steam:440", .CorvaneGameID = "CL-Game-ID157268930018930",
                                   .Name = "Team <Fortress> & 2", .StoreAppID = "440", .Kind = GameKind::Game,
                                   .SizeBytes = 12, .Source = "Steam", .Owned = true, .Installed = true},
                                  {.ID = "drive:x", .Name = "X"}};
    const std::string text = encodeGameCache(games);
    EXPECT_TRUE(text.starts_with(
              "[\n  {\n    \"id\": \"steam:440\",\n    \"corvane_game_id\": \"CL-Game-ID157268930018930\",\n"
              "    \"name\": \"Team \\u003cFortress\\u003e \\u0026 2\",\n"))
        << text;
    // The text ends at the closing bracket, with no newline after it.
    EXPECT_EQ(text.back(), ']');
    EXPECT_NE(text.find("\"store_app_id\": \"440\""), std::string::npos);
    EXPECT_EQ(text.find("\"store_app_id\": \"\""), std::string::npos);
    auto back = decodeGameCache(text);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].Name, "Team <Fortress> & 2");
    // Encoding what was decoded gives the same text again, so the escapes are undone and redone
    // without loss.
    EXPECT_EQ(encodeGameCache(back), text);
    // Entry by entry, the text is exactly that of the whole array at once,
    // invalid UTF-8 replaced alike; an empty library is "[]".
    std::vector<Game> more = games;
    // The byte C3 opens a two-byte UTF-8 sequence that never ends, which makes the name invalid.
    // The location adds backslashes and a newline that need escaping.
    more.push_back({.ID = "drive:z", .Name = "Broken \xC3", .InstallLocation = "C:\\Games\\Z\nline"});
    // The literal is split after \x07 because a hex escape takes in every hex digit that follows:
    // the d and e of "del" would become part of the number.
    more.push_back({.ID = "q\"uote\\", .Name = "Caf\xC3\xA9 \xE6\x97\xA5 <b>", .Publisher = "tab\tbell\x07" "del\x7F",
                    .Developer = "/slash/ & 'apos'", .LaunchArgs = "-a \"b c\"", .SizeBytes = -1,
                    .LastPlayed = std::numeric_limits<std::int64_t>::max()});
    Json array = Json::array();
    for (const auto& g : more) array.push_back(toJson(g));
    EXPECT_EQ(encodeGameCache(more), indentedJSON(array));
    EXPECT_EQ(encodeGameCache({}), "[]");
}

TEST(LibraryFile, DamagedFilesDecodeLeniently) {
    struct Case {
        std::string text;
        std::size_t count;
    };
    // In the row with 5, null and "s", only the two objects count, and the badly typed fields of
    // the first do not cost it its place: 2. In the last row the object inside the inner array and
    // the one under "more" are passed over: 1.
    const Case cases[] = {
        {"", 0}, {"null", 0}, {"[]", 0}, {"{\"id\":\"x\"}", 0}, {"[{\"id\":\"x\"", 0}, {"\xff\xfe garbage", 0},
        {R"([{"ID":"a","Name":"A","size_bytes":"big","owned":1,"extra":[1]}, 5, null, "s", {"id":"b"}])", 2},
        // Entries are decoded as they are read: a file damaged after whole
        // entries still gives none, and only objects of the top array count.
        {R"([{"id":"a"},{"id":"b"},{"id":)", 0}, {R"({"a":{"id":"x"},"b":{"id":"y"}})", 0},
        {R"([[{"id":"x"}],{"id":"a","more":{"id":"y"}}])", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(decodeGameCache(c.text).size(), c.count) << c.text;
    // Keys match in either letter case, as "ID" and "Name" show. A value of the wrong type leaves
    // the field at its default, so "big" gives size 0 and the number 1 does not pass for true,
    // while the rest of the entry is kept.
    auto games = decodeGameCache(R"([{"ID":"a","Name":"A","size_bytes":"big","owned":1,"installed":true}])");
    EXPECT_EQ(games[0].ID, "a");
    EXPECT_EQ(games[0].Name, "A");
    EXPECT_EQ(games[0].SizeBytes, 0);
    EXPECT_FALSE(games[0].Owned);
    EXPECT_TRUE(games[0].Installed);
}

TEST(LibraryFile, TheUsersChoicesAndWhatWasFoundRoundTrip) {
    Game edited{.ID = "steam:1", .Name = "Mine", .LaunchTarget = "/g/run.sh", .WorkDir = "/g/bin", .Source = "Steam"};
    // UserSet joins one flag for each field the user chose. UserStartIn is set although Found gets
    // no WorkDir below, so a choice with nothing found beside it must survive the round trip too.
    edited.UserSet = UserName | UserProgram | UserStartIn;
    edited.Found.ensure() = {.Name = "Found", .LaunchTarget = "steam://rungameid/1"};
    const Game plain{.ID = "drive:x", .Name = "X"};
    const std::string text = encodeGameCache({edited, plain});
    const auto back = decodeGameCache(text);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0], edited);
    EXPECT_EQ(back[1], plain);
    // Entries without choices write none of the fields; older files read as
    // entries without choices.
    const std::string plainText = encodeGameCache({plain});
    // "found_" is searched for as the start of a key, so it catches found_name and its like.
    for (const char* key : {"user_set", "found_", "work_dir"}) EXPECT_EQ(plainText.find(key), std::string::npos) << key;
    const auto old = decodeGameCache(R"([{"id":"a","name":"A"}])");
    ASSERT_EQ(old.size(), 1u);
    EXPECT_EQ(old[0].UserSet, 0);
    EXPECT_FALSE(old[0].Found);
    // Damaged fields are passed over like any other.
    const auto damaged = decodeGameCache(R"([{"id":"a","user_set":"all","found_name":7,"work_dir":["x"]}])");
    ASSERT_EQ(damaged.size(), 1u);
    EXPECT_EQ(damaged[0].UserSet, 0);
    EXPECT_FALSE(damaged[0].Found);
    EXPECT_EQ(damaged[0].WorkDir, "");
}

// Gives each test a store of its own over a path in a new folder. The order of the members
// matters: path_ is built from dir_ and store_ from path_, and members are initialised as
// declared.
class LibraryCache : public ::testing::Test {
protected:
    test::TempDir dir_;
    const std::string path_ = platform::joinNative(dir_.path(), "library.json");
    LibraryStore store_{path_};
};

TEST_F(LibraryCache, LoadRepairsInstalledOwnedAndIds) {
    const std::string present = dir_.sub("games/Present");
    platform::makeDirs(present);
    Json array = Json::array();
    // Entries are put together by hand so that the kind can be empty and corvane_game_id missing,
    // which leaves load() something to fill in.
    auto entry = [](std::string id, std::string kind, std::string location, bool owned, bool installed) {
        Json j = Json::object();
        j["id"] = id;
        j["name"] = id;
        j["kind"] = kind;
        j["install_location"] = location;
        j["owned"] = owned;
        j["installed"] = installed;
        return j;
    };
    array.push_back(entry("present", "game", present, false, false));
    array.push_back(entry("gone", "", platform::joinNative(dir_.path(), "gone"), false, true));
    array.push_back(entry("owned-title", "game", "", false, false));
    array.push_back(entry("launcher", "launcher", "", false, true));
    test::writeText(path_, indentedJSON(array));

    auto games = store_.load();
    ASSERT_EQ(games.size(), 4u);
    // With a location given, the disk decides: the first entry was stored as not installed but its
    // folder exists, the second as installed but its folder does not.
    EXPECT_TRUE(games[0].Installed);
    EXPECT_TRUE(games[0].Owned);
    EXPECT_FALSE(games[1].Installed);
    EXPECT_TRUE(games[1].Owned);
    EXPECT_FALSE(games[2].Installed);  // no location: the stored flag stays
    EXPECT_FALSE(games[3].Owned);      // launchers keep their stored ownership
    EXPECT_TRUE(games[3].Installed);
    for (const auto& g : games) EXPECT_TRUE(g.CorvaneGameID.starts_with("CL-Game-ID")) << g.ID;

    // Loading never writes; the kind is filled in, and the launcher is hidden by default.
    EXPECT_EQ(test::readText(path_), indentedJSON(array));
    EXPECT_EQ(games[1].Kind, GameKind::Game);
    // Three of the four are visible, so a title that is not installed still counts.
    EXPECT_EQ(std::count_if(games.begin(), games.end(), [](const Game& g) { return isVisible(g, UserConfig{}); }), 3);
}

TEST_F(LibraryCache, SaveReplacesTheWholeFileAndSkipsIdenticalContent) {
    std::vector<Game> games{{.ID = "a", .Name = "A"}};
    ASSERT_TRUE(store_.save(games));
    EXPECT_EQ(test::readText(path_), encodeGameCache(games));
    // Back-date the file: an identical save must leave it untouched.
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);
    // Two days are far more than the resolution of file times, so a rewrite cannot go unnoticed.
    std::filesystem::last_write_time(platform::fsPath(path_), old);
    const auto before = platform::fileModTime(path_);
    // Skipping the write still counts as success.
    ASSERT_TRUE(store_.save(games));
    EXPECT_EQ(platform::fileModTime(path_), before);
    games.push_back({.ID = "b", .Name = "B"});
    ASSERT_TRUE(store_.save(games));
    EXPECT_NE(platform::fileModTime(path_), before);
    EXPECT_EQ(store_.load().size(), 2u);
}

TEST_F(LibraryCache, AFailedSaveIsAnError) {
    // A folder where the file belongs: the save fails and says so.
    LibraryStore blocked(dir_.sub("folder/library.json"));
    platform::makeDirs(blocked.path());
    // A folder with something in it cannot be removed the way an empty one can, so clearing the
    // path before writing would not get the save through either.
    platform::makeDirs(platform::joinNative(blocked.path(), "inside"));
    EXPECT_FALSE(blocked.save({{.ID = "a", .Name = "A"}}));
}

}  // namespace
}  // namespace corvane
