#pragma once
// Games installed through GOG Galaxy (or GOG's own installers): the install
// records GOG writes to the registry, named and timed by Galaxy's database
// where it has one, started through Galaxy's client when it is installed.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "discovery/store_system.h"

namespace corvane {

// One sub-key of SOFTWARE\GOG.com\Games, as read (paths unexpanded).
struct GogInstallRecord {
    std::string Key;
    std::string GameID;  // "gameID", else the key's name
    std::string Name;    // "gameName"
    std::string Path;
    std::string Exe;
    std::string LaunchCommand;
    std::string LaunchParam;
    std::string WorkingDir;
    bool Dlc = false;    // "dependsOn" names the game it belongs to
};

// The install records of the local machine's 32-bit view, where GOG's
// installers write them, in enumeration order.
std::vector<GogInstallRecord> readGogInstallRecords(const RegistryReader& registry);

// What Galaxy's database holds of one GOG game.
struct GalaxyGameRecord {
    std::string Title;
    std::int64_t PlaySeconds = 0;
    std::int64_t LastPlayed = 0;
};

// Galaxy's galaxy-2.0.db (read without ever holding Galaxy up), by GOG game
// id (the releases "gog_<id>"): the title of GamePieces' "title" piece
// (else "originalTitle"), the minutes of GameTimes and the time of
// LastPlayedDates (the largest over the database's users). Each table is
// read on its own, so a table missing or unreadable leaves its part out; a
// file that is no database gives nothing.
std::map<std::string, GalaxyGameRecord> readGalaxyDatabase(const std::string& path);

// The database below a program data folder (this system's path).
std::string galaxyDatabasePath(const std::string& programData);

// Galaxy's client program as the registry names it
// (SOFTWARE\GOG.com\GalaxyClient\paths "client" + GalaxyClient "clientExecutable",
// GalaxyClient.exe when unnamed), this system's path when the file exists;
// empty otherwise.
std::string galaxyClientProgram(const StoreSystem& system);

// Galaxy's command line for a game: "/command=runGame /gameId=<id> /path=\"<folder>\"".
std::string galaxyRunArguments(const std::string& gameID, const std::string& folder);

// One candidate per install record that is no DLC, has a game id and an
// existing absolute folder, and is the first record of that folder:
// "gog:<id>", titled by Galaxy's database, else the record; its program the
// record's "exe" (a path in the folder or absolute), else the program of
// "launchCommand", when the file exists (else the scan chooses one); started
// through Galaxy's client when there is one (and the system lets clients
// start games), else by its own program with "launchParam". Play time and
// last played from the database.
std::vector<Game> discoverGogGalaxy(const StoreSystem& system, const LauncherMessage& message);

}  // namespace corvane
