#pragma once
// Games installed through the EA app (and Origin before it): each game
// folder's __Installer\installerdata.xml, in the EA games folders that the
// registry names.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/store_system.h"

namespace corvane {

// What an installerdata.xml says of its game: the title (the en_US one, else
// the first), every content id, and the launcher's file path as written
// (maybe with a "[HKEY_...\key\value]" prefix). Both layouts are read: the
// newer <DiPManifest> (gameTitles/gameTitle, contentIDs/contentID,
// runtime/launcher/filePath) and the older <game> (metadata/localeInfo/title).
// The bytes may be UTF-8 or UTF-16 with a byte-order mark. Nothing when they
// are no such XML.
struct EaInstallerData {
    std::string Title;
    std::vector<std::string> ContentIds;
    std::string LauncherPath;
};
std::optional<EaInstallerData> readEaInstallerData(std::string_view bytes);

// A launcher path with its "[HKEY_LOCAL_MACHINE\<key>\<value>]" (or
// HKEY_CURRENT_USER) prefix replaced by the registry's text (the local
// machine's 32-bit view, then its 64-bit one), joined in Windows form; a path
// without a prefix is taken relative to the game's folder (a Windows path
// text). Empty when the prefix names nothing.
std::string resolveEaPath(std::string_view path, std::string_view gameFolder, const RegistryReader& registry);

// "origin2://game/launch?offerIds=<id>,<id>...".
std::string eaLaunchAddress(const std::vector<std::string>& contentIds);

// The EA games folders the system names (Windows path texts, each once):
// the parents of the folders of uninstall records whose publisher is
// Electronic Arts, the EA app's and Origin's install-folder settings
// (SOFTWARE\Electronic Arts\EA Desktop and SOFTWARE\Origin, "DownloadInPlaceDir"),
// and the default "%ProgramFiles%\EA Games" and "%ProgramFiles(x86)%\Origin Games".
std::vector<std::string> eaGamesFolders(const StoreSystem& system);

// One candidate per folder below an EA games folder (and per EA uninstall
// record's own folder) holding a readable __Installer\installerdata.xml
// with a title: "ea:<first content id>" (else "ea:<folder name>"), the
// launcher's program when it exists (else the scan chooses), started through
// the EA app's address when the XML has content ids (and the system lets
// clients start games), else by the program.
std::vector<Game> discoverEaGames(const StoreSystem& system, const LauncherMessage& message);

}  // namespace corvane
