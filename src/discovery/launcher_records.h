#pragma once
// Games installed through the Epic Games launcher (its JSON manifests in the
// shared program data folder) and through Ubisoft Connect (its install
// records in the registry).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/game.h"

namespace corvane {

// The fields of one Epic manifest that a scan uses.
struct EpicManifest {
    std::string DisplayName;
    std::string InstallLocation;
    std::string LaunchExecutable;
    std::string CatalogNamespace;
    std::string CatalogItemId;
    std::string AppName;
    std::int64_t InstallSize = 0;
};

// A manifest's text read: a JSON object whose keys are matched without regard
// to letter case. Nothing when it is not one, or when one of the fields above
// has another type (a text where a text belongs; InstallSize a whole number in
// the signed 64-bit range): such a manifest is skipped whole.
std::optional<EpicManifest> readEpicManifest(std::string_view text);

// "com.epicgames.launcher://apps/<namespace>%3A<item>%3A<app>?action=launch&silent=true"
// when all three parts are there; empty otherwise.
std::string epicLaunchAddress(const EpicManifest& m);

// The Epic folder of manifests below a program data folder.
std::string epicManifestFolder(std::string_view programData);

// One candidate per "*.item" manifest of the folder (name order) whose title
// is not blocked and whose absolute InstallLocation is an existing folder.
// progress hears "Reading %d Epic Games manifests" when there is one at least.
// localPath, when given, is how the manifests' paths become this system's
// (the Windows paths of a Wine prefix; empty for none): InstallLocation
// through it, and a relative LaunchExecutable joined to InstallLocation in
// Windows form first. Without it the paths are taken as this system's.
std::vector<Game> discoverEpicIn(std::string_view manifestFolder, const std::function<void(const std::string&)>& progress,
                                 const std::function<std::string(std::string_view)>& localPath = {});

// discoverEpicIn for the folder below the "ProgramData" variable; none when
// the variable is unset or not an absolute path (a relative folder would be
// read against the working folder).
std::vector<Game> discoverEpic(const std::function<void(const std::string&)>& progress);

// The install folder of one Ubisoft record ("InstallDir", else
// "InstallLocation"), both read through expandEnv, quotes then white space
// trimmed from both ends.
std::string ubisoftFolder(std::string_view installDir, std::string_view installLocation);

// One candidate per Ubisoft Connect install record (the sub-keys of
// SOFTWARE\Ubisoft\Launcher\Installs in the local machine's 32-bit then
// 64-bit view, then the current user's) whose folder exists, is not blocked,
// was not taken by an earlier record and holds an executable. progress, when
// given, hears "Reading %d Ubisoft Connect install record(s)" per place with
// records. Empty on systems without a registry.
std::vector<Game> discoverUbisoft(const std::function<void(const std::string&)>& progress);

}  // namespace corvane
