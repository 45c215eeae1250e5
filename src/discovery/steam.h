#pragma once
// Installed Steam games: the Steam roots (installations and libraries), their
// application manifests, and the line reader for Steam's key-value text files.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rules/game.h"

namespace corvane {

// The flat pairs of a Steam key-value text file (manifests, library lists):
// per line, the first "key" "value" pair at its start, the key lower-cased and
// the value as written (escapes are not decoded, so an escaped quote ends the
// value after its backslash). A later line with the same key wins, whatever
// block it stands in. A line longer than 65,536 bytes ends the reading; the
// pairs before it stay. An unreadable file gives an empty map.
std::map<std::string, std::string> parseVDFSimple(std::string_view path);
std::map<std::string, std::string> parseVDFText(std::string_view text);

// The library folders that a "libraryfolders.vdf" lists and that hold a
// "steamapps" entry, in file order; doubled backslashes as Steam writes them
// become single. Only absolute paths count. An unreadable file gives none.
std::vector<std::string> parseSteamLibraryFolders(std::string_view path);

// Every "path" value of a library list's text, unchecked, in text order,
// then the numbered values of the top block ("1" "D:\\Games\\SteamLibrary"),
// the form Steam wrote before 2021.
std::vector<std::string> steamLibraryPaths(std::string_view text);

// Every folder holding a "steamapps" entry among: the system's Steam
// installation folders (platform/steam_folders.h), the Steam folders below
// each drive root ("Program Files (x86)\Steam", "Program Files\Steam",
// "Steam", "SteamLibrary", "Games\Steam"), and the libraries listed by the
// roots found so far. A folder reached twice, by the same text or through a
// link, counts once (the first text is kept).
std::vector<std::string> steamRoots(const std::vector<std::string>& drives);
std::vector<std::string> steamRoots(const std::vector<std::string>& installFolders,
                                    const std::vector<std::string>& drives);

// What a Steam app is to the library, from its manifest's name, installdir
// and LauncherPath: Steam's compatibility tools and runtimes (Proton, the
// Steam Linux Runtime, the common redistributables) are nothing to list
// (nullopt); dedicated servers (a name with "Dedicated Server" or ending in
// " Server", any letter case) and whatever SteamCMD installed are
// applications; everything else is a game.
std::optional<GameKind> steamAppKind(std::string_view name, std::string_view installDir,
                                     std::string_view launcherPath);

// One candidate per app id, from the application manifests of each root, in
// root order and manifest name order, of the kind steamAppKind gives (apps
// that are nothing to list left out). A manifest counts as installed when its
// StateFlags have the fully-installed bit (4), or when an update is pending
// (bit 4 clear, but neither "uninstalled" (1) nor "uninstalling" (2048), a
// positive buildid and at least one InstalledDepots entry); installed titles
// count only when their game folder exists and launch with
// "steam://rungameid/<id>" (SteamCMD's installs: LaunchTarget empty, so that
// the scan starts their program). Other manifests give a game that is not
// installed, launched with "steam://install/<id>". LastPlayed is the
// manifest's LastPlayed (0 past kLatestPlayTime). Of several manifests of one
// app id the installed one wins, then the one with the larger SizeOnDisk, then
// the later LastUpdated; it keeps the latest LastPlayed of them. progress hears
// "%d Steam manifests in %s" for every root that has manifests.
std::vector<Game> discoverSteam(const std::vector<std::string>& drives,
                                const std::function<void(const std::string&)>& progress);
std::vector<Game> discoverSteamIn(const std::vector<std::string>& roots,
                                  const std::function<void(const std::string&)>& progress);

}  // namespace corvane
