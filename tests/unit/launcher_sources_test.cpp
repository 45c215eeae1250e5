/*
 * Checks how finds from several sources are reduced to one entry per game. launcherGameKey turns a
 * start command into a short key, and mergeLauncherFinds joins launcher games, programs found in
 * Wine prefixes and Steam shortcuts. An entry that repeats an earlier one disappears but can still
 * pass on a later time of play.
 */
#include <gtest/gtest.h>

#include "discovery/launcher_sources.h"

namespace corvane {
namespace {

TEST(LauncherSources, KeysOfLauncherCommands) {
    // A key is the launcher's name and the game's id in lower case, so both forms of Heroic
    // address work: Quail gives heroic:quail. The address may follow a wrapper such as flatpak or
    // env. Without a usable id, or for another scheme, the key is empty.
    const std::pair<const char*, const char*> cases[] = {
        {"heroic://launch?appName=Fortnite&runner=legendary", "heroic:fortnite"},
        {"/usr/bin/flatpak run com.heroicgameslauncher.hgl --no-gui heroic://launch/legendary/Quail", "heroic:quail"},
        {"\"/opt/Heroic/heroic\" heroic://launch/1207658924", "heroic:1207658924"},
        {"lutris:rungameid/12", "lutris:12"},
        {"env LUTRIS_SKIP_INIT=1 lutris lutris:rungameid/7", "lutris:7"},
        {"itch://caves/3f2a-b1/launch", "itch:3f2a-b1"},
        {"steam://rungameid/440", ""},
        {"heroic://launch", ""},
        {"lutris:rungame/slug-name", ""},
        {"", ""},
    };
    for (const auto& [command, key] : cases) EXPECT_EQ(launcherGameKey(command), key) << command;
}

Game entry(std::string id, std::string folder, std::string exe = {}, std::string target = {}, std::int64_t played = 0) {
    Game g;
    g.ID = std::move(id);
    // Copies from g.ID because id has already been moved from.
    g.Name = g.ID;
    g.InstallLocation = std::move(folder);
    g.Executable = std::move(exe);
    g.LaunchTarget = std::move(target);
    g.LastPlayed = played;
    return g;
}

std::vector<std::string> ids(const std::vector<Game>& games) {
    std::vector<std::string> out;
    for (const auto& g : games) out.push_back(g.ID);
    return out;
}

TEST(LauncherSources, EachGameStandsOnceAcrossLaunchersPrefixesAndShortcuts) {
    std::vector<Game> launchers = {
        entry("lutris:1", "/home/u/Games/wow", "/home/u/Games/wow/drive_c/WoW/wow.exe", "lutris:rungameid/1", 100),
        entry("epic:Quail", "/home/u/Games/Heroic/Quail", "/home/u/Games/Heroic/Quail/q.exe",
              "heroic://launch?appName=Quail&runner=legendary"),
        entry("bottles:b/Tool", "/home/u/.local/share/bottles/bottles/b/drive_c/Tool",
              "/home/u/.local/share/bottles/bottles/b/drive_c/Tool/tool.exe"),
    };
    std::vector<Game> prefix = {
        // In the prefix that Lutris keeps as the game's folder.
        entry("reg:wow", "/home/u/Games/wow/drive_c/WoW", "", "", 300),
        // The folder of a launcher's executable.
        entry("reg:tool", "/home/u/.local/share/bottles/bottles/b/drive_c/Tool"),
        // Only in ~/.wine.
        entry("reg:solo", "/home/u/.wine/drive_c/Solo", "/home/u/.wine/drive_c/Solo/solo.exe"),
        // A folder whose name merely starts like a launcher's.
        entry("reg:wow2", "/home/u/Games/wow2/x"),
    };
    // The first shortcut repeats a game through its arguments, the second through the executable
    // of reg:solo, and the third matches nothing and must stay.
    std::vector<Game> shortcuts = {
        entry("steam-shortcut:1", "", "heroic", "steam://rungameid/1", 500),
        entry("steam-shortcut:2", "", "/home/u/.wine/drive_c/Solo/solo.exe", "steam://rungameid/2"),
        entry("steam-shortcut:3", "/opt/emu", "/opt/emu/emu", "steam://rungameid/3"),
    };
    // This address is written differently from the launch target of epic:Quail, but both give the
    // key heroic:quail.
    shortcuts[0].LaunchArgs = "heroic://launch/legendary/Quail";
    // One prefix folder ends in a slash and the other doesn't; both must cover what lies below
    // them. A plain comparison of text would also take /home/u/Games/wow2 for part of
    // /home/u/Games/wow.
    const auto merged = mergeLauncherFinds(launchers, prefix, shortcuts,
                                           {"/home/u/Games/wow", "/home/u/.local/share/bottles/bottles/b/"});
    // Ten finds shrink to six. Launcher games come first, then prefix programs, then shortcuts,
    // each group in its given order.
    EXPECT_EQ(ids(merged), (std::vector<std::string>{"lutris:1", "epic:Quail", "bottles:b/Tool", "reg:solo",
                                                     "reg:wow2", "steam-shortcut:3"}));
    EXPECT_EQ(merged[0].LastPlayed, 300) << "the prefix's record was played later";
    EXPECT_EQ(merged[1].LastPlayed, 500) << "the shortcut starting the Heroic game was played later";
}

}  // namespace
}  // namespace corvane
