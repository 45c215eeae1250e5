/*
 * Checks how Steam's text files are read and how games are found from them. The SteamText tests
 * cover the parsers, on strings and on files, SteamRoots the search for library folders, and
 * SteamGames the step from a manifest and its game folder to a candidate. Helpers write library
 * lists and manifests into a temporary folder, so the paths in the results can be compared
 * exactly. Some tests use real files as well, behind a macro, and run where those are present.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "discovery/steam.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "support/test_support.h"

namespace corvane {
namespace {

using platform::joinNative;
using Pairs = std::map<std::string, std::string>;

// Tests of Linux folder layouts skip themselves by this.
const bool kWindows = platform::kNativePathStyle == PathStyle::Windows;

// A path as Steam writes it into its files: backslashes doubled.
std::string vdfPath(std::string_view path) {
    // C:\Lib becomes C:\\Lib; steamLibraryPaths turns the pairs back into single backslashes.
    std::string out;
    for (char c : path) {
        out += c;
        if (c == '\\') out += c;
    }
    return out;
}

// Writes the newer form of the list, one numbered block per library with its path inside. The
// numbers are positions in paths, from 0, so the order given is the order in the file.
std::string libraryList(const std::vector<std::string>& paths) {
    std::string text = "\"libraryfolders\"\n{\n";
    for (std::size_t i = 0; i < paths.size(); ++i)
        text += "\t\"" + std::to_string(i) + "\"\n\t{\n\t\t\"path\"\t\t\"" + vdfPath(paths[i]) +
                "\"\n\t\t\"apps\"\n\t\t{\n\t\t}\n\t}\n";
    return text + "}\n";
}

// parseVDFText works line by line and takes no notice of nesting: a line counts when it begins,
// after tabs, with a quoted key followed by blank space and a quoted value. A block name by itself
// therefore gives no pair, and neither does a line that opens with a brace before its key.
TEST(SteamText, PairsPerLine) {
    struct Case {
        std::string name, text;
        Pairs pairs;
    };
    // Flattening lets a later key replace an earlier one of the same lower-case spelling: Name and
    // then the name inside UserConfig leave TF2 Beta. Values are not unescaped and end at the
    // first quote, which is why the escaped quote leaves a backslash at the end. An empty value is
    // stored, while an empty key drops the pair.
    const Case cases[] = {
        {"nested blocks are flattened, the last line wins",
         "\"AppState\"\n{\n\t\"appid\"\t\t\"440\"\n\t\"Name\"\t\t\"Team Fortress 2\"\n\t\"UserConfig\"\n\t{\n"
         "\t\t\"name\"\t\t\"TF2 Beta\"\n\t}\n}\n",
         {{"appid", "440"}, {"name", "TF2 Beta"}}},
        {"keys lower-cased, values as written", "\"SizeOnDisk\" \"12\"\n\"InstallDir\" \"Half-Life 2\"",
         {{"sizeondisk", "12"}, {"installdir", "Half-Life 2"}}},
        {"carriage returns before the line feed", "\"a\"\t\"1\"\r\n\"b\"\t\"2\"\r\n", {{"a", "1"}, {"b", "2"}}},
        {"an escaped quote ends the value after its backslash", "\"name\" \"Say \\\"Hi\\\"\"\n",
         {{"name", "Say \\"}}},
        {"empty values count, empty keys do not", "\"label\" \"\"\n\"\" \"x\"\n", {{"label", ""}}},
        {"only the first pair of a line", "\"a\" \"1\" \"b\" \"2\"\n", {{"a", "1"}}},
        {"blank needed between key and value", "\"a\"\"1\"\n", {}},
        {"unbalanced braces and junk lines are passed over", "{{{\n}\n\"a\" \"1\"\n{ \"b\" \"2\"\nname value\n",
         {{"a", "1"}}},
        {"bytes of any value are kept", std::string("\"k\" \"\xff\x00\x01z\"\n\"\xc3\x84\" \"v\"", 21),
         {{"k", std::string("\xff\x00\x01z", 4)}, {"\xc3\x84", "v"}}},
        {"no final line feed", "\"a\" \"1\"", {{"a", "1"}}},
        {"nothing", "", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parseVDFText(c.text), c.pairs) << c.name;
}

TEST(SteamText, OverlongLineEndsTheReading) {
    // These two lines stand before and after the long one; which of them come through tells where
    // the reading ended.
    const std::string before = "\"a\" \"1\"\n";
    const std::string after = "\"b\" \"2\"\n";
    // 65,536 bytes is the longest line read; one more byte stops the reading.
    const std::string longest = "\"c\" \"" + std::string(65536 - 6, 'x') + "\"";
    // Six bytes are not x: the c with its two quotes, the blank, and the two quotes of the value.
    ASSERT_EQ(longest.size(), 65536u);
    const Pairs all = parseVDFText(before + longest + "\n" + after);
    EXPECT_EQ(all.size(), 3u);
    EXPECT_EQ(all.at("c").size(), 65536u - 6);
    // At 65,537 bytes the long line is dropped and so is the good line after it, while what was
    // read before stays.
    EXPECT_EQ(parseVDFText(before + longest + "y\n" + after), (Pairs{{"a", "1"}}));
    // The carriage return counts towards the line.
    EXPECT_EQ(parseVDFText(before + longest + "\r\n" + after), (Pairs{{"a", "1"}}));

    test::TempDir dir;
    const std::string file = joinNative(dir.path(), "appmanifest_1.acf");
    // Read in pieces far shorter than the line.
    test::writeText(file, before + longest + "\n" + after.substr(0, after.size() - 1));
    // The file lacks its final line feed and still gives the third pair. With the comparison
    // inside EXPECT_TRUE, a failure does not print the value of 65,530 bytes.
    EXPECT_TRUE(parseVDFSimple(file) == all);
    test::writeText(file, before + longest + "yy\n" + after);
    EXPECT_EQ(parseVDFSimple(file), (Pairs{{"a", "1"}}));
    // What cannot be read gives no pairs, so from the result alone a caller cannot tell a missing
    // file from an empty one.
    EXPECT_TRUE(parseVDFSimple(joinNative(dir.path(), "missing.acf")).empty());
    EXPECT_TRUE(parseVDFSimple(dir.path()).empty());  // a folder
}

TEST(SteamText, LibraryPaths) {
    // Unlike parseVDFText, this reader follows blocks opened and closed within one line. It takes
    // the key path in upper or lower case, takes both values when a block has two, halves doubled
    // backslashes and passes over an empty value. Block 2 thus gives \\server\share and then
    // E:\Lib.
    const std::string text =
        "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"C:\\\\Program Files (x86)\\\\Steam\"\n\t}\n"
        "\t\"1\" { \"PATH\" \"/home/u/.local/share/Steam\" }\n"
        "\t\"2\" { \"path\" \"\\\\\\\\server\\\\share\" \"path\" \"E:\\\\Lib\" }\n"
        "\t\"3\" { \"path\" \"\" }\n"
        "\t\"4\"\t\t\"D:\\\\OldFlatFormat\"\n}\n";
    // The numbered value directly in the top block is the form Steam wrote
    // before 2021; it comes after the "path" values.
    EXPECT_EQ(steamLibraryPaths(text),
              (std::vector<std::string>{"C:\\Program Files (x86)\\Steam", "/home/u/.local/share/Steam",
                                        "\\\\server\\share", "E:\\Lib", "D:\\OldFlatFormat"}));
}

TEST(SteamText, LibraryFoldersKeepOnlyAbsoluteFoldersWithSteamApps) {
    test::TempDir dir;
    const std::string withFolder = dir.sub("LibA");
    const std::string withFile = dir.sub("LibB");
    const std::string vanished = joinNative(dir.path(), "Gone");
    platform::makeDirs(joinNative(withFolder, "steamapps"));
    // Here steamapps is a plain file and the library still counts: what matters is that the name
    // exists, not that it is a folder.
    test::writeText(joinNative(withFile, "steamapps"), "");
    platform::makeDirs(dir.sub("Empty"));
    const std::string list = joinNative(dir.path(), "libraryfolders.vdf");
    // Three of the five paths must go: one that is not there, one without steamapps, and the
    // relative LibA, whose meaning would depend on the current folder.
    test::writeText(list, libraryList({withFolder, vanished, joinNative(dir.path(), "Empty"), withFile, "LibA"}));
    EXPECT_EQ(parseSteamLibraryFolders(list), (std::vector<std::string>{withFolder, withFile}));
    EXPECT_TRUE(parseSteamLibraryFolders(joinNative(dir.path(), "missing.vdf")).empty());
}

// A drive with a Steam installation that lists two more libraries, one of
// which lists a library of its own, and one that has vanished.
struct SteamDrive {
    // dir must come first, and drive before steam and library: members are initialised in the
    // order they are declared, and the later paths are built from these.
    test::TempDir dir;
    std::string drive = dir.sub("drive");
    std::string steam = joinNative(drive, "Program Files (x86)", "Steam");
    std::string library = joinNative(drive, "SteamLibrary");
    std::string other = joinNative(dir.path(), "elsewhere", "Lib");
    std::string nested = joinNative(dir.path(), "nested");
    std::string installed = joinNative(dir.path(), "home", "Steam");

    SteamDrive() {
        // The steamapps folder is what makes a path count as a library, so all five could be
        // accepted; which of them are depends on how they are reached.
        for (const auto& root : {steam, library, other, nested, installed})
            platform::makeDirs(joinNative(root, "steamapps"));
        // The list names its own folder too, which must not give a second root.
        test::writeText(joinNative(steam, "steamapps", "libraryfolders.vdf"),
                        libraryList({steam, other, joinNative(dir.path(), "vanished")}));
        // nested can be reached just through the list of another library, so it shows whether
        // lists are followed for more than one step.
        test::writeText(joinNative(other, "steamapps", "libraryfolders.vdf"), libraryList({nested}));
    }
};

TEST(SteamRoots, InstallFoldersDriveFoldersAndListedLibraries) {
    SteamDrive f;
    // The order is installation folders, then the usual folders of the drive, then listed
    // libraries. nowhere does not exist and relative is no absolute path, so both go. nested is
    // absent because the list kept in other is not followed.
    EXPECT_EQ(steamRoots({f.installed, joinNative(f.dir.path(), "nowhere"), "relative"}, {f.drive}),
              (std::vector<std::string>{f.installed, f.steam, f.library, f.other}));
    EXPECT_TRUE(steamRoots({}, {joinNative(f.dir.path(), "no-drive")}).empty());
}

TEST(SteamRoots, OneFolderReachedTwiceCountsOnce) {
    if (kWindows) GTEST_SKIP() << "the home folder's Steam links are a Linux layout";
    SteamDrive f;
    // Steam for Linux: ~/.steam/steam links to ~/.local/share/Steam, which its
    // own library list names again.
    const std::string home = f.dir.sub("user");
    const std::string real = joinNative(home, ".local", "share", "Steam");
    platform::makeDirs(joinNative(real, "steamapps"));
    platform::makeDirs(joinNative(home, ".steam"));
    std::filesystem::create_directory_symlink(platform::fsPath(real), platform::fsPath(joinNative(home, ".steam", "steam")));
    test::writeText(joinNative(real, "steamapps", "libraryfolders.vdf"), libraryList({real, f.library}));

    // HOME belongs to the whole process, so the old value goes back straight after the call and
    // before the check.
    const std::string savedHome = platform::getEnv("HOME");
    platform::setEnv("HOME", home);
    const auto roots = steamRoots({f.drive});
    platform::setEnv("HOME", savedHome);
    // The home installation appears once, under the spelling of the link. f.library is both found
    // on the drive and listed by that installation, and counts once as well. f.installed is
    // missing because this call is given the drive alone.
    EXPECT_EQ(roots, (std::vector<std::string>{joinNative(home, ".steam", "steam"), f.steam, f.library, f.other}));
}

// An empty appID or size leaves its line out, while name and installDir are written even when
// empty, so a test can have a missing id as well as a blank name.
std::string manifest(std::string_view appID, std::string_view name, std::string_view installDir,
                     std::string_view size = "") {
    std::string text = "\"AppState\"\n{\n";
    if (!appID.empty()) text += "\t\"appid\"\t\t\"" + std::string(appID) + "\"\n";
    text += "\t\"name\"\t\t\"" + std::string(name) + "\"\n";
    text += "\t\"installdir\"\t\t\"" + std::string(installDir) + "\"\n";
    if (!size.empty()) text += "\t\"SizeOnDisk\"\t\t\"" + std::string(size) + "\"\n";
    return text + "}\n";
}

// The manifests are sorted by what a candidate can do without: an id or a size may be missing or
// unusable, but a name, an existing folder and an app that belongs in the library are required.
TEST(SteamGames, OneCandidatePerManifestWhoseFolderExists) {
    test::TempDir dir;
    const std::string root = dir.sub("Steam");
    const std::string apps = joinNative(root, "steamapps");
    const std::string cache = joinNative(root, "appcache", "librarycache");
    auto write = [&](std::string_view file, const std::string& text) { test::writeText(joinNative(apps, file), text); };
    // Games lie under steamapps/common in the folder that installdir names. The program inside
    // gives the candidate an Executable to find.
    auto folder = [&](const std::string& name) {
        test::writeText(joinNative(apps, "common", name, name + ".exe"), "MZ");
        return joinNative(apps, "common", name);
    };
    write("appmanifest_620.acf", manifest("620", "Portal 2", "Portal 2", "12345"));
    const std::string portal = folder("Portal 2");
    // The publisher comes from the chosen executable's version resource.
    std::filesystem::copy_file(platform::fsPath(test::peFixturePath("versioned.exe")),
                               platform::fsPath(joinNative(portal, "Portal 2.exe")),
                               std::filesystem::copy_options::overwrite_existing);
    // One picture lies straight in the cache and the other in a folder named by the app id, so
    // both layouts have to be searched for the same game.
    test::writeText(joinNative(cache, "620_library_hero.jpg"), "x");
    test::writeText(joinNative(cache, "620", "620_logo.png"), "x");
    write("appmanifest_70.acf", manifest("", "Half-Life", "Half-Life"));  // no app id, no size
    folder("Half-Life");
    // The id goes into the launch link, so one that is not a number is treated as no id at all.
    // The size -5 likewise becomes 0.
    write("appmanifest_90.acf", manifest("../90", "Ninety", "Ninety", "-5"));  // an id that is no number
    folder("Ninety");
    write("appmanifest_400.acf", manifest("400", "Deleted", "Deleted"));  // folder gone
    write("appmanifest_228980.acf", manifest("228980", "Steamworks Common Redistributables", "Steamworks Shared"));
    folder("Steamworks Shared");
    // installdir has to be a plain folder name. Both .. and ../common/Portal 2 lead to folders
    // that exist, so a test for existence alone would let them through.
    write("appmanifest_500.acf", manifest("500", "Climber", ".."));
    write("appmanifest_501.acf", manifest("501", "Climber", "../common/Portal 2"));
    write("appmanifest_502.acf", manifest("502", "", "Portal 2"));
    // This name and the next are no manifests: one goes on after .acf, the other belongs to a
    // folder.
    write("appmanifest_1.acf.tmp", manifest("1", "Temp", "Portal 2"));
    platform::makeDirs(joinNative(apps, "appmanifest_2.acf"));

    std::vector<std::string> messages;
    const auto games = discoverSteamIn({root, dir.sub("Empty")}, [&](const std::string& m) { messages.push_back(m); });
    // Eight counts the manifest files, whatever becomes of them: 620, 70, 90, 400, 228980, 500,
    // 501 and 502. The root without manifests sends no message.
    EXPECT_EQ(messages, (std::vector<std::string>{"8 Steam manifests in " + root}));
    ASSERT_EQ(games.size(), 3u);

    // Manifests in name order: "620" sorts before "70".
    const Game& g = games[0];
    EXPECT_EQ(g.ID, "steam:620");
    EXPECT_EQ(g.Name, "Portal 2");
    EXPECT_EQ(g.StoreAppID, "620");
    // The program's company is the scan's to read, where it counts.
    EXPECT_EQ(g.Publisher, "");
    EXPECT_EQ(g.Manufacturer, "");
    EXPECT_EQ(g.Kind, GameKind::Game);
    EXPECT_EQ(g.InstallLocation, portal);
    EXPECT_EQ(g.LaunchTarget, "steam://rungameid/620");
    EXPECT_EQ(g.Executable, joinNative(portal, "Portal 2.exe"));
    EXPECT_EQ(g.BannerPath, joinNative(cache, "620_library_hero.jpg"));
    EXPECT_EQ(g.LogoPath, joinNative(cache, "620", "620_logo.png"));
    EXPECT_EQ(g.SizeBytes, 12345);
    EXPECT_EQ(g.Source, "Steam");
    EXPECT_TRUE(g.Owned);
    EXPECT_TRUE(g.Installed);
    EXPECT_EQ(g.CorvaneGameID, "");

    // Both have the bare ID "steam:" and still stand as two candidates, so a missing app id must
    // not be taken for a shared one when copies of a title are merged.
    for (const Game& other : {games[1], games[2]}) {
        EXPECT_EQ(other.ID, "steam:") << other.Name;
        EXPECT_EQ(other.StoreAppID, "") << other.Name;
        EXPECT_EQ(other.LaunchTarget, "steam://rungameid/") << other.Name;
        EXPECT_EQ(other.SizeBytes, 0) << other.Name;
        EXPECT_EQ(other.BannerPath + other.LogoPath, "") << other.Name;
    }
    EXPECT_EQ(games[1].Name, "Half-Life");
    EXPECT_EQ(games[2].Name, "Ninety");
}

// A game that Steam's cache has no picture for takes its folder's own, as
// the scan would have found them.
TEST(SteamGames, FolderPicturesWhereTheCacheHasNone) {
    test::TempDir dir;
    const std::string root = dir.sub("Steam");
    const std::string apps = joinNative(root, "steamapps");
    const std::string cache = joinNative(root, "appcache", "librarycache");
    // The cache holds a logo for 620 but no banner, and nothing for 70, so banner and logo have to
    // be chosen separately.
    test::writeText(joinNative(cache, "620_logo.png"), "png");
    for (const std::string name : {"Portal 2", "Half-Life"}) {
        test::writeText(joinNative(apps, "common", name, name + ".exe"), "MZ");
        test::writeText(joinNative(apps, "common", name, "cover.jpg"), "jpg");
        test::writeText(joinNative(apps, "common", name, "logo.png"), "png");
    }
    test::writeText(joinNative(apps, "appmanifest_620.acf"), manifest("620", "Portal 2", "Portal 2"));
    test::writeText(joinNative(apps, "appmanifest_70.acf"), manifest("70", "Half-Life", "Half-Life"));
    const auto games = discoverSteamIn({root}, nullptr);
    ASSERT_EQ(games.size(), 2u);
    // Portal 2 mixes the sources: the banner comes from the game folder and the logo from the
    // cache, although the folder has a logo.png too.
    EXPECT_EQ(games[0].BannerPath, joinNative(apps, "common", "Portal 2", "cover.jpg"));
    EXPECT_EQ(games[0].LogoPath, joinNative(cache, "620_logo.png"));
    EXPECT_EQ(games[1].BannerPath, joinNative(apps, "common", "Half-Life", "cover.jpg"));
    EXPECT_EQ(games[1].LogoPath, joinNative(apps, "common", "Half-Life", "logo.png"));
}

// One candidate per app id across libraries: installed before unfinished,
// then the larger, then the later update. A download Steam has not finished
// (StateFlags without bit 4) is a title to install, not a folder to start.
TEST(SteamGames, OneCandidatePerAppIDAndUnfinishedDownloads) {
    test::TempDir dir;
    // Makes the game folder and a program even for an unfinished download, so that the flags
    // decide and not the presence of the folder.
    auto add = [&](const std::string& root, const std::string& id, const std::string& name, const std::string& flags,
                   const std::string& size, const std::string& updated) {
        const std::string apps = joinNative(root, "steamapps");
        test::writeText(joinNative(apps, "appmanifest_" + id + ".acf"),
                        "\"AppState\"\n{\n\t\"appid\"\t\t\"" + id + "\"\n\t\"name\"\t\t\"" + name +
                            "\"\n\t\"StateFlags\"\t\t\"" + flags + "\"\n\t\"installdir\"\t\t\"" + name +
                            "\"\n\t\"LastUpdated\"\t\t\"" + updated + "\"\n\t\"SizeOnDisk\"\t\t\"" + size + "\"\n}\n");
        test::writeText(joinNative(apps, "common", name, "game.exe"), "MZ");
    };
    const std::string a = dir.sub("A"), b = dir.sub("B"), c = dir.sub("C");
    // Bit 4 is set in 4 and in 6 (4 + 2) but not in 1026 (1024 + 2). Being finished is compared
    // before size, so the copy in C loses in spite of its 900 bytes and the latest update. Size
    // comes before the date, so B wins with 200 over 100 though A was updated later.
    add(a, "730", "CS", "4", "100", "1700000000");
    add(b, "730", "CS", "6", "200", "1600000000");    // update pending, still installed: larger wins
    add(c, "730", "CS", "1026", "900", "1800000000"); // unfinished: loses to any installed copy
    add(a, "440", "TF2", "4", "300", "1600000000");
    add(b, "440", "TF2", "4", "300", "1650000000");   // same size: the later update wins
    add(c, "570", "Dota", "1026", "0", "0");          // only unfinished
    add(c, "10", "Odd", "x", "0", "0");               // flags that are no number: not finished
    const auto games = discoverSteamIn({a, b, c}, nullptr);
    std::map<std::string, Game> byID;
    for (const auto& g : games) byID[g.ID] = g;
    ASSERT_EQ(games.size(), 4u);
    // In A the manifest of 440 sorts before that of 730. The better copy from B takes over the
    // place of the one from A, so the order of titles does not change with the copy that is kept.
    EXPECT_EQ(games[0].ID, "steam:440") << "the place of the first copy met";
    EXPECT_EQ(byID["steam:730"].InstallLocation, joinNative(b, "steamapps", "common", "CS"));
    EXPECT_EQ(byID["steam:440"].InstallLocation, joinNative(b, "steamapps", "common", "TF2"));
    const Game& dota = byID["steam:570"];
    // Nothing that could be started is filled in, although C has the folder and the program, and
    // the link asks Steam to install the title.
    EXPECT_FALSE(dota.Installed);
    EXPECT_EQ(dota.InstallLocation, "");
    EXPECT_EQ(dota.Executable, "");
    EXPECT_EQ(dota.LaunchTarget, "steam://install/570");
    EXPECT_TRUE(dota.Owned);
    EXPECT_FALSE(byID["steam:10"].Installed);

    CORVANE_REAL_WORLD(real, "steam_appmanifest/appmanifest_730_partial_download_quocbaosir.acf");
    const std::string d = dir.sub("D");
    test::writeText(joinNative(d, "steamapps", "appmanifest_730.acf"), *platform::readFile(real));
    // The game folder and a program are there, and the title must still come out as one to
    // install.
    test::writeText(joinNative(d, "steamapps", "common", "Counter-Strike Global Offensive", "csgo.exe"), "MZ");
    const auto partial = discoverSteamIn({d}, nullptr);
    ASSERT_EQ(partial.size(), 1u);
    EXPECT_FALSE(partial[0].Installed);
    EXPECT_EQ(partial[0].LaunchTarget, "steam://install/730");
}

// Steam keeps pictures only in its installation: a game of a second library
// finds them there (and in the newer per-app layout).
TEST(SteamGames, SecondLibraryUsesTheInstallationsCache) {
    test::TempDir dir;
    const std::string install = dir.sub("Steam");
    const std::string library = dir.sub("SteamLibrary");
    // The cache belongs to install and the game to library, so pictures have to be looked for in a
    // root other than the one the manifest came from.
    const std::string cache = joinNative(install, "appcache", "librarycache");
    test::writeText(joinNative(cache, "730", "header.jpg"), "x");
    // The logo lies one folder deeper, below a name that cannot be worked out from the app id, so
    // the search has to look into subfolders.
    test::writeText(joinNative(cache, "730", "0a1b", "logo.png"), "x");
    test::writeText(joinNative(library, "steamapps", "appmanifest_730.acf"), manifest("730", "Far Lands", "Far Lands"));
    test::writeText(joinNative(library, "steamapps", "common", "Far Lands", "far.exe"), "MZ");
    platform::makeDirs(joinNative(install, "steamapps"));
    const auto games = discoverSteamIn({install, library}, {});
    ASSERT_EQ(games.size(), 1u);
    EXPECT_EQ(games[0].BannerPath, joinNative(cache, "730", "header.jpg"));
    EXPECT_EQ(games[0].LogoPath, joinNative(cache, "730", "0a1b", "logo.png"));
}

// A manifest reached through a link counts as the file it leads to; a link
// that leads nowhere, or to a folder, does not.
TEST(SteamGames, ManifestsThroughLinks) {
    if (platform::kNativePathStyle == PathStyle::Windows) GTEST_SKIP() << "links need privileges on Windows";
    namespace fs = std::filesystem;
    test::TempDir dir;
    const std::string root = dir.sub("Steam");
    const std::string apps = joinNative(root, "steamapps");
    test::writeText(joinNative(apps, "common", "Linked", "Linked.exe"), "MZ");
    // Lies outside the library, so the link made below is the one way to it.
    const std::string kept = joinNative(dir.path(), "kept.acf");
    test::writeText(kept, manifest("10", "Linked", "Linked"));
    fs::create_symlink(platform::fsPath(kept), platform::fsPath(joinNative(apps, "appmanifest_10.acf")));
    fs::create_symlink(platform::fsPath(joinNative(dir.path(), "gone.acf")),
                       platform::fsPath(joinNative(apps, "appmanifest_11.acf")));
    fs::create_directory_symlink(platform::fsPath(dir.path()), platform::fsPath(joinNative(apps, "appmanifest_12.acf")));
    std::vector<std::string> messages;
    const auto games = discoverSteamIn({root}, [&](const std::string& m) { messages.push_back(m); });
    // Three links have manifest names but one has a usable target. Counting names without
    // following them would give 3, and leaving out links altogether would give 0.
    EXPECT_EQ(messages, (std::vector<std::string>{"1 Steam manifests in " + root}));
    ASSERT_EQ(games.size(), 1u);
    EXPECT_EQ(games[0].Name, "Linked");
}

TEST(SteamRoots, BothFlatpakLayouts) {
    if (kWindows) GTEST_SKIP() << "the Flatpak folders are a Linux layout";
    test::TempDir dir;
    const std::string app = joinNative(dir.path(), ".var", "app", "com.valvesoftware.Steam");
    const std::string current = joinNative(app, ".local", "share", "Steam");
    // The current folder is not created yet: the first check below has the older layout alone, the
    // second has both.
    const std::string older = joinNative(app, "data", "Steam");
    platform::makeDirs(joinNative(older, "steamapps"));
    {
        // HOME is changed for the length of this block, and both layouts are looked up below it.
        test::ScopedEnv home("HOME", dir.path());
        EXPECT_EQ(steamRoots({}), (std::vector<std::string>{older}));
        platform::makeDirs(joinNative(current, "steamapps"));
        // The newer layout comes first, and the older one stays in the list behind it instead of
        // being replaced.
        EXPECT_EQ(steamRoots({}), (std::vector<std::string>{current, older}));
    }
}

TEST(SteamGames, WhatAnAppIsToTheLibrary) {
    // An empty kind stands for no entry in the library, as for runtimes and redistributables; Game
    // and App both give one.
    struct Case {
        std::string name, installDir, launcher;
        std::optional<GameKind> kind;
    };
    // A name that starts with Proton is not enough to drop an app: Proton Pulse stays a game,
    // while Proton Experimental and Proton 9.0 go. Server at the end of a name makes an App in
    // upper or lower case. Some Game has nothing of a server in its name and becomes an App by its
    // launcher, steamcmd, with a Windows as well as a Linux path.
    const Case cases[] = {
        {"Team Fortress 2", "Team Fortress 2", "C:\\Program Files (x86)\\Steam\\steam.exe", GameKind::Game},
        {"Proton Pulse", "Proton Pulse", "", GameKind::Game},  // a game, not a Proton build
        {"Counter-Strike 2 Dedicated Server", "cs2_ds", "", GameKind::App},
        {"DayZ Server", "DayZServer", "", GameKind::App},
        {"Arma 3 server", "Arma 3 Server", "", GameKind::App},
        {"Some Game", "Some Game", "C:\\steamcmd\\steamcmd.exe", GameKind::App},
        {"Some Game", "Some Game", "/home/steam/steamcmd/linux32/steamcmd", GameKind::App},
        {"Steamworks Common Redistributables", "Steamworks Shared", "", std::nullopt},
        {"Proton Experimental", "Proton - Experimental", "", std::nullopt},
        {"Proton 9.0", "Proton 9.0 (Beta)", "", std::nullopt},
        {"Proton EasyAntiCheat Runtime", "Proton EasyAntiCheat Runtime", "", std::nullopt},
        {"Steam Linux Runtime 3.0 (sniper)", "SteamLinuxRuntime_sniper", "", std::nullopt},
        {"Steam Linux Runtime", "SteamLinuxRuntime", "", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(steamAppKind(c.name, c.installDir, c.launcher), c.kind) << c.name;
}

// Manifests as Steam and SteamCMD wrote them: a dedicated server is an
// application, the redistributables no entry, the manifest's play time is
// the title's, and an update that has not finished leaves the game installed.
TEST(SteamGames, RealManifestsKindsPlayTimesAndPendingUpdates) {
    CORVANE_REAL_WORLD(folder, "steam_appmanifest");
    test::TempDir dir;
    const std::string root = dir.sub("Steam");
    // Puts a real manifest where Steam would have it, adds the game folder and returns that
    // folder. installDir has to repeat what the manifest says, or the title would be left without
    // a folder. flags, when given, replaces the 4 the file was stored with.
    auto place = [&](const std::string& file, const std::string& appID, const std::string& installDir,
                     const std::string& flags = "") {
        std::string text = *platform::readFile(joinNative(folder, file));
        if (!flags.empty()) {
            // The two tabs matter: this is a plain text search, so the spelling must match the
            // file byte for byte.
            const std::string was = "\"StateFlags\"\t\t\"4\"";
            const auto at = text.find(was);
            // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda
            // returns a string. The test for npos on the next line keeps replace from throwing
            // when nothing was found.
            EXPECT_NE(at, std::string::npos) << file;
            if (at != std::string::npos) text.replace(at, was.size(), "\"StateFlags\"\t\t\"" + flags + "\"");
        }
        test::writeText(joinNative(root, "steamapps", "appmanifest_" + appID + ".acf"), text);
        test::writeText(joinNative(root, "steamapps", "common", installDir, "start.exe"), "MZ");
        return joinNative(root, "steamapps", "common", installDir);
    };
    const std::string server = place("appmanifest_223350_steamcmd_server_MIKARae.acf", "223350", "DayZServer");
    place("appmanifest_228980_redist_mattdbarnett.acf", "228980", "Steamworks Shared");
    const std::string cs2 = place("appmanifest_730_cs2_2024_RayJay23.acf", "730", "Counter-Strike Global Offensive");
    // Update started and paused; then one that is being removed.
    const std::string tf2 = place("appmanifest_440_tf2_ciberusgg.acf", "440", "Team Fortress 2", "1538");
    place("appmanifest_570_dota2_AveYo.acf", "570", "dota 2 beta", "2050");

    std::map<std::string, Game> byID;
    // std::move is just a cast, and the key g.ID is read before the assignment takes the contents
    // of g.
    for (auto& g : discoverSteamIn({root}, nullptr)) byID[g.ID] = std::move(g);
    // Five manifests were placed, and the redistributables give no entry.
    ASSERT_EQ(byID.size(), 4u);
    EXPECT_FALSE(byID.contains("steam:228980"));

    const Game& dayz = byID["steam:223350"];
    EXPECT_EQ(dayz.Kind, GameKind::App);
    EXPECT_EQ(dayz.InstallLocation, server);
    EXPECT_EQ(dayz.LaunchTarget, "") << "Steam does not know what SteamCMD installed";
    // With no launch link the program itself is what is left to start, so it has to be filled in.
    EXPECT_EQ(dayz.Executable, joinNative(server, "start.exe"));

    const Game& cs = byID["steam:730"];
    EXPECT_EQ(cs.Kind, GameKind::Game);
    EXPECT_EQ(cs.LastPlayed, 1734310464);
    EXPECT_EQ(cs.LaunchTarget, "steam://rungameid/730");
    EXPECT_EQ(cs.InstallLocation, cs2);
    EXPECT_TRUE(cs.Installed);

    const Game& tf = byID["steam:440"];
    EXPECT_TRUE(tf.Installed);
    EXPECT_EQ(tf.InstallLocation, tf2);
    EXPECT_EQ(tf.Executable, joinNative(tf2, "start.exe"));
    EXPECT_EQ(tf.LaunchTarget, "steam://rungameid/440");
    // The size does not fit in 32 bits, so parsing and the field both have to be wider.
    EXPECT_EQ(tf.SizeBytes, 23691351835);
    EXPECT_EQ(tf.LastPlayed, 0);

    const Game& dota = byID["steam:570"];
    EXPECT_FALSE(dota.Installed);
    // The link changes along with Installed: rungameid would try to start a game that is on its
    // way out.
    EXPECT_EQ(dota.LaunchTarget, "steam://install/570");
}

// A manifest without "fully installed" is an installed game only with a build
// and an installed depot, and not while Steam removes it. Of one app id in
// two libraries the kept copy has the later play time of either.
TEST(SteamGames, PendingUpdateNeedsABuildAndDepots) {
    test::TempDir dir;
    // Name and folder are G plus the id, so the manifest and the folder made for it agree. body
    // goes in before the closing brace and carries the fields the case is about.
    auto add = [&](const std::string& root, const std::string& id, const std::string& body) {
        test::writeText(joinNative(root, "steamapps", "appmanifest_" + id + ".acf"),
                        "\"AppState\"\n{\n\t\"appid\"\t\t\"" + id + "\"\n\t\"name\"\t\t\"G" + id +
                            "\"\n\t\"installdir\"\t\t\"G" + id + "\"\n" + body + "}\n");
        test::writeText(joinNative(root, "steamapps", "common", "G" + id, "g.exe"), "MZ");
    };
    const std::string a = dir.sub("A"), b = dir.sub("B");
    // One depot inside the block. Titles 1 and 2 differ in this alone: a block that is there but
    // empty does not count as an installed depot.
    const std::string depots = "\t\"InstalledDepots\"\n\t{\n\t\t\"11\"\n\t\t{\n\t\t\t\"manifest\"\t\t\"5\"\n\t\t}\n\t}\n";
    // 1026 lacks bit 4, so build and depots decide. Title 1 has both; 2 lacks a depot and 3 has
    // build 0, and one lack is enough to make a title unfinished.
    add(a, "1", "\t\"StateFlags\"\t\t\"1026\"\n\t\"buildid\"\t\t\"77\"\n" + depots);
    add(a, "2", "\t\"StateFlags\"\t\t\"1026\"\n\t\"buildid\"\t\t\"77\"\n\t\"InstalledDepots\"\n\t{\n\t}\n");
    add(a, "3", "\t\"StateFlags\"\t\t\"1026\"\n\t\"buildid\"\t\t\"0\"\n" + depots);
    // 1027 is 1026 + 1. Build and depots are as in title 1, so the lowest bit by itself makes the
    // difference between installed and not.
    add(a, "4", "\t\"StateFlags\"\t\t\"1027\"\n\t\"buildid\"\t\t\"77\"\n" + depots);
    // Both copies of 5 are finished, so size decides, 9 against 1, and A is kept. The play time is
    // merged separately and comes from B, 1700000000 against 1600000000.
    add(a, "5", "\t\"StateFlags\"\t\t\"4\"\n\t\"LastPlayed\"\t\t\"1600000000\"\n\t\"SizeOnDisk\"\t\t\"9\"\n");
    add(b, "5", "\t\"StateFlags\"\t\t\"4\"\n\t\"LastPlayed\"\t\t\"1700000000\"\n\t\"SizeOnDisk\"\t\t\"1\"\n");
    std::map<std::string, Game> byID;
    for (auto& g : discoverSteamIn({a, b}, nullptr)) byID[g.StoreAppID] = std::move(g);
    EXPECT_TRUE(byID["1"].Installed);
    EXPECT_FALSE(byID["2"].Installed) << "no depot was ever installed";
    EXPECT_FALSE(byID["3"].Installed) << "no build was ever installed";
    EXPECT_FALSE(byID["4"].Installed) << "uninstalled";
    EXPECT_EQ(byID["5"].InstallLocation, joinNative(a, "steamapps", "common", "G5")) << "the larger copy";
    EXPECT_EQ(byID["5"].LastPlayed, 1700000000) << "the later play time of either copy";
}

// Real files from Steam installations, kept outside the repository; the check
// runs where they are present.
TEST(SteamText, RealWorldFiles) {
    CORVANE_REAL_WORLD(libraryfolders, "steam_libraryfolders");
    // libraryfolders is itself a folder, and base is its parent, which also holds
    // steam_appmanifest for the second half of the test.
    const std::string base = dirName(libraryfolders, platform::kNativePathStyle);
    using Paths = std::vector<std::string>;
    // The order of the paths counts as well as their text. Where the list is empty, the file must
    // give no path at all, not an empty one.
    const std::map<std::string, Paths> libraries = {
        {"new_capitalised_root_wine_path_Twig6943.vdf", {"Z:\\home\\twig\\.steam\\steam"}},
        {"new_linux_home_clague.vdf", {"/home/clague/Steam"}},
        {"new_linux_key1_no_final_newline_rbits0.vdf", {"/home/riley/.steam/steam"}},
        {"new_win_3libs_KyuGG.vdf", {"C:\\Games\\Steam", "D:\\SteamLibrary", "F:\\SteamLibrary"}},
        {"new_win_5libs_dup_apps_perXautomatik.vdf",
         {"C:\\Steam", "H:\\SteamLibrary", "Z:\\SteamLibrary", "D:\\SteamLibrary", "K:\\SteamLibrary"}},
        {"new_win_empty_apps_block_ejaz-karim.vdf", {"C:\\Program Files (x86)\\Steam", "D:\\SteamLibrary"}},
        {"new_win_time_last_update_verified_lighthousekisses.vdf",
         {"C:\\Program Files (x86)\\Steam", "E:\\SteamLibrary"}},
        // Steam before 2021: numbered paths directly in the top block.
        {"old_flat_empty_path_SteamDummy.vdf", {}},
        {"old_flat_mac_path_SteamDummy.vdf", {"/Users/tmshvr/Desktop/ExternalSteamLibraryFolder"}},
        {"old_stats_only_no_extra_libs_RayRP.vdf", {}},
    };
    for (const auto& [file, paths] : libraries) {
        const auto text = platform::readFile(joinNative(base, "steam_libraryfolders", file));
        // A file that is not there is passed over and not failed, so part of the collection is
        // enough to run the test.
        if (!text) continue;
        EXPECT_EQ(steamLibraryPaths(*text), paths) << file;
    }

    // size is a text, since parseVDFSimple returns values unconverted. It is 0 for the
    // redistributables and for the unfinished download.
    struct Manifest {
        std::string file, appid, name, installdir, size;
    };
    const Manifest manifests[] = {
        {"appmanifest_223350_steamcmd_server_MIKARae.acf", "223350", "DayZ Server", "DayZServer", "2737943732"},
        {"appmanifest_228980_redist_mattdbarnett.acf", "228980", "Steamworks Common Redistributables",
         "Steamworks Shared", "0"},
        {"appmanifest_440_tf2_ciberusgg.acf", "440", "Team Fortress 2", "Team Fortress 2", "23691351835"},
        {"appmanifest_570_dota2_AveYo.acf", "570", "Dota 2", "dota 2 beta", "19990108845"},
        {"appmanifest_730_cs2_2024_RayJay23.acf", "730", "Counter-Strike 2", "Counter-Strike Global Offensive",
         "49317838419"},
        {"appmanifest_730_csgo_2020_novouss.acf", "730", "Counter-Strike: Global Offensive",
         "Counter-Strike Global Offensive", "23062555741"},
        {"appmanifest_730_partial_download_quocbaosir.acf", "730", "Counter-Strike: Global Offensive",
         "Counter-Strike Global Offensive", "0"},
    };
    for (const auto& m : manifests) {
        const std::string path = joinNative(base, "steam_appmanifest", m.file);
        if (!platform::isFile(path)) continue;
        // Not const, because operator[] may insert. A missing key then reads as an empty text and
        // fails its comparison under the file's name, where at() would throw and end the test.
        auto pairs = parseVDFSimple(path);
        EXPECT_EQ(pairs["appid"], m.appid) << m.file;
        // Blocks are flattened, so a nested name further down would win over the title's own; the
        // expected values show that this does not happen in these files.
        EXPECT_EQ(pairs["name"], m.name) << m.file;
        EXPECT_EQ(pairs["installdir"], m.installdir) << m.file;
        EXPECT_EQ(pairs["sizeondisk"], m.size) << m.file;
    }
}

}  // namespace
}  // namespace corvane
