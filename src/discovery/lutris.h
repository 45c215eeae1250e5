#pragma once
// Games installed through Lutris: its SQLite library (pga.db) and the game
// configurations beside it, in the native and the Flatpak installation.
#include <string>
#include <string_view>

#include "discovery/launcher_find.h"
#include "platform/paths.h"

namespace corvane {

// The "pga_path" of the [lutris] section of a lutris.conf text (INI, keys
// matched without regard to case); empty when there is none.
std::string lutrisDatabaseSetting(std::string_view confText);

// One candidate per installed game (installed = 1) of each Lutris library:
// <data>/lutris/pga.db and the Flatpak's <home>/.var/app/net.lutris.Lutris/
// data/lutris/pga.db, or the absolute "pga_path" that the installation's
// lutris.conf names (in its configuration folder, else in its data folder).
// A game's configuration games/<configpath>.yml or .yaml, in the configuration
// folder or the data folder, gives its executable ("game: exe", taken against
// the game's directory when relative; kept only when it is a file) and its Wine
// prefix ("game: prefix"). ID "lutris:<id>", Source "Lutris", launched with
// "lutris:rungameid/<id>", InstallLocation the game's directory or else the
// executable's folder (games with neither as an existing folder are left out),
// LastPlayed the "lastplayed" seconds. winePrefixes lists every absolute,
// existing prefix that an installed game's configuration names, once.
// A database that cannot be read gives nothing from that library; message,
// when set, hears which library is read.
LauncherFind discoverLutris(const platform::UserFolders& folders, const LauncherMessage& message);

}  // namespace corvane
