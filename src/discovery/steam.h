#pragma once
// Installed Steam games: the Steam roots (installations and libraries), their
// application manifests, and the line reader for Steam's key-value text files.
#include <functional>
#include <map>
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

// One candidate per app id, from the application manifests of each root, in
// root order and manifest name order. A manifest whose StateFlags lack the
// fully-installed bit (4) gives a title that is not installed, launched with
// "steam://install/<id>"; others count only when their game folder exists.
// Of several manifests of one app id the installed one wins, then the one
// with the larger SizeOnDisk, then the later LastUpdated. progress hears
// "%d Steam manifests in %s" for every root that has manifests.
std::vector<Game> discoverSteam(const std::vector<std::string>& drives,
                                const std::function<void(const std::string&)>& progress);
std::vector<Game> discoverSteamIn(const std::vector<std::string>& roots,
                                  const std::function<void(const std::string&)>& progress);

}  // namespace corvane
