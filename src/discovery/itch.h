#pragma once
// Games installed through the itch app: the installed "caves" of its butler
// database, in the native and the Flatpak installation.
#include <cstdint>
#include <optional>
#include <string_view>

#include "discovery/launcher_find.h"
#include "platform/paths.h"

namespace corvane {

// Unix seconds of a time as butler stores it: RFC 3339 text
// ("2023-05-08T14:03:11.123456789+02:00"), the date and time also parted by a
// space, the zone "Z", "+hh:mm", "+hhmm" or absent (UTC). Nothing for any other text.
std::optional<std::int64_t> itchTimeSeconds(std::string_view text);

// One candidate per installed cave of <config>/itch/db/butler.db and of the
// Flatpak's <home>/.var/app/io.itch.itch/config/itch/db/butler.db (on Windows
// <config> is the roaming application-data folder) whose game is a game
// (classification "game" or none) with a title, and whose folder (the cave's
// custom folder, else its install location's path joined with its folder
// name) exists. ID "itch:<cave id>", Source "itch.io", launched with
// "itch://caves/<cave id>/launch"; Executable the first candidate of the
// cave's verdict when that file exists; SizeBytes the installed size;
// LastPlayed the cave's last_touched_at. A database that cannot be read gives
// nothing from that installation; message, when set, hears which is read.
LauncherFind discoverItch(const platform::UserFolders& folders, const LauncherMessage& message);

}  // namespace corvane
