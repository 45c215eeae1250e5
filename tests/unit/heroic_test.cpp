/*
 * Checks how installed games are found from the Heroic launcher's own files, from small text
 * parsers up to a whole discovery run. The parser tests are tables of input and expected value,
 * where zero stands for text that can't be read. The discovery tests build a temporary home, write
 * or copy list files into a Heroic root, create the install and prefix folders those lists name,
 * and then compare the games and Wine prefixes found. Creating the folders matters, because a
 * listed game whose folder is missing is not reported. The later tests damage one file at a time
 * to show how far the loss reaches.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "discovery/heroic.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "support/test_support.h"

namespace corvane {
namespace {

using platform::joinNative;

// A path inside a JSON string.
std::string jsonPath(std::string_view path) {
    std::string out;
    for (char c : path) {
        // Just the backslash and the quote are escaped, so C:\games becomes C:\\games. Control
        // characters would pass through as they are and make the JSON invalid.
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

// The search goes on after the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, since it would match at every position
// and the loop would not end.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Gives the conditional expression in EachStore a second operand of the vector type, where a bare
// {} is not allowed.
const std::vector<std::string> kNoPrefixes;

// A user's folders on a temporary home, with the anonymised install and
// prefix folders of the samples ("/games/...", "/prefixes/...") below it.
class Home {
public:
    std::string nativeRoot() const { return joinNative(folders_.config, "heroic"); }
    std::string flatpakRoot() const {
        return joinNative(folders_.home, ".var/app/com.heroicgameslauncher.hgl/config/heroic");
    }
    // Builds the path without creating the folder. A test that wants the game found has to make
    // the folder itself.
    std::string game(std::string_view name) const { return joinNative(dir_.path(), "games", name); }
    std::string prefix(std::string_view name) const { return joinNative(dir_.path(), "prefixes", name); }

    // The sample's text with its install and prefix paths moved under the
    // temporary folder.
    std::string rewritten(const std::string& file) const {
        std::string text = test::readText(file);
        // The opening quote is part of the search, so only JSON strings that begin with the sample
        // path are moved, not the same words further inside a string. The new path goes through
        // jsonPath because it lands inside a JSON string.
        replaceAll(text, "\"/games/", "\"" + jsonPath(joinNative(dir_.path(), "games")) + "/");
        replaceAll(text, "\"/prefixes/", "\"" + jsonPath(joinNative(dir_.path(), "prefixes")) + "/");
        return text;
    }

    // Every file of a sample folder, rewritten, into the folder.
    void copySample(const std::string& sample, const std::string& to) const {
        namespace fs = std::filesystem;
        const fs::path from = platform::fsPath(sample);
        for (const auto& entry : fs::recursive_directory_iterator(from)) {
            // Folders are not copied for themselves, so an empty folder in a sample does not
            // appear in the copy.
            if (!entry.is_regular_file()) continue;
            const std::string relative = platform::pathText(fs::relative(entry.path(), from));
            test::writeText(joinNative(to, relative), rewritten(platform::pathText(entry.path())));
        }
    }

    static void file(const std::string& path, std::string_view text) { test::writeText(path, text); }

    const platform::UserFolders& folders() const { return folders_; }

    // Keeps the order of the find, so comparing the result also checks which root and store came
    // first.
    static std::vector<std::string> ids(const LauncherFind& find) {
        std::vector<std::string> out;
        for (const auto& g : find.games) out.push_back(g.ID);
        return out;
    }

protected:
    // Must stay declared before folders_, whose initialiser uses it. Members are initialised in
    // the order of declaration.
    test::TempDir dir_;
    platform::UserFolders folders_{dir_.sub("home"), joinNative(dir_.path(), "home", ".config"),
                                   joinNative(dir_.path(), "home", ".local", "share")};
};

// Lets TEST_F bodies use the home's protected members directly. Home stays a class of its own so
// that EachStore can make a new one for each case.
class HeroicFixture : public ::testing::Test, public Home {};

TEST(HeroicText, Sizes) {
    struct Case {
        std::string_view text;
        std::int64_t bytes;
    };
    // Binary units count in 1024s and decimal ones in 1000s: 22.74 MiB is 22.74 * 1048576 =
    // 23844618.24, and the fraction is dropped. A number without a unit is bytes, and the case of
    // the unit doesn't matter. Negative sizes, unknown units and a missing number give 0, as do
    // values too large for the result: 9000000 TiB is about 9.9e18, above the 64-bit limit of
    // about 9.2e18.
    const Case cases[] = {
        {"22.74 MiB", 23844618}, {"1 MiB", 1048576},  {"512 B", 512},     {"0 B", 0},
        {"1.5 GiB", 1610612736}, {"2 kB", 2000},      {"3 GB", 3000000000}, {" 7 ", 7},
        {"123", 123},            {"1 mib", 1048576},  {"-1 MiB", 0},      {"MiB", 0},
        {"1 parsec", 0},         {"", 0},             {"9000000 TiB", 0}, {"1e400 B", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(heroicSizeBytes(c.text), c.bytes) << c.text;
}

TEST(HeroicText, IsoTimes) {
    struct Case {
        std::string_view text;
        std::int64_t seconds;
    };
    // The first four texts name the same second: the fraction is dropped, +02:00 takes two hours
    // off 14:34:56, and a time without a zone counts as UTC. Dates are checked against the
    // calendar, so February 29 passes in 2024 and fails in 2023. A date alone, a point without
    // digits, hour 24 and trailing words give 0, and so does a moment before 1970, which would
    // otherwise be -1.
    const Case cases[] = {
        {"2023-05-01T12:34:56.789Z", 1682944496},
        {"2023-05-01T12:34:56Z", 1682944496},
        {"2023-05-01T14:34:56+02:00", 1682944496},
        {"2023-05-01T12:34:56", 1682944496},
        {"2024-02-29T00:00:00Z", 1709164800},
        {"2023-02-29T00:00:00Z", 0},
        {"2023-13-01T00:00:00Z", 0},
        {"2023-05-01T24:00:00Z", 0},
        {"2023-05-01", 0},
        {"2023-05-01T12:34:56.Z", 0},
        {"2023-05-01T12:34:56 UTC", 0},
        {"1969-12-31T23:59:59Z", 0},
        {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(isoTimeSeconds(c.text), c.seconds) << c.text;
}

TEST(HeroicText, LaunchAddressEncodesTheId) {
    EXPECT_EQ(heroicLaunchAddress("Fortnite", "legendary"), "heroic://launch?appName=Fortnite&runner=legendary");
    EXPECT_EQ(heroicLaunchAddress("amzn1.adg.product.a-b_c~d", "nile"),
              "heroic://launch?appName=amzn1.adg.product.a-b_c~d&runner=nile");
    // An unescaped & or = in the id would split the query into other parameters. Text outside
    // ASCII is escaped byte by byte in UTF-8, so é becomes %C3%A9, and a space becomes %20 rather
    // than a plus sign.
    EXPECT_EQ(heroicLaunchAddress("a b&c=d/\xC3\xA9", "sideload"),
              "heroic://launch?appName=a%20b%26c%3Dd%2F%C3%A9&runner=sideload");
}

TEST(HeroicText, GogInfoPlayTask) {
    struct Case {
        std::string_view text;
        bool readable;
        std::string path;
    };
    // A primary FileTask wins over earlier ones, and without one the first FileTask with a usable
    // path is taken. A URLTask is passed over even when it is primary, and so is a task whose path
    // is not text. An object whose playTasks is missing or not an array is still readable and
    // gives an empty path, while a top-level array or cut-off JSON gives no info at all.
    // Backslashes in the path stay as written.
    const Case cases[] = {
        {R"({"name": "G", "playTasks": [
            {"type": "FileTask", "path": "Other.exe"},
            {"type": "URLTask", "isPrimary": true, "link": "https://x"},
            {"type": "FileTask", "isPrimary": true, "path": "bin\\Game.exe"}]})",
         true, "bin\\Game.exe"},
        {R"({"playTasks": [{"type": "URLTask", "link": "x"}, {"type": "FileTask", "path": "First.exe"},
            {"type": "FileTask", "path": "Second.exe"}]})",
         true, "First.exe"},
        {R"({"playTasks": [{"type": "FileTask", "isPrimary": "yes", "path": 5}, {"type": "FileTask", "path": "A.exe"}]})",
         true, "A.exe"},
        {R"({"playTasks": {"type": "FileTask", "path": "A.exe"}})", true, ""},
        {R"({"name": "G"})", true, ""},
        {R"([{"type": "FileTask", "path": "A.exe"}])", false, ""},
        {R"({"playTasks": [{"type": "FileTask", "path": "A.exe"})", false, ""},
    };
    for (const auto& c : cases) {
        const auto info = readGogGameInfo(c.text);
        ASSERT_EQ(info.has_value(), c.readable) << c.text;
        if (info) {
            EXPECT_EQ(info->PlayTaskPath, c.path) << c.text;
        }
    }
    EXPECT_EQ(readGogGameInfo(R"({"name": " Game "})")->Name, "Game");
}

TEST_F(HeroicFixture, RootsNativeThenFlatpakWhenPresent) {
    EXPECT_TRUE(heroicConfigRoots(folders_).empty());
    // The Flatpak folder is made first, so the native root leading the second list shows a fixed
    // order and not the order of creation.
    platform::makeDirs(flatpakRoot());
    EXPECT_EQ(heroicConfigRoots(folders_), std::vector<std::string>{flatpakRoot()});
    platform::makeDirs(nativeRoot());
    EXPECT_EQ(heroicConfigRoots(folders_), (std::vector<std::string>{nativeRoot(), flatpakRoot()}));
    // Relative user folders give no root, so the result can't depend on the working directory.
    EXPECT_TRUE(heroicConfigRoots({"relative", "relative", ""}).empty());
}

// Each store's real files, laid out in a root as Heroic keeps them.
TEST(HeroicRealFiles, EachStore) {
    CORVANE_REAL_WORLD(samples, "heroic");
    struct Case {
        std::string sample;
        std::string id, source, runner, executable;
        std::int64_t size;
        bool prefix;
    };
    // GOG and Amazon expect no executable because the test puts none in their folders. The GOG
    // size is the sample's 22.74 MiB converted to bytes, and a sideloaded game has no known size.
    const Case cases[] = {
        {"heroic-legendary", "epic:app-1", "Epic Games", "legendary", "game-1.exe", 123, false},
        {"heroic-gog-with-store-cache", "gog:app-1", "GOG", "gog", "", 23844618, true},
        {"heroic-gog-without-store-cache", "gog:app-1", "GOG", "gog", "", 23844618, true},
        {"heroic-nile", "amazon:app-1", "Amazon", "nile", "", 1048576, true},
        {"heroic-sideload", "heroic:app-1", "Heroic", "sideload", "game.exe", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sample);
        // A new home for each case keeps one store's lists from adding games to the next.
        const Home home;
        home.copySample(joinNative(samples, c.sample), home.nativeRoot());
        // The legendary list lives in a sample folder of its own, so it is put where Heroic's root
        // would hold it.
        if (c.runner == "legendary")
            home.file(joinNative(home.nativeRoot(), "legendaryConfig", "legendary", "installed.json"),
                      home.rewritten(joinNative(samples, "legendary", "installed.json")));
        const std::string folder = home.game("game-1");
        // Has to run before makeDirs below: the lists are already in place, so the missing folder
        // is the one reason for the empty result.
        EXPECT_TRUE(discoverHeroic(home.folders(), nullptr).games.empty()) << "the install folder does not exist yet";

        platform::makeDirs(folder);
        platform::makeDirs(home.prefix("game-1"));
        // A stub is enough here, as the expected executable is just the listed path inside the
        // install folder.
        if (!c.executable.empty()) home.file(joinNative(folder, c.executable), "MZ");
        std::vector<std::string> messages;
        const LauncherFind find =
            discoverHeroic(home.folders(), [&](const std::string& m) { messages.push_back(m); });
        // One message for each root that is read, and only the native root exists here.
        EXPECT_EQ(messages, std::vector<std::string>{"Reading Heroic's game lists in " + home.nativeRoot()});
        // Stops the test on a wrong count, as the next line indexes the first game.
        ASSERT_EQ(find.games.size(), 1u);
        const Game& g = find.games[0];
        EXPECT_EQ(g.ID, c.id);
        EXPECT_EQ(g.Name, "game-1");
        EXPECT_EQ(g.Source, c.source);
        EXPECT_EQ(g.Kind, GameKind::Game);
        EXPECT_EQ(g.InstallLocation, folder);
        EXPECT_EQ(g.Executable, c.executable.empty() ? "" : joinNative(folder, c.executable));
        EXPECT_EQ(g.LaunchTarget, "heroic://launch?appName=app-1&runner=" + c.runner);
        EXPECT_EQ(g.LaunchArgs, "");
        EXPECT_EQ(g.SizeBytes, c.size);
        // A sideloaded game belongs to no store and so has no store id, though its launch address
        // still carries the app name.
        EXPECT_EQ(g.StoreAppID, c.runner == "sideload" ? "" : "app-1");
        EXPECT_EQ(g.LastPlayed, 0);
        EXPECT_EQ(find.winePrefixes, c.prefix ? std::vector<std::string>{home.prefix("game-1")} : kNoPrefixes);
    }
}

TEST_F(HeroicFixture, GogExecutableAndTitleFromTheGameInfo) {
    CORVANE_REAL_WORLD(samples, "heroic");
    copySample(joinNative(samples, "heroic-gog-with-store-cache"), nativeRoot());
    const std::string folder = game("game-1");
    // Both programs exist, so the primary mark in the info file decides between them and not the
    // order of the tasks or a missing file.
    file(joinNative(folder, "bin", "Game.exe"), "MZ");
    file(joinNative(folder, "Launcher.exe"), "MZ");
    file(joinNative(folder, "goggame-app-1.info"),
         R"({"name": "Game One", "playTasks": [{"type": "FileTask", "path": "Launcher.exe"},
             {"type": "FileTask", "isPrimary": true, "path": "bin\\Game.exe"}]})");
    auto find = discoverHeroic(folders_, nullptr);
    ASSERT_EQ(find.games.size(), 1u);
    // The info file writes the path with a backslash, and the result must use the platform's own
    // separator.
    EXPECT_EQ(find.games[0].Executable, joinNative(folder, "bin", "Game.exe"));
    EXPECT_EQ(find.games[0].Name, "game-1") << "the library's title comes first";

    // Without a library the info file names the game; a play task whose file
    // is missing leaves the choice to the scan.
    std::filesystem::remove(platform::fsPath(joinNative(nativeRoot(), "store_cache", "gog_library.json")));
    std::filesystem::remove(platform::fsPath(joinNative(folder, "bin", "Game.exe")));
    find = discoverHeroic(folders_, nullptr);
    ASSERT_EQ(find.games.size(), 1u);
    EXPECT_EQ(find.games[0].Name, "Game One");
    // Launcher.exe still exists and is also a FileTask, but the missing primary file does not make
    // discovery fall back to it.
    EXPECT_EQ(find.games[0].Executable, "");

    // Nor info nor library: the folder's name.
    std::filesystem::remove(platform::fsPath(joinNative(folder, "goggame-app-1.info")));
    find = discoverHeroic(folders_, nullptr);
    ASSERT_EQ(find.games.size(), 1u);
    EXPECT_EQ(find.games[0].Name, "game-1");
}

TEST_F(HeroicFixture, DlcIsLeftOut) {
    const std::string root = nativeRoot();
    // Both folders exist, so an entry that is left out is left out for its DLC mark and not for a
    // missing folder.
    for (const char* name : {"base", "dlc"}) platform::makeDirs(game(name));
    const std::string base = jsonPath(game("base")), dlc = jsonPath(game("dlc"));
    file(joinNative(root, "legendaryConfig", "legendary", "installed.json"),
         R"({"base": {"app_name": "base", "title": "Base", "install_path": ")" + base + R"(", "is_dlc": false},
             "extra": {"app_name": "extra", "title": "Extra", "install_path": ")" + dlc + R"(", "is_dlc": true}})");
    file(joinNative(root, "gog_store", "installed.json"),
         R"({"installed": [{"appName": "1", "install_path": ")" + base + R"("},
             {"appName": "2", "install_path": ")" + dlc + R"(", "is_dlc": true},
             {"appName": "3", "install_path": ")" + dlc + R"("}]})");
    file(joinNative(root, "store_cache", "gog_library.json"),
         R"({"games": [{"app_name": "1", "title": "Base"}, {"app_name": "2", "title": "Two"},
             {"app_name": "3", "title": "Three", "install": {"is_dlc": true}}]})");
    file(joinNative(root, "sideload_apps", "library.json"),
         R"({"games": [{"app_name": "s", "title": "S", "folder_name": ")" + base + R"(", "install": {"is_dlc": true}}]})");
    // The mark counts wherever it stands: in the installed list ("extra" and "2"), in the GOG
    // library's install object ("3") or in the sideload library ("s"). The two base games share
    // one folder and both stay, because they come from different stores.
    EXPECT_EQ(ids(discoverHeroic(folders_, nullptr)), (std::vector<std::string>{"epic:base", "gog:1"}));
}

// One store's game in the native and the Flatpak root, and legendary's older
// file that both roots could lead to, stand once; the native root comes first.
TEST_F(HeroicFixture, DoubledRootsAndTheOlderLegendaryFile) {
    CORVANE_REAL_WORLD(samples, "heroic");
    copySample(joinNative(samples, "heroic-sideload"), nativeRoot());
    copySample(joinNative(samples, "heroic-sideload"), flatpakRoot());
    file(joinNative(folders_.config, "legendary", "installed.json"),
         rewritten(joinNative(samples, "legendary", "installed.json")));
    file(joinNative(flatpakRoot(), "legendaryConfig", "legendary", "installed.json"),
         rewritten(joinNative(samples, "legendary", "installed.json")));
    // A game only the Flatpak knows, with its own prefix.
    const std::string only = game("only");
    // The prefix is created as well as the game folder, because a prefix that doesn't exist is not
    // reported.
    platform::makeDirs(only);
    platform::makeDirs(prefix("only"));
    file(joinNative(flatpakRoot(), "gog_store", "installed.json"),
         R"({"installed": [{"appName": "9", "install_path": ")" + jsonPath(only) + R"("}]})");
    file(joinNative(flatpakRoot(), "GamesConfig", "9.json"),
         R"({"9": {"winePrefix": ")" + jsonPath(prefix("only")) + R"("}})");
    platform::makeDirs(game("game-1"));
    platform::makeDirs(prefix("game-1"));

    std::vector<std::string> messages;
    const auto find = discoverHeroic(folders_, [&](const std::string& m) { messages.push_back(m); });
    // Two roots give two messages, so reading legendary's older file outside them is not announced
    // as a root.
    EXPECT_EQ(messages.size(), 2u);
    // The GOG game comes after the sideloaded one because the native root is finished before the
    // Flatpak root adds what is new.
    EXPECT_EQ(ids(find), (std::vector<std::string>{"epic:app-1", "heroic:app-1", "gog:9"}));
    // Both copies of the sideload sample name the same prefix, which is listed once.
    EXPECT_EQ(find.winePrefixes, (std::vector<std::string>{prefix("game-1"), prefix("only")}));
}

TEST_F(HeroicFixture, AmazonPrefersNilesListAndItsFuelFile) {
    CORVANE_REAL_WORLD(samples, "heroic");
    copySample(joinNative(samples, "heroic-nile"), nativeRoot());
    const std::string folder = game("moved");
    file(joinNative(folder, "bin", "Game.exe"), "MZ");
    // The comment line inside the JSON is deliberate: the reader of this file has to accept
    // comments. After both levels of escaping the command is bin\Game.exe.
    file(joinNative(folder, "fuel.json"), "{\n  // written by hand\n  \"Main\": {\"Command\": \"bin\\\\Game.exe\"}\n}");
    file(joinNative(nativeRoot(), "nile_config", "nile", "installed.json"),
         R"([{"id": "app-1", "path": ")" + jsonPath(folder) + R"(", "size": 5, "version": "1"}])");
    // The folder and the size of 5 come from nile's installed list and the title from the library
    // cache, so the two are joined by the id app-1. The folder game-1 is not created here.
    const auto find = discoverHeroic(folders_, nullptr);
    ASSERT_EQ(find.games.size(), 1u);
    EXPECT_EQ(find.games[0].Name, "game-1");
    EXPECT_EQ(find.games[0].InstallLocation, folder);
    EXPECT_EQ(find.games[0].Executable, joinNative(folder, "bin", "Game.exe"));
    EXPECT_EQ(find.games[0].SizeBytes, 5);
}

TEST_F(HeroicFixture, LastPlayedAndWinePrefixes) {
    const std::string root = nativeRoot();
    std::string installed = "{";
    for (const char* id : {"a", "b", "c", "d", "e"}) {
        platform::makeDirs(game(id));
        // The first id gets no comma before it, which keeps the joined object valid JSON.
        installed += std::string(id[0] == 'a' ? "" : ",") + "\"" + id + R"(": {"title": "T", "install_path": ")" +
                     jsonPath(game(id)) + "\"}";
    }
    file(joinNative(root, "legendaryConfig", "legendary", "installed.json"), installed + "}");
    // Three shapes of entry: a has the expected object with a text time, b has a number for the
    // time, and c is a bare string instead of an object.
    file(joinNative(root, "store", "timestamp.json"),
         R"({"a": {"firstPlayed": "2023-01-01T00:00:00.000Z", "lastPlayed": "2023-05-01T12:34:56.789Z", "totalPlayed": 12},
             "b": {"lastPlayed": 1682944496}, "c": "2023-05-01T12:34:56Z"})");
    const std::string wine = prefix("wine"), proton = prefix("proton");
    platform::makeDirs(wine);
    // Proton keeps the actual prefix in a pfx folder below the configured one, so that inner
    // folder is the one expected in the result.
    platform::makeDirs(joinNative(proton, "pfx"));
    file(joinNative(root, "GamesConfig", "a.json"), R"({"a": {"winePrefix": ")" + jsonPath(wine) + R"("}})");
    file(joinNative(root, "GamesConfig", "b.json"),
         R"({"b": {"winePrefix": ")" + jsonPath(proton) + R"(", "wineVersion": {"type": "proton"}}})");
    file(joinNative(root, "GamesConfig", "c.json"), R"({"c": {"winePrefix": ")" + jsonPath(wine) + R"("}})");
    file(joinNative(root, "GamesConfig", "d.json"), R"({"d": {"winePrefix": "relative/prefix"}})");
    file(joinNative(root, "GamesConfig", "e.json"), R"({"e": {"winePrefix": ")" + jsonPath(prefix("gone")) + R"("}})");

    const auto find = discoverHeroic(folders_, nullptr);
    // The checks below go by index and rely on the games coming out in the order a to e.
    ASSERT_EQ(find.games.size(), 5u);
    EXPECT_EQ(find.games[0].LastPlayed, 1682944496);
    EXPECT_EQ(find.games[1].LastPlayed, 0) << "a number is not Heroic's form";
    EXPECT_EQ(find.games[2].LastPlayed, 0);
    // totalPlayed is minutes.
    EXPECT_EQ(find.games[0].StorePlayTime, 720);
    EXPECT_EQ(find.games[1].StorePlayTime, 0);
    // Five settings leave two prefixes: a and c name the same folder, which stands once, d is
    // relative, and the folder of e does not exist.
    EXPECT_EQ(find.winePrefixes, (std::vector<std::string>{wine, joinNative(proton, "pfx")}));
}

// Damaged and missing lists give nothing from that list, never a throw.
TEST_F(HeroicFixture, DamagedListsGiveNothing) {
    CORVANE_REAL_WORLD(samples, "heroic");
    // The lists below point at this existing folder, so an empty result comes from the damage and
    // not from a missing install.
    platform::makeDirs(game("game-1"));
    const std::string legendary = rewritten(joinNative(samples, "legendary", "installed.json"));
    const std::string gog = rewritten(joinNative(samples, "heroic-gog-with-store-cache", "gog_store", "installed.json"));
    const std::string sideload = rewritten(joinNative(samples, "heroic-sideload", "sideload_apps", "library.json"));
    const std::string nile = rewritten(joinNative(samples, "heroic-nile", "store_cache", "nile_library.json"));
    const std::string path = jsonPath(game("game-1"));
    struct Case {
        std::string file, text;
    };
    // Some texts are cut short and don't parse. Others are valid JSON of the wrong shape, such as
    // an array around the whole list, an object where the array of installs belongs, or a title
    // that is an array. The last one follows a byte order mark with bytes that are not UTF-8.
    const Case cases[] = {
        {"legendaryConfig/legendary/installed.json", legendary.substr(0, legendary.size() / 2)},
        {"legendaryConfig/legendary/installed.json", "[" + legendary + "]"},
        {"legendaryConfig/legendary/installed.json", R"({"app-1": {"title": "T", "install_path": 5}})"},
        {"legendaryConfig/legendary/installed.json", R"({"app-1": "x", "app-2": [1], "app-3": null})"},
        {"legendaryConfig/legendary/installed.json", R"({"app-1": {"title": ["T"], "install_path": ")" + path + "\"}}"},
        {"legendaryConfig/legendary/installed.json", ""},
        {"gog_store/installed.json", gog.substr(0, gog.size() - 3)},
        {"gog_store/installed.json", R"({"installed": {"appName": "1", "install_path": ")" + path + "\"}}"},
        {"gog_store/installed.json", R"({"installed": [{"appName": 1, "install_path": ")" + path + "\"}]})"},
        {"gog_store/installed.json", R"({"installed": ["x", 5, null, [[]]]})"},
        {"store_cache/nile_library.json", nile.substr(0, nile.size() - 4)},
        {"store_cache/nile_library.json", R"({"library": [{"app_name": "a", "title": "T", "install": []}]})"},
        {"nile_config/nile/installed.json", R"([{"id": "a", "path": {"p": 1}}])"},
        {"sideload_apps/library.json", sideload.substr(0, sideload.size() - 10)},
        {"sideload_apps/library.json", R"({"games": [{"app_name": "s", "title": "S", "folder_name": 7}]})"},
        {"sideload_apps/library.json", "\xEF\xBB\xBF\xFF\xFE{"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + ": " + c.text.substr(0, 80));
        // Each case has its own configuration folder, so a list from an earlier case can't add a
        // game. The install paths still lead to the fixture's folder.
        test::TempDir fresh;
        const platform::UserFolders folders{fresh.sub("home"), joinNative(fresh.path(), "home", ".config"), ""};
        file(joinNative(folders.config, "heroic", c.file), c.text);
        EXPECT_TRUE(discoverHeroic(folders, nullptr).games.empty());
    }
    // No files at all, and a root that is a file.
    EXPECT_TRUE(discoverHeroic(folders_, nullptr).games.empty());
    // Works because this test writes its lists into the fresh homes, so nothing has yet made a
    // folder at this path.
    file(nativeRoot(), "not a folder");
    EXPECT_TRUE(discoverHeroic(folders_, nullptr).games.empty());
}

// A damaged side file (play times, per-game settings, title cache) costs only
// what it would have added.
TEST_F(HeroicFixture, DamagedSideFilesCostOnlyTheirPart) {
    CORVANE_REAL_WORLD(samples, "heroic");
    platform::makeDirs(game("game-1"));
    // The prefix exists, so a damaged settings file is what keeps it out of the result.
    platform::makeDirs(prefix("game-1"));
    // The settings come from the nile sample but fit the legendary game below, since both samples
    // use the id app-1.
    const std::string config = rewritten(joinNative(samples, "heroic-nile", "GamesConfig", "app-1.json"));
    const std::string library = rewritten(joinNative(samples, "heroic-legendary", "store_cache", "legendary_library.json"));
    struct Case {
        std::string file, text;
    };
    // Each text damages one side file: play times of the wrong type or cut off, settings that are
    // cut or not an object, and a title cache cut after 20 characters.
    const Case cases[] = {
        {"store/timestamp.json", R"({"app-1": {"lastPlayed": [1]}})"},
        {"store/timestamp.json", R"({"app-1": {"lastPlayed": "2023-05-01T12:3)"},
        {"store/timestamp.json", R"(["app-1"])"},
        {"GamesConfig/app-1.json", config.substr(0, config.size() - 30)},
        {"GamesConfig/app-1.json", R"({"app-1": "wine"})"},
        {"GamesConfig/app-1.json", R"({"app-1": {"winePrefix": 5, "wineVersion": "proton"}})"},
        {"store_cache/legendary_library.json", library.substr(0, 20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + ": " + c.text.substr(0, 80));
        test::TempDir fresh;
        const platform::UserFolders folders{fresh.sub("home"), joinNative(fresh.path(), "home", ".config"), ""};
        const std::string root = joinNative(folders.config, "heroic");
        // The installed list itself is intact in each case, so the game must be found whatever the
        // side file holds.
        file(joinNative(root, "legendaryConfig", "legendary", "installed.json"),
             rewritten(joinNative(samples, "legendary", "installed.json")));
        file(joinNative(root, c.file), c.text);
        const auto find = discoverHeroic(folders, nullptr);
        // Stops this case before games[0] is read if the damage has cost the game itself.
        ASSERT_EQ(find.games.size(), 1u);
        EXPECT_EQ(find.games[0].Name, "game-1");
        EXPECT_EQ(find.games[0].LastPlayed, 0);
        EXPECT_TRUE(find.winePrefixes.empty());
    }
}

}  // namespace
}  // namespace corvane
