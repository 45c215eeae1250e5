/*
 * Checks the reading of Steam's binary shortcuts.vdf and the candidates made from it. Small
 * helpers build the bytes by hand, so a test can leave out, mistype or cut a field and know
 * exactly what the reader was given. The parsing tests hand such bytes to readSteamShortcuts,
 * while the ShortcutRoot fixture lays a Steam folder on disk and runs discovery over it. The last
 * test goes over the same functions with real files, whose expected ids, options and times are
 * written out as rows.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "discovery/steam_shortcuts.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "support/test_support.h"

namespace corvane {
namespace {

using platform::joinNative;
using namespace std::string_literals;

// Steam's binary key-value format, written by hand.
std::string text(std::string_view key, std::string_view value) {
    // Type byte 1, then key and value, both closed by a zero byte, so neither can hold a zero
    // itself.
    return "\x01" + std::string(key) + '\0' + std::string(value) + '\0';
}
std::string int32(std::string_view key, std::uint32_t v) {
    std::string out = "\x02" + std::string(key) + '\0';
    // Lowest byte first: 0x9eac6ea4 goes out as a4 6e ac 9e. No end mark follows, so a reader must
    // know that type 2 carries four bytes.
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
    return out;
}
std::string map(std::string_view key, std::string_view body) {
    // Type byte 0 opens a map and 8 closes it, with no count of members. The opening zero needs
    // std::string(1, '\0'), since the literal "\0" would be taken as an empty C string.
    return std::string(1, '\0') + std::string(key) + '\0' + std::string(body) + "\x08";
}
// The outermost map has no type byte or key of its own, so its closing 8 stands alone behind the
// one that ends shortcuts.
std::string document(std::string_view entries) { return map("shortcuts", entries) + "\x08"; }

// The name and executable are what a shortcut needs to be kept; more goes in behind them, so a
// test adds just the fields it is about.
std::string entry(std::string_view index, std::string_view name, std::string_view exe, std::string_view more = "") {
    return map(index, text("AppName", name) + text("Exe", exe) + std::string(more));
}

std::vector<std::string> namesOf(const std::vector<SteamShortcut>& shortcuts) {
    std::vector<std::string> names;
    for (const auto& s : shortcuts) names.push_back(s.AppName);
    return names;
}

TEST(SteamShortcuts, ReadsEveryFieldInAnyLetterCase) {
    // The skipped fields have widths of their own, four bytes after type 3 and eight after type 7;
    // a wrong width would leave the reader inside a value and spoil what follows. Their literals
    // are split because \x takes as many hex digits as it finds, so \x07Big would swallow the B,
    // and \0 followed by 12 would be one octal escape. The s suffix covers the joined literal and
    // keeps its zero bytes.
    const std::string bytes = document(
        map("0", int32("appid", 0x9eac6ea4) + text("appname", "Discord") + text("exe", "\"/usr/bin/discord\"") +
                     text("StartDir", "\"/usr/bin/\"") + text("icon", "/i.png") +
                     text("ShortcutPath", "/d.desktop") + text("LaunchOptions", "--x \"a b\"") +
                     int32("IsHidden", 1) + int32("LastPlayTime", 1700000000) +
                     // Fields of other types and unknown fields are passed over.
                     "\x03" "Float\0" "abcd" "\x07" "Big\0" "12345678"s + map("Unknown", text("x", "y")) +
                     map("tags", text("0", "Favorite") + text("1", "RPG") + map("odd", ""))) +
        entry("1", "Second", "/bin/second"));
    const auto shortcuts = readSteamShortcuts(bytes);
    ASSERT_EQ(shortcuts.size(), 2u);
    // Exe and StartDir keep their quotes, since the record holds the text as stored. The nested
    // map odd inside tags adds no tag, so two remain.
    const SteamShortcut expected{.AppID = 0x9eac6ea4, .AppName = "Discord", .Exe = "\"/usr/bin/discord\"",
                                 .StartDir = "\"/usr/bin/\"", .Icon = "/i.png", .ShortcutPath = "/d.desktop",
                                 .LaunchOptions = "--x \"a b\"", .IsHidden = true, .LastPlayTime = 1700000000,
                                 .Tags = {"Favorite", "RPG"}};
    EXPECT_EQ(shortcuts[0], expected);
    EXPECT_EQ(shortcuts[1].AppName, "Second");
    // An entry without appid reads as 0, the value that shortcutAppID takes to mean no stored id.
    EXPECT_EQ(shortcuts[1].AppID, 0u);
}

TEST(SteamShortcuts, WrongTypesAndMissingNamesOrExecutables) {
    struct Case {
        std::string name, bytes;
        std::vector<std::string> names;
    };
    // A name of blanks or an executable of empty quotes counts as missing; the entry is dropped
    // and reading goes on with the next. A field of the wrong type counts as absent: AppName as a
    // number loses the entry, while appid as a text leaves it standing. Members that are no map,
    // and maps other than shortcuts, are stepped over whole.
    const Case cases[] = {
        {"no name", document(map("0", text("Exe", "/x")) + entry("1", "Kept", "/y")), {"Kept"}},
        {"no executable", document(map("0", text("AppName", "A")) + entry("1", "Kept", "/y")), {"Kept"}},
        {"blank name, empty quotes", document(entry("0", "  ", "/x") + entry("1", "B", "\"\"")), {}},
        {"a number where a text belongs", document(map("0", int32("AppName", 5) + text("Exe", "/x"))), {}},
        {"a text where a number belongs", document(map("0", text("appid", "5") + text("AppName", "A") + text("Exe", "/x"))),
         {"A"}},
        {"members of shortcuts that are no map", document(text("note", "x") + int32("n", 1) + entry("0", "A", "/x")),
         {"A"}},
        {"shortcuts after another member", map("other", entry("0", "No", "/x")) + document(entry("0", "Yes", "/x")),
         {"Yes"}},
        {"no shortcuts map", map("other", entry("0", "No", "/x")) + "\x08", {}},
        {"nothing", "", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(namesOf(readSteamShortcuts(c.bytes)), c.names) << c.name;
}

// Any damage gives the entries read whole before it, never more and never a crash.
TEST(SteamShortcuts, DamagedInputGivesTheEntriesBeforeTheDamage) {
    // The first entry carries a number and a tag so that a cut can fall after its name and
    // executable but before its end.
    const std::string whole = document(entry("0", "First", "/a", int32("LastPlayTime", 7) + map("tags", text("0", "t"))) +
                                       entry("1", "Second", "/b") + entry("2", "Third", "/c"));
    const auto all = readSteamShortcuts(whole);
    ASSERT_EQ(all.size(), 3u);
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
        const auto some = readSteamShortcuts(std::string_view(whole).substr(0, cut));
        ASSERT_LE(some.size(), all.size()) << cut;
        // Whole records are compared, not names: an entry cut off inside its tags would match by
        // name and still be wrong.
        for (std::size_t i = 0; i < some.size(); ++i) EXPECT_EQ(some[i], all[i]) << cut;
    }
    // An unknown type byte inside the second entry.
    std::string bad = whole;
    // Steps back from the value to its type byte: one for the zero after the key, seven for
    // AppName and one for the type byte itself, nine in total.
    bad[bad.find("Second") - 1 - std::string("AppName").size() - 1] = '\x09';
    // A type the reader does not know has no known length, so nothing behind it can be found
    // again; Third is lost along with Second though its own bytes are intact.
    EXPECT_EQ(namesOf(readSteamShortcuts(bad)), (std::vector<std::string>{"First"}));

    // Maps nested far deeper than any real file: read to the limit, then stopped.
    std::string deep;
    // Each round opens a map with the key k and closes none, 300,000 bytes in total. A reader that
    // recursed once per level without a limit could run out of stack here.
    for (int i = 0; i < 100000; ++i) deep += std::string(1, '\0') + "k" + '\0';
    // Entry 0 was closed before the nesting began, so it survives; entry 1 is given up.
    EXPECT_TRUE(readSteamShortcuts(document(entry("0", "A", "/x") + map("1", deep))).size() == 1);
    EXPECT_TRUE(readSteamShortcuts(deep).empty());

    // More entries than any user has: the first 100,000 are kept.
    std::string many;
    for (int i = 0; i < 100001; ++i) many += entry(std::to_string(i), "G", "/x");
    EXPECT_EQ(readSteamShortcuts(document(many)).size(), 100000u);
}

TEST(SteamShortcuts, IdsCommandsAndQuotes) {
    // A stored id is used as it is; none, or 0, is computed as Steam does
    // for shortcuts it made before it stored ids.
    SteamShortcut stored{.AppID = 0xf91c5642, .AppName = "Grand Theft Auto V", .Exe = "\"/a/Heroic.AppImage\""};
    EXPECT_EQ(shortcutAppID(stored), 0xf91c5642u);
    // The app id fills the upper 32 bits and 0x02000000 the lower: 0xf91c5642 * 2^32 + 33554432 is
    // the number expected here.
    EXPECT_EQ(shortcutGameID(stored), 17950317056293339136u);
    SteamShortcut legacy{.AppName = "MyGame", .Exe = "\"undefined\""};
    // The checksum runs over the executable with its quotes and then the name, with nothing
    // between. Setting the top bit puts a computed id at 2147483648 or above.
    EXPECT_EQ(shortcutAppID(legacy), 3814310989u);  // crc32("\"undefined\"MyGame") | 0x80000000
    EXPECT_EQ(shortcutGameID(legacy), 16382340954561970176u);

    // Without launch options the command is the stored executable alone, quotes included and no
    // blank at the end.
    EXPECT_EQ(shortcutCommand(legacy), "\"undefined\"");
    stored.LaunchOptions = "--no-gui \"heroic://launch/abc\"";
    EXPECT_EQ(shortcutCommand(stored), "\"/a/Heroic.AppImage\" --no-gui \"heroic://launch/abc\"");

    struct Case {
        std::string stored, path;
    };
    // Blanks around the text go, then one pair of enclosing quotes. A backslash before the closing
    // quote belongs to the path and is no escape. Where the quotes do not form a pair, as in a
    // lone quote, the text stays as it is.
    const Case cases[] = {
        {"\"/usr/bin/foo\"", "/usr/bin/foo"}, {" \"C:\\Games\\x y\\\" ", "C:\\Games\\x y\\"}, {"/plain", "/plain"},
        {"\"", "\""},                         {"\"\"", ""},                                  {"\"half", "\"half"},
    };
    for (const auto& c : cases) EXPECT_EQ(unquoteShortcutPath(c.stored), c.path) << c.stored;
}

// A Steam root with two accounts and Steam's own folders beside them.
class ShortcutRoot : public ::testing::Test {
protected:
    std::string config(const std::string& account) { return joinNative(root_, "userdata", account, "config"); }
    void write(const std::string& account, const std::string& bytes) {
        test::writeText(joinNative(config(account), "shortcuts.vdf"), bytes);
    }
    // Makes a real file because a shortcut whose paths do not exist yields no candidate. Returns
    // the folder, not the script.
    std::string game(const std::string& name) {
        const std::string folder = dir_.sub("games/" + name);
        test::writeText(joinNative(folder, name + ".sh"), "#!/bin/sh");
        return folder;
    }

    // dir_ must stay above root_: members are initialised in the order they are declared, and
    // root_ is built from dir_.
    test::TempDir dir_;
    std::string root_ = dir_.sub("Steam");
};

TEST_F(ShortcutRoot, CandidatesOfEveryAccount) {
    const std::string alpha = game("alpha"), beta = game("beta"), gamma = game("gamma");
    const std::string alphaExe = joinNative(alpha, "alpha.sh");
    // Four entries for four outcomes: Alpha has blanks around its name and a quoted start folder
    // with a trailing slash, Beta a start folder that does not exist, Hidden is marked hidden, and
    // Gone points at a missing file. The first two become candidates, the last two do not.
    write("111", document(
        entry("0", " Alpha ", "\"" + alphaExe + "\"",
              int32("appid", 0x9eac6ea4) + text("StartDir", "\"" + alpha + "/\"") +
                  text("LaunchOptions", "-fullscreen") + int32("LastPlayTime", 1700000000)) +
        // No start folder: the executable's folder.
        entry("1", "Beta", joinNative(beta, "beta.sh"), int32("appid", 2) + text("StartDir", "\"/nowhere\"")) +
        entry("2", "Hidden", joinNative(gamma, "gamma.sh"), int32("appid", 3) + int32("IsHidden", 1)) +
        entry("3", "Gone", "\"/nowhere/gone.sh\"", int32("appid", 4))));
    // The same shortcut in a second account counts once; "0" and "ac" are
    // Steam's own folders.
    write("222", document(entry("0", "Alpha again", alphaExe, int32("appid", 0x9eac6ea4)) +
                          entry("1", "Gamma", joinNative(gamma, "gamma.sh"), int32("appid", 5))));
    write("0", document(entry("0", "Zero", alphaExe, int32("appid", 6))));
    write("ac", document(entry("0", "Ac", alphaExe, int32("appid", 7))));
    // Pictures set in Steam, and a Proton prefix.
    const std::string grid = joinNative(config("111"), "grid");
    // Picture names start with the unsigned decimal app id: 0x9eac6ea4 is 2662100644. As a signed
    // 32-bit number it would turn negative and match no file. The name with a p before its
    // extension is not the one expected as banner.
    test::writeText(joinNative(grid, "2662100644p.png"), "png");
    test::writeText(joinNative(grid, "2662100644.jpg"), "jpg");
    test::writeText(joinNative(grid, "2662100644_logo.png"), "png");
    // The folder is named by app id 2, so this prefix belongs to Beta.
    const std::string prefix = joinNative(root_, "steamapps", "compatdata", "2", "pfx");
    platform::makeDirs(prefix);

    std::vector<std::string> messages;
    // The same root is given twice, and a third time through a link on Posix systems. Comparing
    // path text would catch the repeat but not the link.
    std::vector<std::string> roots{root_, root_};
    if (platform::kNativePathStyle == PathStyle::Posix) {
        const std::string link = joinNative(dir_.path(), "link");
        std::filesystem::create_directory_symlink(platform::fsPath(root_), platform::fsPath(link));
        roots.push_back(link);
    }
    const LauncherFind find = discoverSteamShortcuts(roots, [&](const std::string& m) { messages.push_back(m); });
    // The counts are of records read, before hidden, missing and repeated ones are left out. One
    // message per file also shows that the repeated roots were read once.
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "4 Steam shortcuts in " + joinNative(config("111"), "shortcuts.vdf"),
                            "2 Steam shortcuts in " + joinNative(config("222"), "shortcuts.vdf"),
                        }));
    // Six records less Hidden, Gone and the second Alpha.
    ASSERT_EQ(find.games.size(), 3u);
    const Game& a = find.games[0];
    EXPECT_EQ(a.ID, "steam-shortcut:2662100644");
    EXPECT_EQ(a.Name, "Alpha");
    EXPECT_EQ(a.Source, "Steam Shortcut");
    EXPECT_EQ(a.Kind, GameKind::Game);
    // The link takes the 64-bit game id, not the app id: 2662100644 * 2^32 + 33554432.
    EXPECT_EQ(a.LaunchTarget, "steam://rungameid/11433635204674093056");
    EXPECT_EQ(a.LaunchArgs, "-fullscreen") << "kept to tell what the shortcut starts; Steam passes them itself";
    EXPECT_EQ(a.InstallLocation, alpha);
    EXPECT_EQ(a.Executable, alphaExe);
    EXPECT_EQ(a.LastPlayed, 1700000000);
    EXPECT_EQ(a.BannerPath, joinNative(grid, "2662100644.jpg"));
    EXPECT_EQ(a.LogoPath, joinNative(grid, "2662100644_logo.png"));
    EXPECT_EQ(a.StoreAppID, "");
    const Game& b = find.games[1];
    EXPECT_EQ(b.ID, "steam-shortcut:2");
    EXPECT_EQ(b.InstallLocation, beta);
    EXPECT_EQ(b.Executable, joinNative(beta, "beta.sh"));
    EXPECT_EQ(b.BannerPath + b.LogoPath, "");
    EXPECT_EQ(find.games[2].Name, "Gamma");
    EXPECT_EQ(find.winePrefixes, (std::vector<std::string>{prefix}));

    // The records stay readable for telling which launcher a shortcut starts.
    const auto records = readShortcutsOfRoots({root_});
    // Here Hidden and Gone stay in and just the repeated Alpha is dropped: four records of account
    // 111, then Gamma at index 4.
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(shortcutCommand(records[0].Shortcut), "\"" + alphaExe + "\" -fullscreen");
    EXPECT_EQ(records[0].Root, root_);
    EXPECT_EQ(records[0].Config, config("111"));
    EXPECT_TRUE(records[2].Shortcut.IsHidden);
    EXPECT_EQ(records[4].Shortcut.AppName, "Gamma");

    EXPECT_TRUE(discoverSteamShortcuts({joinNative(dir_.path(), "none")}, nullptr).games.empty());
}

// Files that Steam and the tools that add shortcuts wrote.
TEST(SteamShortcuts, RealWorldFiles) {
    CORVANE_REAL_WORLD(valid, "steam_shortcuts/shortcuts_valid.vdf");
    const std::string base = dirName(valid, platform::kNativePathStyle);
    // An unreadable file is recorded as a failure and yields an empty list, so the missing value
    // is not dereferenced.
    auto read = [&](const std::string& file) {
        const auto bytes = platform::readFile(joinNative(base, file));
        EXPECT_TRUE(bytes) << file;
        return bytes ? readSteamShortcuts(*bytes) : std::vector<SteamShortcut>{};
    };

    const auto discord = read("shortcuts_valid.vdf");
    ASSERT_EQ(discord.size(), 1u);
    EXPECT_EQ(discord[0], (SteamShortcut{.AppID = 0x9eac6ea4, .AppName = "Discord", .Exe = "\"/usr/share/discord/Discord\"",
                                         .StartDir = "\"/usr/share/discord/\"",
                                         .ShortcutPath = "/usr/share/applications/discord.desktop"}));

    // appID is what shortcutAppID returns: the stored id or, where that is 0, the computed one.
    struct Row {
        std::string name;
        std::uint32_t appID;
        std::string exe, options;
        std::uint32_t lastPlay;
    };
    struct Case {
        std::string file;
        std::vector<Row> rows;
    };
    const std::string bash = "\"/home/redromnon/Documents/GIT/HeroicBash/HeroicBashLauncher/GameFiles/";
    const Case cases[] = {
        {"shortcuts_felipecrs.vdf",  // lower-case "appname"
         {{"Fall Guys", 0xe686f11e, "\"C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe\"",
           "-WindowStyle hidden -ExecutionPolicy Bypass -File \"C:\\Games\\FallGuys.ps1\"", 0x62ba533e}}},
        {"shortcuts_commandmc.vdf",
         {{"Grand Theft Auto V", 0xf91c5642,
           "\"/home/commandmc/Applications/Heroic-2.3.5_cf081abfafbe599bf048594934dab127.AppImage\"",
           "--no-gui \"heroic://launch/9d2d0eb64d5c44529cece33fe2a46482\"", 0x62969246}}},
        // Stored ids of 0: Steam's legacy ids.
        {"shortcuts_redromnon.vdf",
         {{"Fall Guys", 2431180724u, bash + "FallGuys_Heroic.sh\"", "", 0},
          {"Inside", 3821131271u, bash + "Inside_Heroic.sh\"", "", 0},
          {"Rocket League", 3659515709u, bash + "RocketLeague_Heroic.sh\"", "", 0}}},
        {"shortcuts_missing_launchoptions.vdf", {{"MyGame", 3814310989u, "\"undefined\"", "", 0x62ab42b0}}},
        {"shortcuts_missing_appname.vdf", {}},
        {"shortcuts_missing_exe.vdf", {}},
    };
    for (const auto& c : cases) {
        const auto shortcuts = read(c.file);
        // Must be an ASSERT: the loop below indexes c.rows by the position in shortcuts.
        ASSERT_EQ(shortcuts.size(), c.rows.size()) << c.file;
        for (std::size_t i = 0; i < shortcuts.size(); ++i) {
            const auto& s = shortcuts[i];
            const auto& r = c.rows[i];
            EXPECT_EQ(s.AppName, r.name) << c.file;
            EXPECT_EQ(shortcutAppID(s), r.appID) << c.file << " " << r.name;
            EXPECT_EQ(s.Exe, r.exe) << c.file;
            EXPECT_EQ(s.LaunchOptions, r.options) << c.file;
            EXPECT_EQ(s.LastPlayTime, r.lastPlay) << c.file;
            EXPECT_FALSE(s.IsHidden) << c.file;
        }
    }
    EXPECT_EQ(unquoteShortcutPath(read("shortcuts_felipecrs.vdf")[0].StartDir),
              "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\");

    // A whole root holding every file, one account each: the candidates
    // whose folders exist here (none of these machines' paths do).
    test::TempDir dir;
    const std::string root = dir.sub("Steam");
    // Accounts 100 to 106, one per file; 0 would be passed over as one of Steam's own folders.
    int account = 100;
    for (const char* file : {"shortcuts_valid.vdf", "shortcuts_felipecrs.vdf", "shortcuts_commandmc.vdf",
                             "shortcuts_redromnon.vdf", "shortcuts_missing_launchoptions.vdf",
                             "shortcuts_missing_appname.vdf", "shortcuts_missing_exe.vdf"})
        std::filesystem::copy_file(
            platform::fsPath(joinNative(base, file)),
            platform::fsPath(dir.sub(joinNative("Steam/userdata", std::to_string(account++), "config/shortcuts.vdf"))));
    // 1 + 1 + 1 + 3 + 1 + 0 + 0 records. Their ids differ, so none is dropped as a repeat, not
    // even the two named Fall Guys.
    EXPECT_EQ(readShortcutsOfRoots({root}).size(), 7u);
    const auto find = discoverSteamShortcuts({root}, nullptr);
    // How many candidates turn up depends on the machine, so the check is on a property that must
    // hold for whichever do.
    for (const Game& g : find.games) EXPECT_TRUE(platform::isDir(g.InstallLocation)) << g.Name;
}

}  // namespace
}  // namespace corvane
