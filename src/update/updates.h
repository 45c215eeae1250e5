#pragma once
// The launcher's side of self-update: the manifest check, the automatic
// installation, and the download and hand-over to the updater program.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "platform/http_client.h"
#include "platform/process.h"
#include "support/error.h"
#include "update/update_state.h"

namespace corvane {

struct UpdateSettings {
    std::string Version;            // the running version
    std::string ManifestURL;        // empty: no checks at all
    bool AutoDownload = false;
    bool AutoInstall = false;
    // Installed from a system package (isPackageManaged): the check still
    // runs and reports, but nothing is ever downloaded or replaced, since the
    // package manager owns the files.
    bool PackageManaged = false;
};

struct UpdateServices {
    std::function<Result<http::Response>(const http::Request&)> fetch;
    std::function<Result<std::int64_t>(const platform::ProcessSpec&)> startProgram = platform::startProcess;
    std::string tempFolder;    // holds the work folder of an installation attempt
    std::string launcherPath;  // the running launcher program
    std::int64_t launcherPid = 0;
    std::chrono::milliseconds manifestTimeout{8000};
    std::chrono::milliseconds packageTimeout{600000};
    std::uint64_t maxPackageBytes = std::uint64_t{2} << 30;
};

struct UpdateContext {
    UpdateSettings settings;
    UpdateStatus& status;  // locked one short section at a time, never across network or file work
    UpdateServices services;
    // Runs work on a thread the app owns and stops.
    std::function<void(std::function<void(std::stop_token)>)> runInBackground;
    // The app's one orderly way out, with the exit status.
    std::function<void(int)> exitLauncher;
    std::chrono::milliseconds autoInstallDelay{1500};
    std::chrono::milliseconds exitDelayAfterAutoInstall{500};
};

// File names of the updater beside the launcher and of its runner copy.
std::string updaterProgramName();
std::string updaterRunnerName();
inline constexpr const char* kUpdateWorkFolder = "CorvaneLibraryUpdate";
inline constexpr const char* kUpdatePackageFile = "update.zip";

// The file that a system package puts beside the launcher (scripts/package.sh
// writes it into the .deb only; the zip never has it). Its presence, not the
// folder the launcher runs from, marks an installation the package manager owns.
inline constexpr const char* kPackageManagedMarker = "package-managed";

// True when the launcher folder holds the marker as a regular file.
bool isPackageManaged(const std::string& launcherDir);

// What the page is told when the package manager installs updates.
inline constexpr const char* kPackageManagerInstallsUpdates =
    "Corvane Library was installed by the system's package manager, which installs its updates.";

// One manifest check. Replaces the update state when the manifest is usable
// (an installation under way keeps its Installing flag), records a transport
// failure in its Error, and starts the automatic installation when the
// settings allow it. A package-managed launcher gets the same state marked
// PackageManaged and never starts an installation. A stop abandons the
// manifest request.
void checkForUpdates(UpdateContext& ctx, std::stop_token stop = {});

// What a manifest says, as the update state it leads to; nullopt when the text
// is not a JSON object or names no version.
std::optional<UpdateState> decodeManifest(std::string_view text, std::string_view runningVersion);

// Downloads the package into the work folder while hashing it, checks the
// digest, copies the updater out of the installation and starts the copy.
// On success the caller ends the launcher. A stop abandons the download,
// deletes the package file and never starts the updater (an error).
Result<> downloadAndApplyUpdate(const UpdateState& update, const UpdateServices& services,
                                std::stop_token stop = {});

// Copies one file's bytes.
Result<> copyFile(const std::string& source, const std::string& destination);

// Sets Installing unless the update is not available, already installing or
// for the package manager to install; false when refused. The one
// test-and-set that keeps two installations apart.
bool beginInstall(UpdateStatus& status, UpdateState& copy);
void failInstall(UpdateStatus& status, const std::string& message);

}  // namespace corvane
