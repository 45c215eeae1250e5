// The EA app's installerdata.xml files as its games lay them out, read
// through a small Windows in a temporary folder (either build).
#include <gtest/gtest.h>

#include "discovery/ea_app.h"
#include "support/fake_windows.h"
#include "support/test_support.h"

namespace corvane {
namespace {

// The wanted entries are deliberately not the first ones: the German title stands before the
// English one, and the trial launcher before the full one. A reader that took the first match
// would return the wrong title and program.
const std::string kNewLayout = R"(<?xml version="1.0" encoding="UTF-8"?>
<DiPManifest version="4.0">
  <gameTitles>
    <gameTitle locale="de_DE">Alpha Spiel</gameTitle>
    <gameTitle locale="en_US">Alpha Game</gameTitle>
  </gameTitles>
  <contentIDs><contentID>71171</contentID><contentID>71172</contentID></contentIDs>
  <runtime>
    <launcher uid="trial"><filePath>[HKEY_LOCAL_MACHINE\SOFTWARE\EA Games\Alpha\Install Dir]trial.exe</filePath><trial>1</trial></launcher>
    <launcher uid="full"><filePath>[HKEY_LOCAL_MACHINE\SOFTWARE\EA Games\Alpha\Install Dir]bin\alpha.exe</filePath><trial>0</trial></launcher>
  </runtime>
</DiPManifest>
)";

// Here the title sits under metadata, the launcher has no trial element, and its path has no
// registry prefix. With no English title present, the French one has to serve.
const std::string kOldLayout = R"(<?xml version="1.0"?>
<game>
  <metadata><localeInfo locale="fr_FR"><title>Beta Jeu</title></localeInfo></metadata>
  <contentIDs><contentID>OFB-EAST:1234</contentID></contentIDs>
  <runtime><launcher><filePath>beta.exe</filePath></launcher></runtime>
</game>
)";

// The text as UTF-16 (little or big endian) with or without a byte-order mark.
std::string utf16(std::string_view ascii, bool littleEndian, bool bom) {
    std::string out;
    if (bom) out += littleEndian ? "\xFF\xFE" : "\xFE\xFF";
    // Each ASCII character becomes two bytes, one of them zero: '<' (0x3C) turns into 3C 00 in
    // little endian and 00 3C in big endian. Characters beyond ASCII would come out wrong, so the
    // sample texts contain none.
    for (char c : ascii) {
        if (littleEndian) {
            out += c;
            out += '\0';
        } else {
            out += '\0';
            out += c;
        }
    }
    return out;
}

TEST(EaInstallerData, BothLayoutsAndTheirEncodings) {
    struct Case {
        std::string what, bytes;
        // Says whether a result is expected at all. A known root element without a title is still
        // read, with an empty Title, but an unknown root, a text cut off inside the first title or
        // a false byte-order mark gives no result.
        bool read;
        std::string title;
        std::vector<std::string> ids;
        std::string launcher;
    };
    // Reading keeps the registry prefix as it stands; turning it into a real path is the work of
    // resolveEaPath, tested below.
    const std::string alphaLauncher = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\EA Games\\Alpha\\Install Dir]bin\\alpha.exe";
    const Case cases[] = {
        {"UTF-8", kNewLayout, true, "Alpha Game", {"71171", "71172"}, alphaLauncher},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + kNewLayout, true, "Alpha Game", {"71171", "71172"},
         alphaLauncher},
        {"UTF-16 with a byte-order mark", utf16(kNewLayout, true, true), true, "Alpha Game", {"71171", "71172"},
         alphaLauncher},
        {"UTF-16 big endian", utf16(kOldLayout, false, true), true, "Beta Jeu", {"OFB-EAST:1234"}, "beta.exe"},
        {"the older layout", kOldLayout, true, "Beta Jeu", {"OFB-EAST:1234"}, "beta.exe"},
        {"a mark that lies about the encoding", "\xFF\xFE" + kNewLayout, false, "", {}, ""},
        {"cut short", kNewLayout.substr(0, 120), false, "", {}, ""},
        {"another document", "<?xml version=\"1.0\"?><other/>", false, "", {}, ""},
        {"not XML", "{\"title\": \"json\"}", false, "", {}, ""},
        {"empty", "", false, "", {}, ""},
        {"no title", "<DiPManifest><contentIDs><contentID>1</contentID></contentIDs></DiPManifest>", true, "", {"1"}, ""},
    };
    for (const auto& c : cases) {
        const auto d = readEaInstallerData(c.bytes);
        ASSERT_EQ(d.has_value(), c.read) << c.what;
        // The assertion above has already compared this with the expected outcome, so a missing
        // result is correct here and there are no fields to look at.
        if (!d) continue;
        EXPECT_EQ(d->Title, c.title) << c.what;
        EXPECT_EQ(d->ContentIds, c.ids) << c.what;
        EXPECT_EQ(d->LauncherPath, c.launcher) << c.what;
    }
}

TEST(EaInstallerData, RegistryPrefixesResolve) {
    test::FakeWindows win;
    // Alpha exists just in the 32-bit part of the registry and Gamma just in the 64-bit part, yet
    // both are asked for by the same kind of path, so both views have to be tried. Alpha's folder
    // also ends in a backslash and Gamma's does not, and the joined path must have exactly one
    // either way.
    win.machineKey("Software\\Wow6432Node\\EA Games\\Alpha", {{"Install Dir", "C:\\EA Games\\Alpha\\"}});
    win.machineKey("Software\\EA Games\\Gamma", {{"Install Dir", "D:\\Gamma"}});
    win.userKey("Software\\EA Games\\Delta", {{"Install Dir", "C:\\Delta"}});
    const RegistryReader registry = win.system().registry;
    struct Case {
        std::string path, expected;
    };
    const Case cases[] = {
        {"[HKEY_LOCAL_MACHINE\\SOFTWARE\\EA Games\\Alpha\\Install Dir]bin\\alpha.exe", "C:\\EA Games\\Alpha\\bin\\alpha.exe"},
        {"[HKEY_LOCAL_MACHINE\\SOFTWARE\\EA Games\\Gamma\\Install Dir]g.exe", "D:\\Gamma\\g.exe"},  // the 64-bit view
        {"[HKEY_CURRENT_USER\\SOFTWARE\\EA Games\\Delta\\Install Dir]d.exe", "C:\\Delta\\d.exe"},
        {"[HKEY_LOCAL_MACHINE\\SOFTWARE\\EA Games\\Missing\\Install Dir]x.exe", ""},
        {"[HKEY_LOCAL_MACHINE\\SOFTWARE\\EA Games\\Alpha\\Install Dir", ""},
        {"[HKEY_CLASSES_ROOT\\x\\y]z.exe", ""},
        {"bin\\game.exe", "C:\\Games\\Here\\bin\\game.exe"},
        {"C:\\Elsewhere\\game.exe", "C:\\Elsewhere\\game.exe"},
        {"", ""},
    };
    // A prefix that cannot be resolved (missing key, no closing bracket, another registry root)
    // gives an empty path instead of a guess. A relative path is joined to the install folder and
    // an absolute one is kept, but an empty path stays empty and does not become the folder
    // itself.
    for (const auto& c : cases) EXPECT_EQ(resolveEaPath(c.path, "C:\\Games\\Here", registry), c.expected) << c.path;
}

TEST(EaGames, TheGamesFoldersTheRegistryNames) {
    test::FakeWindows win;
    // The uninstall record of one EA game names the games folder.
    win.machineKey("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{Alpha}",
                   {{"DisplayName", "Alpha Game"}, {"Publisher", "Electronic Arts"},
                    {"InstallLocation", "C:\\EA Games\\Alpha"}});
    // Needed for the executable: Alpha's launcher path in its installer data starts with a
    // reference to this value.
    win.machineKey("Software\\Wow6432Node\\EA Games\\Alpha", {{"Install Dir", "C:\\EA Games\\Alpha\\"}});
    // The EA app's own setting names another.
    win.machineKey("Software\\Wow6432Node\\Electronic Arts\\EA Desktop", {{"DownloadInPlaceDir", "C:\\Library\\EA\\"}});
    win.file("EA Games\\Alpha\\__Installer\\installerdata.xml", kNewLayout);
    win.file("EA Games\\Alpha\\bin\\alpha.exe");
    win.file("Library\\EA\\Beta\\__Installer\\installerdata.xml", utf16(kOldLayout, true, true));
    win.file("Library\\EA\\Beta\\beta.exe");
    // This folder and the next have an installer file but yield no game: the first is broken XML,
    // the second is readable but has no title.
    win.file("Library\\EA\\Broken\\__Installer\\installerdata.xml", "<DiPManifest><gameTitles>");
    win.file("Library\\EA\\Unnamed\\__Installer\\installerdata.xml", "<DiPManifest/>");
    win.file("Library\\EA\\No Installer\\game.exe");
    // A record of another publisher names nothing.
    win.machineKey("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{Other}",
                   {{"DisplayName", "Other"}, {"Publisher", "Someone"}, {"InstallLocation", "C:\\Other\\Game"}});
    // The data is valid, so it is the record's publisher that keeps this folder from being read.
    win.file("Other\\Game\\__Installer\\installerdata.xml", kNewLayout);

    std::vector<std::string> messages;
    const auto games = discoverEaGames(win.system(), [&](const std::string& m) { messages.push_back(m); });
    ASSERT_EQ(games.size(), 2u);
    // The four are Alpha, Beta, Broken and Unnamed: files are counted even if no game comes of
    // them. "No Installer" has no such file and does not count.
    EXPECT_EQ(messages, std::vector<std::string>{"Read 4 EA app install record(s)"});
    // The ID uses the first content ID alone, while the launch link below carries both, joined by
    // a comma.
    EXPECT_EQ(games[0].ID, "ea:71171");
    EXPECT_EQ(games[0].Name, "Alpha Game");
    EXPECT_EQ(games[0].Source, "EA");
    EXPECT_EQ(games[0].InstallLocation, win.c("EA Games\\Alpha"));
    EXPECT_EQ(games[0].Executable, win.c("EA Games\\Alpha\\bin\\alpha.exe"));
    EXPECT_EQ(games[0].LaunchTarget, "origin2://game/launch?offerIds=71171,71172");
    EXPECT_EQ(games[1].ID, "ea:OFB-EAST:1234");
    EXPECT_EQ(games[1].Name, "Beta Jeu");
    EXPECT_EQ(games[1].Executable, win.c("Library\\EA\\Beta\\beta.exe"));
    // In a Wine prefix: the game's own program.
    const auto inPrefix = discoverEaGames(win.system(false), {});
    ASSERT_EQ(inPrefix.size(), 2u);
    // Outside real Windows the origin2 link is not used, and the target is the executable found
    // before. The empty callback passed above shows that progress reporting is optional.
    EXPECT_EQ(inPrefix[0].LaunchTarget, games[0].Executable);
}

}  // namespace
}  // namespace corvane
