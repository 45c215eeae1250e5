/*
 * Keeps the settings as one JSON file that is read and written whole. Writers go through
 * writeConfigFile under one lock, which also moves the revision; readers take no lock and rely on
 * the file being replaced in one step. A file that cannot be read counts as default settings.
 */
#include "host/user_config.h"

#include <atomic>
#include <mutex>

#include "host/data_paths.h"
#include "platform/fs.h"
#include "support/json_fields.h"

namespace corvane {
namespace {

std::mutex& configFileLock() {
    static std::mutex lock;
    return lock;
}

std::atomic<std::uint64_t> configRevision{0};

void writeConfigFile(const UserConfig& cfg) {
    (void)platform::writeFileAtomic(userConfigPath(), encodeUserConfig(cfg), 0600);
    // Moved after the write, so that a reader who sees the new number loads the file as it is
    // after the write; the other way round it could keep old settings under a new number.
    configRevision.fetch_add(1, std::memory_order_release);
}

}  // namespace

UserConfig decodeUserConfig(std::string_view text) {
    UserConfig cfg;
    auto value = parseJSONDocument(text);
    if (!value) return cfg;
    // A new setting needs a row here and a line in encodeUserConfig, or the next save drops it.
    const JsonField fields[] = {
        {"consent", &cfg.Consent},
        {"last_scan", &cfg.LastScan},
        {"show_launchers", &cfg.ShowLaunchers},
        {"show_external_apps", &cfg.ShowExternalApps},
        {"favorites", &cfg.Favorites},
        {"last_played", &cfg.LastPlayed},
        {"hidden", &cfg.Hidden},
        {"scanner_revision", &cfg.ScannerRevision},
    };
    decodeFields(*value, fields);
    return cfg;
}

std::string encodeUserConfig(const UserConfig& cfg) {
    Json j = Json::object();
    j["consent"] = cfg.Consent;
    j["last_scan"] = cfg.LastScan;
    j["show_launchers"] = cfg.ShowLaunchers;
    j["show_external_apps"] = cfg.ShowExternalApps;
    // std::map iterates in ascending byte order, which is the order on disk.
    j["favorites"] = Json::object();
    for (const auto& [k, v] : cfg.Favorites) j["favorites"][k] = v;
    j["last_played"] = Json::object();
    for (const auto& [k, v] : cfg.LastPlayed) j["last_played"][k] = v;
    j["hidden"] = Json::object();
    for (const auto& [k, v] : cfg.Hidden) j["hidden"][k] = v;
    j["scanner_revision"] = cfg.ScannerRevision;
    return indentedJSON(j);
}

std::uint64_t userConfigRevision() { return configRevision.load(std::memory_order_acquire); }

UserConfig loadUserConfig() {
    // Takes no lock, because updateUserConfig calls this while holding it.
    auto text = platform::readFile(userConfigPath());
    return text ? decodeUserConfig(*text) : UserConfig{};
}

void saveUserConfig(const UserConfig& cfg) {
    std::lock_guard lock(configFileLock());
    writeConfigFile(cfg);
}

UserConfig updateUserConfig(const std::function<void(UserConfig&)>& change) {
    std::lock_guard lock(configFileLock());
    UserConfig cfg = loadUserConfig();
    // Runs under the lock, so it must not save or update the settings itself; if it throws,
    // nothing is written.
    change(cfg);
    writeConfigFile(cfg);
    return cfg;
}

}  // namespace corvane
