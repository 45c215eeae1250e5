/*
 * Follows Steam's local data from raw text to a SteamUserState. The first tests cut named and
 * numbered blocks out of VDF text, and the next ones turn app blocks into owned titles,
 * last-played times and play times. The fixture then lays out a Steam root on disk, where
 * readSteamUserState merges the accounts' configs and JSON cache files into one state, while the
 * single-file readers are also checked alone. Times are Unix seconds, and 0 stands for no time.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "discovery/steam_account.h"
#include "discovery/steam_blocks.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "support/test_support.h"

namespace corvane {
namespace {

using platform::joinNative;
using Blocks = std::map<std::string, std::string>;

// steamNumericBlocks gives views that own no text. Copying them into strings lets a whole result
// be compared with a literal map.
Blocks plain(const std::map<std::string, std::string_view>& blocks) {
    Blocks out;
    for (const auto& [k, v] : blocks) out[k] = std::string(v);
    return out;
}

TEST(SteamBlocks, NamedBlockKeepsToQuotesAndEscapes) {
    struct Case {
        std::string text, name, block;
    };
    // The result is the text between the braces with its spaces kept, and the name matches in any
    // letter case. A block that is absent, unclosed or empty gives the same empty string, so a
    // caller can't tell these apart.
    const Case cases[] = {
        {R"("Root" { "apps" { "1" { } } })", "apps", R"( "1" { } )"},
        {R"("APPS"{x})", "apps", "x"},
        // Braces in a quoted value, and an escaped quote inside it, change nothing.
        {R"("apps" { "a" "} {" "b" "say \"}\" now" } tail)", "apps", R"( "a" "} {" "b" "say \"}\" now" )"},
        // A backslash that is itself escaped does not escape the quote after it.
        {R"("apps" { "p" "C:\\" } })", "apps", R"( "p" "C:\\" )"},
        {R"("apps" { "1" { )", "apps", ""},        // unbalanced: the text runs out
        {R"("apps" "value")", "apps", ""},         // no block
        {R"("a.ps" { x })", "a.ps", " x "},        // pattern characters in the name are literal
        {R"("apps" { x })", "a.ps", ""},
        {"", "apps", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(steamNamedBlock(c.text, c.name), c.block) << c.text;
}

TEST(SteamBlocks, NumericBlocksIncludeNestedOnesAndSkipUnclosed) {
    // "20" lies inside "10" and is returned both as its own entry and as part of its parent's
    // text. The quoted "}" closes nothing. The thirteen-digit key is left out, and so is "40",
    // whose brace is never closed.
    const std::string text = R"( "10" { "LastPlayed" "5" "20" { "x" "}" } } "1234567890123" { } "30"{} "40" { )";
    EXPECT_EQ(plain(steamNumericBlocks(text)), (Blocks{{"10", R"( "LastPlayed" "5" "20" { "x" "}" } )"},
                                                       {"20", R"( "x" "}" )"},
                                                       {"30", ""}}));
    // A later block of the same id wins.
    EXPECT_EQ(plain(steamNumericBlocks(R"("7" { a } "7" { b })")), (Blocks{{"7", " b "}}));
}

// Deeply nested blocks, as a damaged or hostile file may hold, cost time and
// memory in proportion to the text, not to its square.
TEST(SteamBlocks, DeepNestingStaysLinear) {
    std::string text;
    constexpr int kDepth = 200000;
    // Each key opens inside the one before it, which makes about 1.9 MB of text once closed.
    // Copying the contents of every level would come to well over 100 GB, so blocks have to be
    // found in one pass and kept without copies.
    for (int i = 0; i < kDepth; ++i) text += "\"" + std::to_string(i) + "\"{";
    const auto unclosed = steamNumericBlocks(text);
    // No brace is closed yet, so not even the innermost block counts.
    EXPECT_TRUE(unclosed.empty());
    text += std::string(kDepth, '}');
    const auto blocks = steamNumericBlocks(text);
    ASSERT_EQ(blocks.size(), static_cast<std::size_t>(kDepth));
    EXPECT_EQ(blocks.at(std::to_string(kDepth - 1)), "");
    SteamUserState state;
    // Wrapped as an apps block, every nested number becomes an owned title, so this path has to
    // stay linear as well.
    addSteamLocalConfig("\"apps\"{" + text + "}", state);
    EXPECT_EQ(state.Owned.size(), static_cast<std::size_t>(kDepth));
}

TEST(SteamBlocks, DirectPairsLeaveNestedBlocksOut) {
    // "2" names a block, so neither it nor the "path" inside it is a pair of this level. Values
    // come back as written, with their escapes: "D:\\Games" keeps both backslashes, and undoing
    // that is left to the caller.
    const std::string block = R"( "TimeNextStatsReport" "1" "1" "D:\\Games" "2" { "path" "x" } "3" "E:\\Lib" )";
    EXPECT_EQ(steamDirectPairs(block), (std::vector<std::pair<std::string, std::string>>{
                                           {"TimeNextStatsReport", "1"}, {"1", R"(D:\\Games)"}, {"3", R"(E:\\Lib)"}}));
}

TEST(SteamAccount, LocalConfigPlayTimes) {
    SteamUserState state;
    addSteamLocalConfig(R"("UserLocalConfigStore" { "Software" { "apps" {
        "10" { "LastPlayed" "1700000000" "playtime" "5" }
        "20" { "lastplayed"   "0" }
        "30" { "cloud" { "LastPlayed" "1600000000" } }
        "40" { "name" "a { brace" "LastPlayed" "99999999999999999999999" }
    } } })", state);
    // Every app block makes an owned title, with or without a time. Check the size before the
    // lookups below, since operator[] would add an entry for an id that is not there.
    EXPECT_EQ(state.Owned.size(), 4u);
    EXPECT_EQ(state.Owned["10"].LastPlayed, 1700000000);
    EXPECT_EQ(state.Owned["10"].AppID, "10");
    EXPECT_EQ(state.Owned["20"].LastPlayed, 0);
    // A time nested in the block still counts for it.
    EXPECT_EQ(state.Owned["30"].LastPlayed, 1600000000);
    EXPECT_EQ(state.Owned["40"].LastPlayed, 0) << "a number past 64 bits is no time";
    // Keys here carry the "steam:" prefix, unlike those of Owned. Titles whose time is 0 get no
    // entry, so "20" and "40" are absent.
    EXPECT_EQ(state.LastPlayed, (std::unordered_map<std::string, std::int64_t>{{"steam:10", 1700000000},
                                                                               {"steam:30", 1600000000}}));
    // Minutes, as seconds; "Playtime2wks" and the like are other figures.
    EXPECT_EQ(state.PlayTime, (std::unordered_map<std::string, std::int64_t>{{"steam:10", 300}}));
    // The block of "10" is complete, but the apps block around it never closes, so the title is
    // not taken either.
    SteamUserState none;
    addSteamLocalConfig(R"("UserLocalConfigStore" { "apps" { "10" { "LastPlayed" "5" } )", none);
    EXPECT_TRUE(none.Owned.empty()) << "unbalanced braces give no app blocks";
}

// A Steam root with two accounts and both cache folders.
class SteamRootFixture : public ::testing::Test {
protected:
    std::string config(const std::string& account) { return joinNative(root_, "userdata", account, "config"); }
    // folder may hold several levels, as "htmlcache/Local Storage" does. The tests rely on
    // writeText making the missing parent folders.
    void cache(const std::string& account, const std::string& folder, const std::string& file, const std::string& json) {
        test::writeText(joinNative(config(account), folder, file), json);
    }
    test::TempDir dir_;
    // Uses dir_, so it must stay declared after it.
    std::string root_ = dir_.sub("Steam");
};

// Title 10 appears in both accounts and in two cache folders, so its name and time show how the
// sources are merged. Names keep the first find, while times keep the latest.
TEST_F(SteamRootFixture, AccountsAndCachesAddUp) {
    test::writeText(joinNative(config("111"), "localconfig.vdf"),
                    R"("UserLocalConfigStore" { "apps" { "10" { "LastPlayed" "1700000000" } "20" { } } })");
    test::writeText(joinNative(config("222"), "localconfig.vdf"),
                    R"("UserLocalConfigStore" { "apps" { "10" { "LastPlayed" "1700000500" } } })");
    // The name is trimmed, and a time written as text counts like a number.
    cache("111", "librarycache", "20.json", R"({"data": {"strDisplayName": "  Second Game  ", "rt_last_time_played": "1650000000"}})");
    // "X" is too short to be a name, so the search goes on into the next object and finds "First
    // Game".
    cache("111", "librarycache", "10.json", R"([{"name": "X"}, {"deeper": {"DisplayName": "First Game"}}])");
    // The first name found stays: the library cache comes before local storage.
    cache("111", "htmlcache/Local Storage", "10.json", R"({"name": "Other Name", "LastPlayed": 1700000900})");
    cache("222", "librarycache", "30.json", R"({"lastplayed": 1700000000000})");  // milliseconds: no time
    // This file and the next add no title: one name is not a number, the other does not end in
    // .json.
    cache("222", "librarycache", "abc.json", R"({"name": "Letters"})");
    cache("222", "librarycache", "40.txt", R"({"name": "Not JSON by name"})");
    // Damaged JSON gives no name or time, but the file's name alone still makes 50 an owned title.
    cache("222", "librarycache", "50.json", "{broken");

    SteamUserState state;
    readSteamUserState(root_, state);
    // The four are 10, 20, 30 and 50. This has to run before the lookups below, which could insert
    // entries of their own.
    EXPECT_EQ(state.Owned.size(), 4u);
    EXPECT_EQ(state.Owned["10"].Name, "First Game");
    // The candidates are 1700000000 and 1700000500 from the two configs and 1700000900 from local
    // storage.
    EXPECT_EQ(state.Owned["10"].LastPlayed, 1700000900) << "the latest time of every account and file";
    EXPECT_EQ(state.Owned["20"].Name, "Second Game");
    EXPECT_EQ(state.Owned["20"].LastPlayed, 1650000000);
    EXPECT_EQ(state.Owned["30"].LastPlayed, 0);
    EXPECT_EQ(state.Owned["50"].Name, "");
    EXPECT_FALSE(state.Owned.contains("abc"));
    // Only 10 and 20 have a usable time; 30 and 50 are owned but not listed here.
    EXPECT_EQ(state.LastPlayed.size(), 2u);
    EXPECT_EQ(state.LastPlayed["steam:10"], 1700000900);
}

TEST_F(SteamRootFixture, CacheFilesAtAndOverTheSizeLimit) {
    // JSON allows trailing spaces, so padding changes the size and nothing else. size must not be
    // below the length of the text, or the unsigned subtraction wraps around.
    auto padded = [](std::size_t size) {
        std::string json = R"({"name": "Big Game", "lastplayed": 1700000000})";
        return json + std::string(size - json.size(), ' ');
    };
    const std::string at = joinNative(dir_.path(), "1.json"), over = joinNative(dir_.path(), "2.json");
    test::writeText(at, padded(kMaxSteamCacheBytes));
    // One byte over the limit turns the same readable content into no answer at all, so the limit
    // itself is still allowed.
    test::writeText(over, padded(kMaxSteamCacheBytes + 1));
    EXPECT_EQ(steamCachedTitle(at), "Big Game");
    EXPECT_EQ(steamCachedLastPlayed(at), 1700000000);
    EXPECT_EQ(steamCachedTitle(over), "");
    EXPECT_EQ(steamCachedLastPlayed(over), 0);
}

TEST_F(SteamRootFixture, CachedNamesAndTimes) {
    struct Case {
        std::string json, title;
        std::int64_t played;
    };
    // Names need more than one character after trimming, and keys match in any letter case at any
    // depth. A time of 12.9 is cut to 12, while "-5" and "12x" are no times. 4102444800 is the
    // last second accepted. An oversized 1e300 is not merely skipped: the 100 beside it is not
    // used either, and the result is 0. Booleans, nulls and lists are no times.
    const Case cases[] = {
        {R"({"name": "A", "x": {"app_name": "Nested Title"}})", "Nested Title", 0},  // one character is no name
        {R"({"name": 5, "appname": "  "})", "", 0},
        {R"([[["deep", {"APPNAME": "Deep"}]]])", "Deep", 0},
        {R"({"LastPlayTime": 12.9, "last_played": "-5", "lastplayed": "12x"})", "", 12},
        {R"({"lastplayed": 4102444800})", "", 4102444800},
        {R"({"lastplayed": 4102444801})", "", 0},
        {R"({"lastplayed": 1e300, "last_played": 100})", "", 0},
        {R"({"lastplayed": true, "last_played": null, "lastplaytime": [1700000000]})", "", 0},
        {std::string(100000, '[') + std::string(100000, ']'), "", 0},  // deep JSON
        {"", "", 0},
    };
    const std::string file = joinNative(dir_.path(), "7.json");
    // Each case overwrites the same file, so a reader that remembered results by path would fail
    // from the second case on.
    for (const auto& c : cases) {
        test::writeText(file, c.json);
        EXPECT_EQ(steamCachedTitle(file), c.title) << c.json.substr(0, 80);
        EXPECT_EQ(steamCachedLastPlayed(file), c.played) << c.json.substr(0, 80);
    }
    // A missing file reads as having no title and is no error.
    EXPECT_EQ(steamCachedTitle(joinNative(dir_.path(), "missing.json")), "");
}

TEST_F(SteamRootFixture, StudiosFromTheStoreCache) {
    struct Case {
        std::string json, developer, publisher;
    };
    // Names are trimmed, blanks and repeats are dropped, and the rest are joined with ", ": " Dev
    // A ", "Dev B", "Dev A" and "" give "Dev A, Dev B". An entry may be plain text or an object
    // with a name, and anything else is passed over. A key whose value is not a list does not end
    // the search, so the deeper list is still found.
    const Case cases[] = {
        {R"([["associations", {"version": 2, "data": {"rgDevelopers": [{"strName": " Dev A ", "strURL": "u"},
            {"strName": "Dev B"}, {"strName": "Dev A"}, {"strName": ""}], "rgPublishers": [{"strName": "Pub"}]}}]])",
         "Dev A, Dev B", "Pub"},
        {R"({"x": {"RGDEVELOPERS": ["Plain", 5, {"STRNAME": "Named"}, {"strURL": "no name"}]}})", "Plain, Named", ""},
        // The first object holding either list answers, even with one list only.
        {R"([{"rgPublishers": [{"strName": "First"}]}, {"rgDevelopers": [{"strName": "Later"}]}])", "", "First"},
        {R"({"rgDevelopers": "not a list", "deeper": {"rgDevelopers": [{"strName": "Deep"}]}})", "Deep", ""},
        {R"({"achievements": {}})", "", ""},
        {"{broken", "", ""},
    };
    const std::string file = joinNative(dir_.path(), "7.json");
    for (const auto& c : cases) {
        test::writeText(file, c.json);
        const SteamStudios studios = steamCachedStudios(file);
        EXPECT_EQ(studios.Developer, c.developer) << c.json;
        EXPECT_EQ(studios.Publisher, c.publisher) << c.json;
    }

    // The first account's cache that names them stays.
    cache("111", "librarycache", "10.json", R"({"rgDevelopers": [{"strName": "First Studio"}]})");
    // Account 111 has already answered for title 10 with a developer only. Its empty publisher is
    // not filled from here, because the two fields are taken together from one file and never
    // mixed across accounts.
    cache("222", "librarycache", "10.json", R"({"rgDevelopers": [{"strName": "Other"}], "rgPublishers": ["P"]})");
    cache("222", "librarycache", "20.json", R"({"rgPublishers": [{"strName": "Only Pub"}]})");
    SteamUserState state;
    readSteamUserState(root_, state);
    EXPECT_EQ(state.Owned["10"].Developer, "First Studio");
    EXPECT_EQ(state.Owned["10"].Publisher, "");
    EXPECT_EQ(state.Owned["20"].Developer, "");
    EXPECT_EQ(state.Owned["20"].Publisher, "Only Pub");
}

// Steam caches the portrait of every owned title; an owned title that was
// never opened in Steam has nothing else.
TEST_F(SteamRootFixture, OwnedTitlesTakeSteamsCachedPictures) {
    // This cache belongs to the Steam root and not to an account, unlike the folders under
    // userdata. Pictures are found in two layouts: a folder named after the id, or the id as a
    // prefix of the file name.
    const std::string cacheFolder = joinNative(root_, "appcache", "librarycache");
    test::writeText(joinNative(cacheFolder, "10", "library_600x900.jpg"), "jpg");
    test::writeText(joinNative(cacheFolder, "20_header.jpg"), "jpg");
    test::writeText(joinNative(cacheFolder, "20_logo.png"), "png");
    SteamUserState state;
    for (const char* id : {"10", "20", "30"}) state.Owned[id].AppID = id;
    // Has a banner already and no cached picture, so it must come out unchanged.
    state.Owned["40"] = {.AppID = "40", .BannerPath = "/kept.jpg"};
    // The first library has no cache folder. It must be passed over without ending the search,
    // since the pictures are in the second.
    addSteamCachedPictures({dir_.sub("library-without-cache"), root_}, state);
    EXPECT_EQ(state.Owned["10"].BannerPath, joinNative(cacheFolder, "10", "library_600x900.jpg"));
    EXPECT_EQ(state.Owned["10"].LogoPath, "");
    EXPECT_EQ(state.Owned["20"].BannerPath, joinNative(cacheFolder, "20_header.jpg"));
    EXPECT_EQ(state.Owned["20"].LogoPath, joinNative(cacheFolder, "20_logo.png"));
    // Joined so that one check covers both paths: 30 has no picture, and neither field may hold a
    // guessed path.
    EXPECT_EQ(state.Owned["30"].BannerPath + state.Owned["30"].LogoPath, "");
    EXPECT_EQ(state.Owned["40"].BannerPath, "/kept.jpg");
}

TEST_F(SteamRootFixture, LargeDamagedLocalConfigIsReadWithoutHanging) {
    // 50 MB of app blocks with braces and escaped quotes in values, cut off
    // before the end: no app blocks, and no hang.
    std::string text = R"("UserLocalConfigStore" { "apps" {)";
    std::size_t blocks = 0;
    // The shift binds tighter than the comparison, so the loop runs until the text reaches 50 *
    // 1,048,576 bytes. The note in each block holds a brace of each kind and an escaped quote,
    // which would upset the count if the quoting were lost even once.
    while (text.size() < 50u << 20)
        text += "\"" + std::to_string(++blocks) + R"(" { "LastPlayed" "1700000000" "note" "a } \" { b" })";
    test::writeText(joinNative(config("1"), "localconfig.vdf"), text);
    SteamUserState cut;
    readSteamUserState(root_, cut);
    EXPECT_TRUE(cut.Owned.empty());
    // The two braces close the apps block and the root. With them the same text gives every block,
    // which shows that the empty result above came from the cut and not from the size.
    test::writeText(joinNative(config("1"), "localconfig.vdf"), text + "} }");
    SteamUserState whole;
    readSteamUserState(root_, whole);
    EXPECT_EQ(whole.Owned.size(), blocks);
    EXPECT_EQ(whole.LastPlayed.size(), blocks);
}

TEST_F(SteamRootFixture, RealWorldFiles) {
    CORVANE_REAL_WORLD(localconfig, "steam_localconfig");
    // The other samples are looked up relative to the folder of this one.
    const std::string base = dirName(localconfig, platform::kNativePathStyle);
    const auto excerpt = platform::readFile(joinNative(base, "steam_localconfig", "localconfig_excerpt_apps_lastplayed_tidvn.vdf"));
    ASSERT_TRUE(excerpt);
    SteamUserState state;
    addSteamLocalConfig(*excerpt, state);
    EXPECT_GT(state.Owned.size(), 15u);
    EXPECT_EQ(state.Owned["730"].LastPlayed, 1723992522);
    EXPECT_EQ(state.Owned["7"].LastPlayed, 0) << "a block without LastPlayed still names an owned title";
    // Uses contains() because operator[] would add the very entry that must be absent.
    EXPECT_FALSE(state.LastPlayed.contains("steam:7"));
    // The play times of every app block: 58,726 minutes in all.
    std::int64_t played = 0;
    // Minutes were turned into seconds on reading, so the sum is compared with 58726 * 60 =
    // 3,523,560.
    for (const auto& [id, seconds] : state.PlayTime) played += seconds;
    EXPECT_EQ(played, 58726 * 60);
    EXPECT_EQ(state.PlayTime["steam:730"], 17155 * 60);

    const auto noApps = platform::readFile(joinNative(base, "steam_localconfig", "localconfig_no_apps_block_SteamDummy.vdf"));
    ASSERT_TRUE(noApps);
    SteamUserState empty;
    // A config without an apps block is valid input that simply names no titles.
    addSteamLocalConfig(*noApps, empty);
    EXPECT_TRUE(empty.Owned.empty());

    // Real cache files hold achievements and associations but no display
    // name or play time under the keys read; the associations name the studio.
    struct Cache {
        const char* file;
        std::string developer, publisher;
    };
    for (const Cache& c : {Cache{"424840_achievements_only_tidvn.json", "", ""},
                           Cache{"990080_associations_descriptions_tidvn.json", "Avalanche Software", "Warner Bros. Games"}}) {
        // The samples' own names are not app ids, so each is copied to a numeric name. Both use
        // the same one, which is why the copy has to overwrite.
        const std::string copy = joinNative(dir_.path(), "1.json");
        std::filesystem::copy_file(platform::fsPath(joinNative(base, "steam_librarycache", c.file)), platform::fsPath(copy),
                                   std::filesystem::copy_options::overwrite_existing);
        EXPECT_EQ(steamCachedTitle(copy), "") << c.file;
        EXPECT_EQ(steamCachedLastPlayed(copy), 0) << c.file;
        EXPECT_EQ(steamCachedStudios(copy).Developer, c.developer) << c.file;
        EXPECT_EQ(steamCachedStudios(copy).Publisher, c.publisher) << c.file;
    }
    // Laid out as Steam keeps it, the account's record of the title has them.
    cache("878394996", "librarycache", "990080.json",
          *platform::readFile(joinNative(base, "steam_librarycache", "990080_associations_descriptions_tidvn.json")));
    SteamUserState account;
    readSteamUserState(root_, account);
    // The id comes from the file name 990080.json. No localconfig.vdf was written for this
    // account, so the cache file alone is enough to make the title owned.
    EXPECT_EQ(account.Owned["990080"].Developer, "Avalanche Software");
    EXPECT_EQ(account.Owned["990080"].Publisher, "Warner Bros. Games");
}

}  // namespace
}  // namespace corvane
