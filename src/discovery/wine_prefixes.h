#pragma once
// The games installed inside Wine prefixes on Linux: each prefix read as the
// small Windows it is, through the same record readers the Windows build
// uses for its registry and its shared program data.
#include <string>
#include <string_view>
#include <vector>

#include "discovery/launcher_find.h"
#include "platform/paths.h"

namespace corvane {

// A folder holding system.reg and drive_c.
bool isWinePrefix(std::string_view folder);

struct WinePrefix {
    std::string Path;     // as first named, lexically cleaned
    bool Proton = false;  // Steam's: compatdata/<id>/pfx
};

// The prefixes to read, in this order: <home>/.wine, the named prefixes
// (absolute ones), then steamapps/compatdata/<id>/pfx of each Steam root
// (ids in name order). Only folders that are prefixes count, each real folder
// once (the same folder reached by another text or through a link is left
// out). A prefix is Proton's when found below a root's compatdata or when its
// real path is compatdata/<id>/pfx.
std::vector<WinePrefix> winePrefixes(const platform::UserFolders& folders, const std::vector<std::string>& steamRoots,
                                     const std::vector<std::string>& namedPrefixes);

// The games of every prefix (winePrefixes): the installed-program records of
// system.reg (the local machine's, both views) and user.reg (the current
// user's) through installedProgramCandidate with the prefix's path map
// (games only: launchers and applications are not listed; their pictures are
// left to the scan, as for every launcher's titles), except in Proton
// prefixes, whose records are Steam's own games; and the Epic manifests below
// the prefix's C:\ProgramData (discoverEpicIn with the path map), in every
// prefix. A registry file that is missing, larger than kMaxWineRegistryBytes
// or not Wine's gives no records. Every game is started in its prefix: an
// ".exe" through LaunchTarget "env" and LaunchArgs
// `WINEPREFIX="<prefix>" wine "<executable>"` when `wine` is on the search
// path, else (and for anything else) LaunchTarget is the executable; a game
// without an executable is left out. winePrefixes lists every prefix read.
// message hears "Reading Wine prefix <path>" for each prefix whose records
// are read, and the Epic reader's own messages.
LauncherFind discoverWinePrefixes(const platform::UserFolders& folders, const std::vector<std::string>& steamRoots,
                                  const std::vector<std::string>& namedPrefixes, const LauncherMessage& message);

}  // namespace corvane
