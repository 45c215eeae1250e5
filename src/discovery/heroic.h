#pragma once
// Games installed through Heroic: its Epic (legendary), GOG, Amazon (nile)
// and added-by-hand lists, in the native and the Flatpak configuration
// folder, launched through Heroic's own address.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/launcher_find.h"
#include "platform/paths.h"

namespace corvane {

// The existing Heroic configuration folders, native first: <config>/heroic
// (%APPDATA%\heroic on Windows), then the Flatpak's
// <home>/.var/app/com.heroicgameslauncher.hgl/config/heroic. A folder that is
// empty or relative in the UserFolders gives nothing; one folder reached by
// both texts stands once.
std::vector<std::string> heroicConfigRoots(const platform::UserFolders& folders);

// One candidate per installed title of every root, in root order and per root
// Epic, GOG, Amazon, then added-by-hand programs, each in file order:
// - Epic: legendaryConfig/legendary/installed.json, then the older
//   <root>/../legendary/installed.json (~/.config/legendary for the native
//   root), each file read once however many roots lead to it; the title from
//   the record, else from store_cache/legendary_library.json.
// - GOG: gog_store/installed.json, titled by store_cache/gog_library.json,
//   else gog_store/library.json, else the game folder's goggame-<id>.info;
//   the executable from that file's primary FileTask.
// - Amazon: nile_config/nile/installed.json titled by
//   store_cache/nile_library.json; without the installed list, the library's
//   entries that carry an install path.
// - Added by hand: sideload_apps/library.json.
// DLC (marked in the installed record or the library) is left out, and so is
// every record whose install folder is not an existing absolute folder. A
// title of one store met again (a later root, the older legendary file) is
// left out. LaunchTarget is heroicLaunchAddress; Executable an existing file
// when the records name one, else empty; LastPlayed and StorePlayTime
// (lastPlayed, totalPlayed minutes) from store/timestamp.json when it holds
// the title; SizeBytes from the record when it has one.
// winePrefixes: the existing absolute prefixes that GamesConfig/<id>.json
// names for the titles given ("winePrefix"; a Proton prefix's "pfx" inside
// it). message hears one line per root. Damaged or missing files give
// nothing from that file, never an exception.
LauncherFind discoverHeroic(const platform::UserFolders& folders, const LauncherMessage& message);

// "heroic://launch?appName=<id>&runner=<runner>", the id percent-encoded
// except for the unreserved characters (letters, digits, "-._~").
std::string heroicLaunchAddress(std::string_view appName, std::string_view runner);

// A size as Heroic writes it: "22.74 MiB", "1 GB", "512 B", or plain digits;
// binary units for KiB..TiB, decimal for kB..TB. 0 for anything else, and
// for negative sizes or sizes past the signed 64-bit range.
std::int64_t heroicSizeBytes(std::string_view text);

// An ISO 8601 time as JavaScript writes it ("2023-05-01T12:34:56.789Z"; an
// offset "+02:00" or none, read as UTC) in Unix seconds; 0 when it is not one.
std::int64_t isoTimeSeconds(std::string_view text);

// What a GOG game folder's goggame-<id>.info says: its name, and the path
// (relative to the game folder, as written) of the primary FileTask of
// "playTasks", else of the first FileTask. Nothing when the text is not a
// JSON object.
struct GogGameInfo {
    std::string Name;
    std::string PlayTaskPath;
};
std::optional<GogGameInfo> readGogGameInfo(std::string_view text);

}  // namespace corvane
