#pragma once
// Games installed through the Amazon Games app: its SQLite list of installs
// in the user's local application data, and each game folder's fuel.json.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/store_system.h"

namespace corvane {

// What a game folder's fuel.json says of its program: Main.Command (a path
// relative to the folder), Main.Args (an array of texts, or one text) and
// Main.WorkingSubdirOverride. Comments are allowed, as Amazon's JSON5 has
// them. Nothing when the text is not an object with a textual Main.Command.
struct AmazonFuel {
    std::string Command;
    std::vector<std::string> Args;
    std::string WorkingSubdir;
};
std::optional<AmazonFuel> readAmazonFuel(std::string_view text);

// One row of GameInstallInfo.sqlite's DbSet.
struct AmazonInstall {
    std::string Id;
    std::string Title;
    std::string Folder;  // InstallDirectory, as written
    bool Installed = false;
};

// Every row of DbSet with an id, in rowid order; nothing when the file is
// no such database (damaged, cut short, another table), never waiting on the
// app's locks.
std::vector<AmazonInstall> readAmazonInstalls(const std::string& database);

// The database below a local application data folder (this system's path).
std::string amazonDatabasePath(const std::string& localAppData);

// "amazon-games://play/<id>".
std::string amazonLaunchAddress(std::string_view id);

// One candidate per installed row with a title whose absolute folder exists:
// "amazon:<id>", the program of fuel.json when it exists (else the scan
// chooses one), started through the app's address (or, where the system lets
// no client start games, by the program with fuel.json's arguments).
std::vector<Game> discoverAmazonGames(const StoreSystem& system, const LauncherMessage& message);

}  // namespace corvane
