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
#include "library/library_model.h"
#include "library/settings_store.h"
#include "rules/game.h"

namespace corvane {

inline constexpr std::int64_t kScannerRevision = 8;

// A title whose web sources all had nothing (Game::ArtworkNotFoundAt) is not
// enriched again for this long, unless its name or store id changes or the
// user asks for its pictures again.
inline constexpr std::int64_t kArtworkRetrySeconds = 7 * 24 * 60 * 60;

// Whether the entry's web sources answered "nothing" lately, as of now.
inline bool artworkNotFoundLately(const Game& g, std::int64_t now) {
    return g.ArtworkNotFoundAt > 0 && g.ArtworkNotFoundAt <= now && now - g.ArtworkNotFoundAt < kArtworkRetrySeconds;
}

// The line the scan shows when the picture services could not be reached.
inline constexpr const char* kPicturesUnreachable =
    "Pictures could not be fetched: the picture services could not be reached.";

struct ScanReport {
    std::int64_t percent = 0;
    std::string phase;
    std::string detail;
    std::string current;
    std::int64_t gamesFound = 0;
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
    // Installed Steam games. A title marked Installed has an InstallLocation
    // found to be a folder; one that also names its Executable has had its
    // folder looked at whole: the folder's own pictures (as localPictures
    // finds them) fill BannerPath and LogoPath where Steam's cache had none.
    std::function<std::vector<Game>(const std::vector<std::string>&, const SourceMessage&)> steam;
    // The Steam accounts' play times and known titles (with studios and
    // cached pictures); a Steam candidate's empty developer and publisher are
    // taken from its title's record.
    std::function<SteamUserState(const std::vector<std::string>&)> steamAccounts;
    // Names an owned title that no local file names; unset: such titles are left out.
    std::function<StoreTitle(const std::string& appID)> steamStoreTitle;
    std::function<std::vector<Game>(const SourceMessage&)> epic;
    std::function<std::vector<Game>(const SourceMessage&)> ubisoft;
    // GOG Galaxy, Amazon Games, the EA app, Battle.net and Xbox (store_system.h).
    std::function<std::vector<Game>(const std::vector<std::string>& drives, const SourceMessage&)> stores;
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
    // copy of the entry and gives back the one to keep. With enrichWorkers
    // above 1 it is called from that many threads at once, each with a title
    // of its own; the titles are still filed, saved and reported in the
    // scan's order, so a title's result is the one it would have alone.
    std::function<Game(Game)> enrich;
    std::size_t enrichWorkers = 1;
    // Whether the enrichment has found the picture services unreachable
    // (the scan's line says so); unset: never.
    std::function<bool()> picturesUnreachable;
    // Unix seconds now (unset: the system clock).
    std::function<std::int64_t()> now;
    // How often the scan's titles reach the page and library.json (the
    // library model's spacing; zeros: after every title).
    CommitSpacing spacing;
    // Once a stop is requested the scan takes no further title: it saves what
    // it has and returns.
    std::stop_token stop;
};

// The real sources; the long ones (drive walks, folder sizes) also end early
// once stop fires, which becomes the services' own stop as well.
ScanServices defaultScanServices(std::stop_token stop = {});

// Runs the phases in a scan session of the library model: every title is
// filed into it, the visible list and library.json follow as the scan goes,
// and the result becomes the library at the end.
void scanLibrary(LibraryModel& library, bool showLaunchers, bool showExternalApps, const ProgressSink& sink,
                 const ScanServices& services);
// The same, giving the library it leaves (every entry, in library order).
std::vector<Game> discoverGames(LibraryModel& library, bool showLaunchers, bool showExternalApps,
                                const ProgressSink& sink, const ScanServices& services);

// What a scan reads and changes beyond the world: the settings, the library
// and the progress row.
struct ScanTarget {
    SettingsStore& settings;
    LibraryModel& library;
    ScanProgress& progress;
};

// Claims the progress row for a requested scan; false when one runs.
inline bool beginScan(ScanProgress& progress, const LibraryModel& library, ScanState requestedRow) {
    return progress.begin(std::move(requestedRow), static_cast<std::int64_t>(library.visible()->size()));
}

// The whole scan on the calling thread: progress into the row, the library
// model's scan session (which shows and saves the library as it goes), the
// scan recorded in config.json, the final row. The caller has already
// claimed the row (beginScan). A scan stopped early keeps what it found and
// records nothing in config.json.
void runScan(const ScanTarget& target, const ScanServices& services);

}  // namespace corvane
