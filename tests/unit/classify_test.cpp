/*
 * Checks the rules that sort an installed program into launcher, game, application or nothing,
 * that label where it came from, and that take file paths out of icon and command texts. The local
 * classify helper chains the rule functions in a fixed order, and the first one that accepts a
 * record decides its kind. Each test walks a table of inputs with expected results and prints the
 * input on a mismatch, so a new case is one more row. The rules take plain strings, so Windows and
 * Unix folders stand side by side in one table.
 */
#include <gtest/gtest.h>

#include "rules/classify.h"

namespace corvane {
namespace {

// The kind an installed-program record gets (launcher before game before
// application) and its source label.
struct Classified {
    // One of "launcher", "game", "app" or "none", the four results classify can return.
    std::string kind;
    std::string source;
};

// The order of the checks carries the result: Far Cry 6 below the Ubisoft launcher's folder stops
// at the first check and never reaches the game rule. A launcher takes its label from
// launcherSource. The other three kinds share the one from sourceFrom, so even a driver of kind
// "none" has a source to compare.
Classified classify(std::string_view name, std::string_view publisher, std::string_view folder) {
    if (isLauncherApp(name, publisher, folder)) return {"launcher", launcherSource(name, publisher, folder)};
    const std::string source = sourceFrom(name, publisher, folder);
    if (looksLikeGame(name, publisher, folder)) return {"game", source};
    if (looksLikeExternalApp(name, publisher, folder)) return {"app", source};
    return {"none", source};
}

TEST(Classify, KindsAndSources) {
    struct Case {
        std::string name, publisher, folder;
        std::string kind, source;
    };
    // Rows that share most fields show which one decides. Fortnite and Engine Tools have the same
    // publisher and parent folder, yet the folder UE_5.1 turns the kind from game to app while the
    // source stays Epic Games.
    const Case cases[] = {
        {"Steam", "Valve Corporation", "C:\\Program Files (x86)\\Steam", "launcher", "Steam"},
        // Launcher names count as whole words only: these are games.
        {"SteamWorld Dig", "Image & Form", "D:\\Games\\SteamWorld Dig", "game", "Installed"},
        {"Origin Story", "", "D:\\Games\\Origin Story", "launcher", "EA"},
        {"Ubisoft Connect", "Ubisoft", "C:\\Program Files (x86)\\Ubisoft\\Ubisoft Game Launcher", "launcher", "Ubisoft"},
        // Below the Ubisoft launcher's own folder: a launcher, whatever the name.
        {"Far Cry 6", "Ubisoft", "C:\\Program Files (x86)\\Ubisoft\\Ubisoft Game Launcher\\games\\Far Cry 6", "launcher",
         "Ubisoft"},
        {"Social Club", "Rockstar Games", "C:\\Program Files\\Rockstar Games\\Launcher", "launcher", "Rockstar Games"},
        {"Social Club", "Rockstar Games", "/opt/Rockstar Games/Launcher", "launcher", "Rockstar Games"},
        {"Far Cry 6", "Ubisoft", "E:\\Library\\Far Cry 6", "game", "Ubisoft"},
        {"Fortnite", "Epic Games, Inc.", "C:\\Program Files\\Epic Games\\Fortnite", "game", "Epic Games"},
        {"Half-Life 2", "Valve", "C:\\Steam\\steamapps\\common\\Half-Life 2", "game", "Steam"},
        {"Half-Life 2", "Valve", "/data/SteamLibrary/steamapps/common/Half-Life 2", "game", "Steam"},
        // "steamapps" is tried before "epic games".
        {"Rocket League", "Epic Games", "C:\\Steam\\steamapps\\common\\rocketleague", "game", "Steam"},
        {"Diablo IV", "Blizzard Entertainment", "C:\\Program Files (x86)\\Diablo IV", "game", "Battle.net"},
        {"The Witcher 3", "CD Projekt Red", "C:\\GOG Games\\The Witcher 3", "game", "GOG"},
        {"Battlefield 1", "Electronic Arts", "C:\\Program Files\\EA Games\\Battlefield 1", "game", "EA"},
        {"Halo Infinite", "Xbox Game Studios", "C:\\XboxGames\\Halo Infinite", "game", "Xbox"},
        {"Transformers Devastation", "", "D:\\Old\\TFD", "game", "Standalone"},
        {"Some Indie", "", "D:\\Games\\Some Indie", "game", "Installed"},
        {"Some Indie", "", "/home/u/Games/Some Indie", "game", "Installed"},
        {"Some Indie", "", "D:/Games/Some Indie", "game", "Installed"},
        // Blocked engine folder: never a game.
        {"Engine Tools", "Epic Games, Inc.", "C:\\Program Files\\Epic Games\\UE_5.1", "app", "Epic Games"},
        {"Notepad++", "Notepad++ Team", "C:\\Program Files\\Notepad++", "app", "Installed"},
        {"NVIDIA Graphics Driver", "NVIDIA Corporation", "C:\\Program Files\\NVIDIA Corporation\\Display.Driver",
         "none", "Installed"},
        {"Microsoft Visual C++ 2019 Redistributable", "Microsoft Corporation", "C:\\Program Files\\VC", "none",
         "Installed"},
        {"Java Runtime", "Oracle", "C:\\Program Files\\Java", "none", "Installed"},
    };
    for (const auto& c : cases) {
        const auto got = classify(c.name, c.publisher, c.folder);
        // Both checks are EXPECT, so a wrong kind does not hide a wrong source and the remaining
        // rows still run.
        EXPECT_EQ(got.kind, c.kind) << c.name << " | " << c.folder;
        EXPECT_EQ(got.source, c.source) << c.name << " | " << c.folder;
    }
    // No particular store is recognised for this launcher, so the label falls back to the general
    // "Launcher".
    EXPECT_EQ(launcherSource("Playnite", "", "C:\\Playnite"), "Launcher");
}

// Launcher names are whole names or whole words of the display name.
TEST(Classify, LauncherNamesMatchWholeWords) {
    struct Case {
        std::string name;
        bool launcher;
    };
    // Origin Story counts because Origin stands there as a word of its own, while in Origins and
    // Originator the letters run on. Idea app and Sea app-lication contain the letters "ea app",
    // but these begin inside a longer word.
    const Case cases[] = {
        {"Steam", true},
        {"  STEAM  ", true},
        {"Steam Link", true},
        {"Origin", true},
        {"EA app", true},
        {"Battle.net", true},
        {"Battle.net (beta)", true},
        {"GOG GALAXY 2.0", true},
        {"Epic Games Launcher", true},
        {"Ubisoft Connect", true},
        {"Rockstar Games Launcher", true},
        {"Riot Client", true},
        {"Xbox App", true},
        {"Origin Story", true},
        {"SteamWorld Dig", false},
        {"SteamWorld Dig 2", false},
        {"Steamroll", false},
        {"Assassin's Creed Origins", false},
        {"Originator", false},
        {"Teamsteam", false},
        {"Steam\xC3\xA9", false},  // a non-ASCII letter continues the word
        {"Dreamsteam Deluxe", false},
        {"Mass Effect", false},
        {"Sea app-lication", false},
        {"Idea app", false},
    };
    // The publisher is empty and the folder names no launcher, so the name alone decides.
    for (const auto& c : cases) EXPECT_EQ(isLauncherApp(c.name, "", "D:\\Library\\X"), c.launcher) << c.name;
}

TEST(Classify, IconPaths) {
    struct Case {
        std::string icon, path;
    };
    // Quotes, outer blanks and a trailing icon index are removed, a negative index such as -101
    // included. The index may stand behind the closing quote or inside the quotes. Upper and lower
    // case stay as given.
    const Case cases[] = {
        {"\"C:\\Games\\Foo\\foo.exe\",0", "C:\\Games\\Foo\\foo.exe"},
        {"\"C:\\Games\\Foo\\foo.exe,0\"", "C:\\Games\\Foo\\foo.exe"},
        {"C:\\Games\\Foo\\FOO.EXE,-101", "C:\\Games\\Foo\\FOO.EXE"},
        {"  \"C:\\Games\\Foo\\game.ico\"  ", "C:\\Games\\Foo\\game.ico"},
        {"C:\\Games\\A,B\\game.ico", "C:\\Games\\A,B\\game.ico"},  // a comma in a folder name stays
        {"a.exe,0", "a.exe"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(cleanIconPath(c.icon), c.path) << c.icon;
}

TEST(Classify, ExecutableFromCommand) {
    struct Case {
        std::string command, executable;
    };
    // An unquoted command is cut behind its .exe name and not at the first blank, so the blank in
    // Program Files survives while /S goes. The extension matches in either case. Text without an
    // executable gives an empty string.
    const Case cases[] = {
        {"\"C:\\Program Files\\Foo\\unins000.exe\" /SILENT", "C:\\Program Files\\Foo\\unins000.exe"},
        {"\"C:\\Foo\\Setup.EXE\"", "C:\\Foo\\Setup.EXE"},
        {"C:\\Program Files\\Foo\\uninstall.exe /S", "C:\\Program Files\\Foo\\uninstall.exe"},
        {"MsiExec.exe /X{1234}", "MsiExec.exe"},
        {"rundll32.exe dfshim.dll,ShArpMaintain app.application", "rundll32.exe"},
        {"\"C:\\Foo\\a.exe", "C:\\Foo\\a.exe"},  // no closing quote
        // The dot of "Foo.d" is in a folder name: no extension, and no ".exe" anywhere.
        {"\"C:\\Foo.d\\tool\" -x", ""},
        {"   ", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(executableFromCommand(c.command), c.executable) << c.command;
}

}  // namespace
}  // namespace corvane
