// Xbox / Microsoft Store games as the Xbox app lays them out: a .GamingRoot
// at the drive's root naming its game folders, each game's appxmanifest.xml,
// read through a small Windows in a temporary folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "discovery/xbox_games.h"
#include "platform/dir_walk.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "support/fake_windows.h"
#include "support/test_support.h"

namespace corvane {
namespace {

// Publisher ids worked out once with Python's hashlib, apart from the code
// under test: sha256(publisher.encode("utf-16-le")).digest()[:8], read as a
// big-endian number, shifted left by one, 13 groups of 5 bits in
// "0123456789abcdefghjkmnpqrstvwxyz".
constexpr const char* kMicrosoft = "CN=Microsoft Corporation, O=Microsoft Corporation, L=Redmond, S=Washington, C=US";
// Its id is jrsspszz6kfme, which the folder names and game ids below spell out, so changing this
// string means working those out again.
constexpr const char* kStudio = "CN=A2E1D4C8-1234-4F6A-9C1B-ABCDEF012345";

// Lowest byte first whatever the machine's own order: 1 becomes 01 00 00 00.
std::string le32(std::uint32_t v) {
    std::string out;
    for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i) & 0xFF);
    return out;
}
// Writes UTF-16 code units low byte first, with no byte-order mark and no closing NUL; gamingRoot
// adds the NUL, and the damage cases leave it out on purpose.
std::string utf16(std::u16string_view text) {
    std::string out;
    for (char16_t u : text) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    }
    return out;
}
// Lays the file out as the RGBX signature, a 32-bit 1, a 32-bit count and then the names, each
// UTF-16 with a two-byte NUL. One folder "A" takes 12 + 2 + 2 = 16 bytes. The count is a parameter
// of its own so that a test can make it disagree with the names.
std::string gamingRoot(const std::vector<std::u16string>& folders, std::uint32_t count) {
    std::string out = "RGBX" + le32(1) + le32(count);
    for (const auto& f : folders) out += utf16(f) + std::string(2, '\0');
    return out;
}
std::string gamingRoot(const std::vector<std::u16string>& folders) {
    return gamingRoot(folders, static_cast<std::uint32_t>(folders.size()));
}

// Arguments go into the XML as they are, unescaped. Callers must therefore pass text that is
// already valid there, and can pass a stray byte or an empty publisher to spoil the manifest in
// one place. The last argument is whole Application elements; an empty one describes a package
// with nothing to start.
std::string manifest(std::string_view name, std::string_view publisher, std::string_view display,
                     std::string_view applications) {
    return R"(<?xml version="1.0" encoding="utf-8"?>
<Package xmlns="http://schemas.microsoft.com/appx/manifest/foundation/windows10" xmlns:uap="http://schemas.microsoft.com/appx/manifest/uap/windows10" IgnorableNamespaces="uap">
  <Identity Name=")" + std::string(name) + R"(" Publisher=")" + std::string(publisher) + R"(" Version="1.0.12.0" ProcessorArchitecture="x64" />
  <Properties><DisplayName>)" + std::string(display) + R"(</DisplayName><PublisherDisplayName>Studio</PublisherDisplayName></Properties>
  <Applications>)" + std::string(applications) + R"(</Applications>
</Package>
)";
}
// The program path matches the file that XboxDrive::game puts on the drive; change both together.
constexpr const char* kGameApp =
    R"(<Application Id="Game" Executable="bin\Forza.exe" EntryPoint="Windows.FullTrustApplication"><uap:VisualElements DisplayName="Forza" /></Application>)";

TEST(XboxGames, PublisherIdsAndFamilyNames) {
    EXPECT_EQ(packagePublisherId(kMicrosoft), "8wekyb3d8bbwe");
    EXPECT_EQ(packagePublisherId(kStudio), "jrsspszz6kfme");
    EXPECT_EQ(packagePublisherId("CN=\xC3\x89" "diteur Soci\xC3\xA9t\xC3\xA9, O=Jeux \xC3\x9Cn\xC3\xAF" "code \xF0\x9F\x8E\xAE, C=FR"),
              "zz1grc784z1n2")
        << "accents and a code point past U+FFFF (a surrogate pair)";
    EXPECT_EQ(packagePublisherId(""), "werc8gmrzge18");
    // Publishers that are not valid UTF-8 get no id instead of the hash of a repaired text. C3
    // lacks its second byte here, and ED A0 80 would decode to the lone surrogate U+D800.
    EXPECT_EQ(packagePublisherId("CN=\xC3"), "") << "cut UTF-8";
    EXPECT_EQ(packagePublisherId("CN=\xED\xA0\x80"), "") << "an encoded surrogate";
    EXPECT_EQ(packageFamilyName("Microsoft.624F8B84B80", kMicrosoft), "Microsoft.624F8B84B80_8wekyb3d8bbwe");
    EXPECT_EQ(packageFamilyName("", kMicrosoft), "");
    EXPECT_EQ(xboxLaunchAddress("Microsoft.624F8B84B80_8wekyb3d8bbwe", "Game"),
              "shell:AppsFolder\\Microsoft.624F8B84B80_8wekyb3d8bbwe!Game");

    // A package folder has five parts between underscores: name, version, architecture, resource
    // and publisher id. The family name keeps the first and the last, and an empty resource part
    // leaves two underscores in a row. The other rows give no family because they lack parts, or
    // because the name or the id has a character not allowed there, capitals in the id included.
    const std::pair<const char*, const char*> folders[] = {
        {"Microsoft.624F8B84B80_1.0.12.0_x64__8wekyb3d8bbwe", "Microsoft.624F8B84B80_8wekyb3d8bbwe"},
        {"Studio.Game_2.1.0.0_neutral_~_jrsspszz6kfme", "Studio.Game_jrsspszz6kfme"},
        {"Forza Horizon 5", ""},
        {"Studio.Game_jrsspszz6kfme", ""},
        {"Studio.Game_2.1.0.0_x64__JRSSPSZZ6KFME", ""},
        {"Studio.Game_2.1.0.0_x64__jrsspszz6kfmi", ""},  // i is not in the alphabet
        {"Stu dio_2.1.0.0_x64__jrsspszz6kfme", ""},
    };
    for (const auto& [folder, family] : folders) EXPECT_EQ(familyNameFromPackageFolder(folder), family) << folder;
}

TEST(XboxGames, GamingRootFiles) {
    // Three entries go in and two come out: the empty one is dropped, while the leading backslash
    // of the second is kept for the caller to deal with.
    const auto named = readGamingRoot(gamingRoot({u"XboxGames", u"\\Spiele \u00DC", u""}));
    ASSERT_TRUE(named.has_value());
    EXPECT_EQ(*named, (std::vector<std::string>{"XboxGames", "\\Spiele \xC3\x9C"}));
    // A count of zero is a valid file with an empty list, which differs from the nullopt given for
    // damage.
    EXPECT_EQ(readGamingRoot(gamingRoot({})), std::vector<std::string>{});
    // Bytes after the counted names are ignored.
    EXPECT_EQ(readGamingRoot(gamingRoot({u"A"}) + "trailing"), std::vector<std::string>{"A"});

    const std::string good = gamingRoot({u"XboxGames"});
    // Each row spoils one thing. The huge count must fail because the names run out, whatever
    // number it claims. The last row is well formed, but its 600000 units take 1,200,000 bytes,
    // past the 1,048,576 of a MiB.
    const std::pair<const char*, std::string> damaged[] = {
        {"another signature", "XGBR" + good.substr(4)},
        {"no count", "RGBX" + le32(1)},
        {"a count past the end", gamingRoot({u"XboxGames"}, 2)},
        {"a count of 4 billion", gamingRoot({u"XboxGames"}, 0xFFFFFFFFu)},
        {"a name without its NUL", "RGBX" + le32(1) + le32(1) + utf16(u"XboxGames")},
        {"a name cut in a code unit", "RGBX" + le32(1) + le32(1) + utf16(u"Xbox") + "G"},
        {"larger than 1 MiB", gamingRoot({std::u16string(600000, u'a')})},
    };
    for (const auto& [what, bytes] : damaged) EXPECT_FALSE(readGamingRoot(bytes).has_value()) << what;
    // The good file has 12 + 18 + 2 = 32 bytes, and each shorter start of it, from 0 to 31 bytes,
    // is refused. A file cut while being written never yields part of its list.
    for (std::size_t n = 0; n < good.size(); ++n) EXPECT_FALSE(readGamingRoot(good.substr(0, n)).has_value()) << n;
}

TEST(XboxGames, Manifests) {
    // The Helper application comes first but has no Executable, so the reader has to go past it.
    const auto m = readAppxManifest(manifest("Microsoft.624F8B84B80", kMicrosoft, "Forza Horizon 5",
                                             R"(<Application Id="Helper" />)" + std::string(kGameApp)));
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->Name, "Microsoft.624F8B84B80");
    EXPECT_EQ(m->Publisher, kMicrosoft);
    EXPECT_EQ(m->DisplayName, "Forza Horizon 5");
    EXPECT_EQ(m->AppId, "Game") << "the first application with a program";
    EXPECT_EQ(m->Executable, "bin\\Forza.exe");

    // UTF-16 with its byte-order mark, and a display name from resources.
    const std::string text = manifest("Studio.Game", kStudio, "ms-resource:AppDisplayName", kGameApp);
    std::string wide = "\xFF\xFE";
    // Adding a zero byte to each char makes UTF-16 only because this text is plain ASCII. Its XML
    // declaration still says utf-8, so the byte-order mark has to win over it.
    for (char ch : text) wide += std::string{ch, '\0'};
    const auto fromWide = readAppxManifest(wide);
    ASSERT_TRUE(fromWide.has_value());
    EXPECT_EQ(fromWide->Name, "Studio.Game");
    // An ms-resource: name points into the package's resources and is no title, so it reads as
    // empty and discovery can use the folder's name instead.
    EXPECT_EQ(fromWide->DisplayName, "");

    // Having no application is not an error for the reader. It is discovery that leaves such a
    // package out, as the Expansion folder shows further down.
    const auto dlc = readAppxManifest(manifest("Studio.Game.Dlc1", kStudio, "Expansion", ""));
    ASSERT_TRUE(dlc.has_value());
    EXPECT_EQ(dlc->AppId, "") << "a package without an application";

    // E9 followed by a blank is not UTF-8, an empty Publisher counts as none, and the cut at 150
    // bytes falls inside the Package tag. The Bundle row does have a full Identity, so its root
    // element alone must rule it out.
    const std::pair<const char*, std::string> bad[] = {
        {"Latin-1 saved as UTF-8", manifest("Studio.Game", kStudio, "Caf\xE9 Racer", kGameApp)},
        {"no Identity Publisher", manifest("Studio.Game", "", "Game", kGameApp)},
        {"not XML", "MZ\x90\x00\x03"},
        {"cut short", manifest("Studio.Game", kStudio, "Game", kGameApp).substr(0, 150)},
        {"another root", "<Bundle><Identity Name=\"a\" Publisher=\"CN=b\"/></Bundle>"},
        {"empty", ""},
    };
    for (const auto& [what, bytes] : bad) EXPECT_FALSE(readAppxManifest(bytes).has_value()) << what;
}

// A drive C: with games in XboxGames (no .GamingRoot) or in the folders a
// .GamingRoot names.
class XboxDrive : public ::testing::Test {
protected:
    // Writes the program even when the manifest names none, so a package that is left out is left
    // out for its manifest and not for a missing file. With content set, both files go one level
    // down, into Content.
    void game(const std::string& folder, const std::string& manifestText, bool content = false) {
        const std::string at = folder + (content ? "\\Content" : "");
        win.file(at + "\\appxmanifest.xml", manifestText);
        win.file(at + "\\bin\\Forza.exe");
    }
    std::vector<Game> discover(const StoreSystem& system) { return discoverXboxGames(system, {}); }
    // Keyed by the last part of the install path. Two games in folders of the same name would fall
    // together here, so the sizes checked below count distinct folder names.
    std::map<std::string, Game> byFolder(const std::vector<Game>& games) {
        std::map<std::string, Game> out;
        for (const Game& g : games) out[baseName(g.InstallLocation, platform::kNativePathStyle)] = g;
        return out;
    }
    // gtest builds the fixture anew for each test, so no test sees another's files.
    test::FakeWindows win;
};

TEST_F(XboxDrive, EveryKindOfGameFolder) {
    game("XboxGames\\Forza Horizon 5", manifest("Microsoft.624F8B84B80", kMicrosoft, "Forza Horizon 5", kGameApp));
    game("XboxGames\\Studio Game", manifest("Studio.Game", kStudio, "ms-resource:Title", kGameApp), true);
    game("XboxGames\\Expansion", manifest("Studio.Game.Dlc1", kStudio, "Expansion", ""), true);
    game("XboxGames\\Caf\xC3\xA9 Racer", manifest("Studio.Cafe", kStudio, "Caf\xE9 Racer", kGameApp));
    game("XboxGames\\Locked", manifest("Studio.Locked", kStudio, "Locked", kGameApp), true);
    win.folder("XboxGames\\Microsoft.Unlisted_1.0.0.0_x64__8wekyb3d8bbwe");
    // This folder can be listed and shows no manifest, so it is no game, unlike the unlisted one,
    // where nobody can tell.
    win.folder("XboxGames\\Half Installed\\Content\\bin");
    win.file("XboxGames\\GamingRoot.txt", "a file, not a game folder");

    StoreSystem system = win.system();
    const std::string locked = win.c("XboxGames\\Locked\\Content\\appxmanifest.xml");
    const std::string unlisted = win.c("XboxGames\\Microsoft.Unlisted_1.0.0.0_x64__8wekyb3d8bbwe");
    // Fails for one path and reads the real file for the others, so Locked has a manifest that
    // exists but cannot be opened.
    system.readFile = [&](const std::string& path, std::size_t max) -> std::optional<std::string> {
        if (path == locked) return std::nullopt;
        return platform::readFilePrefix(path, max);
    };
    // Returns false for the unlisted folder without calling each, which tells a failed listing
    // from an empty folder.
    system.listNames = [&](const std::string& folder, const std::function<void(std::string_view)>& each) {
        return folder != unlisted && platform::listNames(folder, each);
    };
    std::vector<std::string> messages;
    const auto games = byFolder(discoverXboxGames(system, [&](const std::string& m) { messages.push_back(m); }));
    // Seven counts the folders below XboxGames before their manifests are judged; GamingRoot.txt
    // is a file and is not among them. Five of the seven become games.
    EXPECT_EQ(messages, std::vector<std::string>{"Reading 7 Xbox game folder(s)"});

    struct Want {
        const char* folder;
        const char* id;
        const char* name;
        const char* launch;
        const char* program;  // below the folder; "" for none
    };
    // Without a usable manifest the id comes from the family name held in the folder's name, or
    // else from the folder's name itself. Such games get no launch address even when the family is
    // known, since the application's id stands only in the manifest.
    const Want want[] = {
        {"Forza Horizon 5", "xbox:Microsoft.624F8B84B80_8wekyb3d8bbwe", "Forza Horizon 5",
         "shell:AppsFolder\\Microsoft.624F8B84B80_8wekyb3d8bbwe!Game", "bin\\Forza.exe"},
        {"Studio Game", "xbox:Studio.Game_jrsspszz6kfme", "Studio Game", "shell:AppsFolder\\Studio.Game_jrsspszz6kfme!Game",
         "Content\\bin\\Forza.exe"},
        // Damaged or unreadable manifests, and a folder that cannot be listed:
        // found by the folder, their program left to the scan.
        {"Caf\xC3\xA9 Racer", "xbox:Caf\xC3\xA9 Racer", "Caf\xC3\xA9 Racer", "", ""},
        {"Locked", "xbox:Locked", "Locked", "", ""},
        {"Microsoft.Unlisted_1.0.0.0_x64__8wekyb3d8bbwe", "xbox:Microsoft.Unlisted_8wekyb3d8bbwe",
         "Microsoft.Unlisted_1.0.0.0_x64__8wekyb3d8bbwe", "", ""},
    };
    // Stops here on a wrong count, as the loop only looks for the expected folders and would not
    // notice an extra one.
    ASSERT_EQ(games.size(), std::size(want)) << "the DLC and the folder without a manifest are none";
    for (const auto& w : want) {
        SCOPED_TRACE(w.folder);
        ASSERT_TRUE(games.contains(w.folder));
        const Game& g = games.at(w.folder);
        EXPECT_EQ(g.ID, w.id);
        EXPECT_EQ(g.Name, w.name);
        EXPECT_EQ(g.Source, "Xbox");
        EXPECT_EQ(g.InstallLocation, win.c(std::string("XboxGames\\") + w.folder));
        EXPECT_EQ(g.LaunchTarget, w.launch);
        EXPECT_EQ(g.Executable, *w.program ? win.c(std::string("XboxGames\\") + w.folder + "\\" + w.program) : "");
        EXPECT_TRUE(g.Installed);
    }

    // Where no client may start games, the program does.
    for (const Game& g : discover(win.system(false))) EXPECT_EQ(g.LaunchTarget, "") << g.Name;
}

TEST_F(XboxDrive, GamingRootNamesTheFolders) {
    game("XboxGames\\Default Game", manifest("Studio.Default", kStudio, "Default Game", kGameApp));
    game("Spiele \xC3\x9C\\Forza Horizon 5", manifest("Microsoft.624F8B84B80", kMicrosoft, "Forza Horizon 5", kGameApp));
    game("Games\\Xbox\\Studio Game", manifest("Studio.Game", kStudio, "Studio Game", kGameApp), true);

    // The drive's file names its folders: XboxGames is then not read.
    win.file(".GamingRoot",
             gamingRoot({u"\\Spiele \u00DC", u"C:\\Games\\Xbox", u"Games/Xbox", u"\\..\\Outside", u"Missing"}));
    // Five entries lead to two games. The second and third both mean Games\Xbox, one written with
    // the drive and one relative with a forward slash. No game was put in Outside or Missing, so
    // those entries add nothing.
    auto games = byFolder(discover(win.system()));
    EXPECT_EQ(games.size(), 2u);
    EXPECT_TRUE(games.contains("Forza Horizon 5"));
    EXPECT_TRUE(games.contains("Studio Game"));

    // Without the file, XboxGames.
    std::filesystem::remove(platform::fsPath(win.c(".GamingRoot")));
    games = byFolder(discover(win.system()));
    EXPECT_EQ(games.size(), 1u);
    EXPECT_TRUE(games.contains("Default Game"));

    // A damaged file names no folders, and XboxGames is not read in its place.
    const std::string good = gamingRoot({u"XboxGames"});
    // The damage is a wrong signature, a count of nine with one name behind it, and a last name
    // without its two NUL bytes.
    for (const std::string& bad : {"XGBR" + good.substr(4), gamingRoot({u"XboxGames"}, 9), good.substr(0, good.size() - 2)}) {
        win.file(".GamingRoot", bad);
        EXPECT_TRUE(discover(win.system()).empty());
    }
    win.file(".GamingRoot", good);
    // The same drive with the intact file gives its game again, so the empty results above came
    // from the damage alone.
    EXPECT_EQ(discover(win.system()).size(), 1u);
}

TEST_F(XboxDrive, NoDrivesOrNoGameFoldersGiveNothing) {
    EXPECT_TRUE(discover(win.system()).empty());
    win.folder("XboxGames");
    EXPECT_TRUE(discover(win.system()).empty());
    game("XboxGames\\Forza Horizon 5", manifest("Microsoft.624F8B84B80", kMicrosoft, "Forza Horizon 5", kGameApp));
    StoreSystem none = win.system();
    // The game is on the drive by now, so nothing is found only because there is no drive root to
    // start from.
    none.driveRoots.clear();
    EXPECT_TRUE(discover(none).empty());
}

}  // namespace
}  // namespace corvane
