/*
 * Starts from the defaults that AppConfig's members carry and writes over them what a JSON text
 * holds, so a file that cannot be read leaves a usable configuration.
 */
#include "host/app_config.h"

#include "platform/fs.h"
#include "platform/native_path.h"
#include "support/json_fields.h"

namespace corvane {

const char* builtInVersion() { return CORVANE_VERSION; }

AppConfig decodeAppConfig(std::string_view text) {
    AppConfig cfg;
    auto value = parseJSONDocument(text);
    if (!value) return cfg;
    // Each row ties a key to the address of a member of cfg, so decodeFields writes straight into
    // the object being returned. A new setting needs a row here besides its member.
    const JsonField fields[] = {
        {"name", &cfg.Name},
        {"version", &cfg.Version},
        {"update_manifest_url", &cfg.UpdateManifestURL},
        {"api_base_url", &cfg.APIBaseURL},
        {"website_url", &cfg.WebsiteURL},
        {"remote_sync_enabled", &cfg.RemoteSyncEnabled},
        {"auto_check_updates", &cfg.AutoCheckUpdates},
        {"auto_download_updates", &cfg.AutoDownloadUpdates},
        {"auto_install_updates", &cfg.AutoInstallUpdates},
        {"discord_url", &cfg.DiscordURL},
    };
    decodeFields(*value, fields);
    decodeServiceAddresses(*value, cfg.Services);
    return cfg;
}

AppConfig loadAppConfig(const std::string& executableDir) {
    auto text = platform::readFile(platform::joinNative(executableDir, "resources", "config", "app.json"));
    return text ? decodeAppConfig(*text) : AppConfig{};
}

}  // namespace corvane
