#include "library/user_config.h"

#include "support/record_schema.h"

namespace corvane {
namespace {

// config.json's keys in their order on disk; maps are written with their
// keys in ascending byte order, as std::map holds them.
constexpr auto kUserConfigFields = std::to_array<Field<UserConfig>>({
    {"consent", &UserConfig::Consent},
    {"last_scan", &UserConfig::LastScan},
    {"show_launchers", &UserConfig::ShowLaunchers},
    {"show_external_apps", &UserConfig::ShowExternalApps},
    {"favorites", &UserConfig::Favorites},
    {"last_played", &UserConfig::LastPlayed},
    {"hidden", &UserConfig::Hidden},
    {"scanner_revision", &UserConfig::ScannerRevision},
});

}  // namespace

UserConfig decodeUserConfig(std::string_view text) {
    UserConfig cfg;
    if (auto value = parseJSONDocument(text)) decodeRecord(*value, cfg, kUserConfigFields);
    return cfg;
}

Json toJson(const UserConfig& cfg) { return recordToJson(cfg, kUserConfigFields); }

std::string encodeUserConfig(const UserConfig& cfg) {
    std::string out;
    appendRecord(out, cfg, kUserConfigFields, 0);
    return out;
}

}  // namespace corvane
