#pragma once
// One library scan: every source in turn, each candidate filed and merged with
// what the library already knew, sizes measured, the result saved and
// published to the page as it grows.
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "discovery/drive_folders.h"
#include "discovery/scan_state.h"
#include "discovery/steam_account.h"
#include "library/game_list.h"
#include "library/library_store.h"
#include "library/settings_store.h"
#include "rules/game.h"

namespace corvane {

inline constexpr std::int64_t kScannerRevision = 8;

struct ScanReport {
    std::int64_t percent = 0;
    std::string phase;
    std::string detail;
    std::string current;
    std::int64_t gamesFound = 0;
    // Only set when the games list should be republished: a fresh snapshot
    // that the sink may take apart (it is not used after the sink returns);
    // null for reports that change nothing but the texts.
    std::vector<Game>* snapshot = nullptr;
};

using ProgressSink = std::function<void(const ScanReport&)>;
using SourceMessage = std::function<void(const std::string&)>;

// What the store says about a title that no local file names.
struct StoreTitle {
    std::string Name;
    std::string Developer;
    std::string Publisher;
};

// What a scan reads the world through. The defaults are the real sources and
// utilities; tests replace single members.
struct ScanServices {
    std::function<std::vector<std::string>()> drives;
    std::function<std::vector<Game>(const std::vector<std::string>&, const SourceMessage&)> steam;
    // The Steam accounts' play times and known titles (with studios and
    // cached pictures); a Steam candidate's empty developer and publisher are
    // taken from its title's record.
    std::function<SteamUserState(const std::vector<std::string>&)> steamAccounts;
    // Names an owned title that no local file names; unset: such titles are left out.
    std::function<StoreTitle(const std::string& appID)> steamStoreTitle;
    std::function<std::vector<Game>(const SourceMessage&)> epic;
    std::function<std::vector<Game>(const SourceMessage&)> ubisoft;
    // Heroic, Lutris, Bottles, itch, Wine prefixes and Steam's shortcuts;
    // each title's InstallLocation, when set, is a folder found to exist.
    std::function<std::vector<Game>(const std::vector<std::string>& drives, const SourceMessage&)> launchers;
    std::function<std::vector<Game>(bool showLaunchers, bool showExternalApps)> installedPrograms;
    std::function<std::vector<Game>(const std::vector<std::string>&, const DriveProgress&)> driveFolders;
    std::function<std::vector<Game>(const std::vector<std::string>&, const DriveProgress&)> legacyGames;
    std::function<std::string(const std::string& folder, const std::string& title)> chooseExecutable;
    std::function<std::string(const std::string& executable)> companyName;
    // The local banner and logo of a folder, each only when asked for.
    std::function<std::pair<std::string, std::string>(const std::string& folder, bool banner, bool logo)>
        localPictures;
    std::function<std::int64_t(const std::string& folder)> folderSize;
    // Developer, publisher and pictures of a title that needs work; takes a
    // copy of the entry and gives back the one to keep.
    std::function<Game(Game)> enrich;
    // The games list is republished at most this often, and never more often
    // than four times what a publication costs. 0: with every report.
    std::int64_t publishIntervalMs = 250;
    // Library saves closer together than this, or than four times what a save
    // costs, are coalesced (see scan.cpp). 0: a save after every changed title.
    std::int64_t saveIntervalMs = 500;
    // Once a stop is requested the scan takes no further title: it saves what
    // it has and returns.
    std::stop_token stop;
};

ScanServices defaultScanServices();

// Runs the phases, saves library.json through the store, and returns the
// final library snapshot, sorted by lower-cased name.
std::vector<Game> discoverGames(LibraryStore& library, bool showLaunchers, bool showExternalApps,
                                const ProgressSink& sink, const ScanServices& services);

// What a scan reads and changes beyond the world: the stores, the page's list
// and the progress row.
struct ScanTarget {
    SettingsStore& settings;
    LibraryStore& library;
    GameList& games;
    ScanProgress& progress;
};

// Claims the progress row for a requested scan; false when one runs.
inline bool beginScan(ScanProgress& progress, const GameList& games, ScanState requestedRow) {
    return progress.begin(std::move(requestedRow), static_cast<std::int64_t>(games.size()));
}

// The whole scan on the calling thread: progress into the row, library.json
// saved (by discoverGames), the scan recorded in config.json, the final row
// and list published. The caller has already claimed the row (beginScan). A
// scan stopped early saves what it found and records nothing in config.json.
void runScan(const ScanTarget& target, const ScanServices& services);

}  // namespace corvane
