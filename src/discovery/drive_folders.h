#pragma once
// Games found by looking at the drives themselves: the sub-folders of
// well-known game folders on every drive, and the folders of known older
// titles anywhere in the top seven levels of each drive.
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "library/game.h"

namespace corvane {

// Per drive, before it is searched: (index from 0, number of drives, drive
// root, message).
using DriveProgress = std::function<void(std::size_t, std::size_t, const std::string&, const std::string&)>;

// One candidate per sub-folder (name order) of the well-known game folders of
// each drive ("Games", "GOG Games", ..., "Program Files (x86)\Battle.net") that
// is not blocked, was not looked at before, and holds an executable within two
// levels. progress hears "Checking game libraries on %s (%d of %d)".
// A stop ends the search before the next folder; what was found so far is returned.
std::vector<Game> discoverDriveFolders(const std::vector<std::string>& drives, const DriveProgress& progress,
                                       std::stop_token stop = {});

// One candidate per folder, within seven levels of each drive root, whose
// path names a known older title (legacyTitleFor) and that holds its
// executable; the walk does not go into such a folder. Never entered: at a
// drive root Windows, $Recycle.Bin and System Volume Information (on Linux
// also proc, sys, dev and run below "/"), at every level node_modules, .git,
// AppData, WinSxS, WindowsApps, Packages, Cache(s), Temp and Tmp, the root of
// another drive of the list (walked as its own drive), and links of any kind.
// progress hears "Checking older retail and standalone installs on %s (%d of %d)".
// A stop ends the walk before its next folder; what was found so far is returned.
std::vector<Game> discoverLegacyGames(const std::vector<std::string>& drives, const DriveProgress& progress,
                                      std::stop_token stop = {});

}  // namespace corvane
