#pragma once
// Candidates from the system's installed-program records (the Uninstall keys
// of the registry): games, and when the user wants them, game launchers and
// other desktop applications.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rules/game.h"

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
std::vector<InstalledProgram> readInstalledPrograms();

// The candidate for one record, or nothing when the record is blocked, has no
// existing absolute folder (from its location, else its icon's folder, else
// its uninstall command's folder), is not a game (launchers and applications
// only with their switch on), or has no executable.
std::optional<Game> installedProgramCandidate(const InstalledProgram& record, bool showLaunchers,
                                              bool showExternalApps);

// The candidates of every record, in record order.
std::vector<Game> discoverRegistryEntries(bool showLaunchers, bool showExternalApps);

}  // namespace corvane
