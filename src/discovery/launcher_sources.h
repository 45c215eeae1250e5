#pragma once
// The launchers that keep games outside the big stores' own files: Heroic,
// Lutris, Bottles, itch, Steam's non-Steam shortcuts and every Wine prefix,
// read together so that one game seen by two of them stands once.
#include <string>
#include <vector>

#include "discovery/launcher_find.h"

namespace corvane {

// Each source in turn over the user's folders and the Steam roots: Heroic,
// Lutris, Bottles, itch, then the Wine prefixes (~/.wine, those the
// launchers name, Proton's), then Steam's shortcuts. A prefix's title that a
// launcher already gave (the same folder, or the launcher's executable inside
// it) is left out, and so is a shortcut that starts another launcher's game.
std::vector<Game> discoverLauncherGames(const platform::UserFolders& folders, const std::vector<std::string>& steamRoots,
                                        const LauncherMessage& message);

}  // namespace corvane
