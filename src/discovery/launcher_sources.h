#pragma once
// The launchers that keep games outside the big stores' own files: Heroic,
// Lutris, Bottles, itch, Steam's non-Steam shortcuts and every Wine prefix,
// read together so that one game seen by two of them stands once.
#include <string>
#include <string_view>
#include <vector>

#include "discovery/launcher_find.h"

namespace corvane {

// The launcher game a command starts, as "heroic:<app name>",
// "lutris:<id>" or "itch:<cave id>" (lower case); empty for any other
// command. Reads launch addresses and the command lines of shortcuts alike.
std::string launcherGameKey(std::string_view command);

// One list out of the three kinds of finds: the launchers' own games first,
// then the prefixes' titles that no launcher gave (their folder, the
// launcher's executable in it, or a launcher keeping the whole prefix as
// the game's folder), then the shortcuts that start neither a launcher's game
// nor a program already listed. A title left out hands its last play time to
// the entry that stands for it.
std::vector<Game> mergeLauncherFinds(std::vector<Game> launcherGames, std::vector<Game> prefixGames,
                                 std::vector<Game> shortcuts, const std::vector<std::string>& prefixes);

// Each source in turn over the user's folders and the Steam roots: Heroic,
// Lutris, Bottles, itch, then the Wine prefixes (~/.wine, those the
// launchers name, Proton's), then Steam's shortcuts. A prefix's title that a
// launcher already gave (the same folder, or the launcher's executable inside
// it) is left out, and so is a shortcut that starts another launcher's game.
// Every title's InstallLocation, when set, is a cleaned folder that its source
// found to exist (the scan does not ask again).
std::vector<Game> discoverLauncherGames(const platform::UserFolders& folders, const std::vector<std::string>& steamRoots,
                                        const LauncherMessage& message);

}  // namespace corvane
