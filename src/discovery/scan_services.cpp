/*
 * Binds the scan's service slots to the real drive, store, launcher and file functions. Nothing is
 * read while the table is built: each lambda does its work only when the scan calls it, and what
 * one call finds, such as the drive list, reaches the next only as an argument.
 */
#include "artwork/local_artwork.h"
#include "discovery/dir_size.h"
#include "discovery/executables.h"
#include "discovery/installed_programs.h"
#include "discovery/launcher_records.h"
#include "discovery/launcher_sources.h"
#include "discovery/store_system.h"
#include "platform/paths.h"
#include "discovery/scan.h"
#include "discovery/steam.h"
#include "platform/drives.h"
#include "platform/version_info.h"

namespace corvane {

// Slots not assigned here, such as steamStoreTitle, enrich and now, stay empty; calling an empty
// std::function throws, so test or fill them first.
ScanServices defaultScanServices(std::stop_token stop) {
    ScanServices s;
    s.stop = stop;
    s.drives = [] { return platform::fixedDrives(); };
    s.steam = [](const std::vector<std::string>& drives, const SourceMessage& message) {
        return discoverSteam(drives, message);
    };
    s.steamAccounts = [](const std::vector<std::string>& drives) { return readLauncherLibraryState(drives); };
    s.epic = [](const SourceMessage& message) { return discoverEpic(message); };
    s.ubisoft = [](const SourceMessage& message) { return discoverUbisoft(message); };
    s.stores = [](const std::vector<std::string>& drives, const SourceMessage& message) {
        return discoverWindowsStores(nativeStoreSystem(drives), message);
    };
    // The drives serve only to locate Steam's roots; the user's folders are looked up afresh on
    // each call.
    s.launchers = [](const std::vector<std::string>& drives, const SourceMessage& message) {
        return discoverLauncherGames(platform::userFolders(), steamRoots(drives), message);
    };
    s.installedPrograms = [](bool showLaunchers, bool showExternalApps) {
        return discoverRegistryEntries(showLaunchers, showExternalApps);
    };
    // The token is captured by value and shares its stop state, so the lambda stays valid after
    // this function returns. A default token never reports a stop, and the walk then runs to its
    // end.
    s.driveFolders = [stop](const std::vector<std::string>& drives, const DriveProgress& progress) {
        return discoverDriveFolders(drives, progress, stop);
    };
    s.legacyGames = [stop](const std::vector<std::string>& drives, const DriveProgress& progress) {
        return discoverLegacyGames(drives, progress, stop);
    };
    s.chooseExecutable = [](const std::string& folder, const std::string& title) {
        return chooseExecutable(folder, title);
    };
    s.companyName = [](const std::string& executable) { return platform::versionStrings(executable).CompanyName; };
    s.localPictures = [](const std::string& folder, bool banner, bool logo) {
        return findLocalPictures(folder, banner, logo);
    };
    // The cast gives the signed type the slot declares.
    s.folderSize = [stop](const std::string& folder) { return static_cast<std::int64_t>(dirSize(folder, stop)); };
    return s;
}

}  // namespace corvane
