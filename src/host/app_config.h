#pragma once
// The application configuration: built-in values, overlaid once at start-up by
// resources/config/app.json beside the executable. Never written by the program.
#include <string>
#include <string_view>

#include "support/service_addresses.h"

namespace corvane {

// The version this build was made as (CMake's CORVANE_VERSION).
const char* builtInVersion();

struct AppConfig {
    std::string Name = "Corvane Library";
    std::string Version = builtInVersion();
    std::string UpdateManifestURL = "https://library.corvanedevelopment.com/launcher/updates/latest.json";
    std::string APIBaseURL = "https://library.corvanedevelopment.com";
    std::string WebsiteURL = "https://library.corvanedevelopment.com";
    bool RemoteSyncEnabled = true;
    bool AutoCheckUpdates = true;
    bool AutoDownloadUpdates = true;
    bool AutoInstallUpdates = true;
    std::string DiscordURL = "http://discord.corvanedevelopment.com/";
    ServiceAddresses Services;  // outside services; app.json's "service_*" keys override
};

// Built-in values overlaid with the text of an app.json: keys matched without
// regard to case, unknown keys ignored, a wrong-typed key keeps its built-in
// value, text that is not JSON changes nothing.
AppConfig decodeAppConfig(std::string_view text);

// executableDir/resources/config/app.json over the built-in values.
AppConfig loadAppConfig(const std::string& executableDir);

}  // namespace corvane
