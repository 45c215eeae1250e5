#include "library/user_config.h"

#include "support/json_fields.h"

namespace corvane {

UserConfig decodeUserConfig(std::string_view text) {
    UserConfig cfg;
    auto value = parseJSONDocument(text);
    if (!value) return cfg;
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

}  // namespace corvane
