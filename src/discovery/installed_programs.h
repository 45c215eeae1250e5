#pragma once
// Candidates from the system's installed-program records (the Uninstall keys
// of the registry): games, and when the user wants them, game launchers and
// other desktop applications.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/registry_reader.h"
#include "rules/game.h"
#include "support/path_text.h"

namespace corvane {

// The values of one Uninstall sub-key, as read (text values unexpanded).
struct InstalledProgram {
    std::string DisplayName;
    std::string Publisher;
    std::string InstallLocation;
    std::string DisplayIcon;
    std::string UninstallString;
    std::int64_t EstimatedSizeKiB = 0;
};

// The Uninstall records of the 64-bit and 32-bit views of the local machine
// and of the current user, in that order and in enumeration order, without
// removing doubles. Values of another type read as empty; "EstimatedSize" is
// a 32-bit number or a text holding a decimal number, else 0. Empty on
// systems without a registry.
std::vector<InstalledProgram> readInstalledPrograms(const RegistryReader& registry = platformRegistry());

// How a record's path texts are read. A record names paths of the system that
// wrote it: this one's on Windows, a Wine prefix's Windows paths on Linux.
struct RecordPaths {
    // The text with its variable references expanded, still a path of the
    // record's system.
    std::function<std::string(std::string_view)> expand;
    // The path of this system for an expanded absolute path of the record's
    // system; empty when it has none.
    std::function<std::string(std::string_view)> local;
    // The path style of the record's texts.
    PathStyle style = PathStyle::Windows;
    // platform::isDir and platform::isFile of the paths `local` gives, when
    // the map can answer them from what it has read already; empty: asked.
    std::function<bool(const std::string&)> isDir;
    std::function<bool(const std::string&)> isFile;
};

// This system's own records: $NAME and ${NAME} expanded (expandEnv), the
// paths taken as they are, in the native style.
RecordPaths nativeRecordPaths();

// The candidate for one record, or nothing when the record is blocked, has no
// existing absolute folder (from its location, else its icon's folder, else
// its uninstall command's folder), is not a game (launchers and applications
// only with their switch on), or has no executable. The rules read the
// record's own folder text (so a record classifies alike wherever it is read);
// the files are looked at, and the candidate's paths given, through
// paths.local. The folder's banner and logo are looked for when `pictures`
// is set; a source whose titles all go through the scan's own picture search
// leaves them to it.
std::optional<Game> installedProgramCandidate(const InstalledProgram& record, bool showLaunchers,
                                              bool showExternalApps,
                                              const RecordPaths& paths = nativeRecordPaths(), bool pictures = true);

// The candidates of every record, in record order.
std::vector<Game> discoverRegistryEntries(bool showLaunchers, bool showExternalApps);

}  // namespace corvane
