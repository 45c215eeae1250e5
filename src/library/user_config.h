#pragma once
// The user settings record and its file form (config.json). The settings
// store (library/settings_store.h) is the only code that reads or writes the file.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "support/json_text.h"

namespace corvane {

struct UserConfig {
    bool Consent = false;
    std::int64_t LastScan = 0;
    bool ShowLaunchers = false;
    bool ShowExternalApps = false;
    std::map<std::string, bool> Favorites;
    std::map<std::string, std::int64_t> LastPlayed;
    std::map<std::string, bool> Hidden;
    std::int64_t ScannerRevision = 0;

    bool operator==(const UserConfig&) const = default;
};

// Lenient: case-insensitive keys, unknown keys ignored, wrong-typed keys keep
// their default, anything that is not a JSON document gives all defaults.
UserConfig decodeUserConfig(std::string_view text);

// All eight keys in order, as a document.
Json toJson(const UserConfig& cfg);

// indentedJSON(toJson(cfg)), written directly: two-space indent, sorted map
// keys, no trailing line feed.
std::string encodeUserConfig(const UserConfig& cfg);

}  // namespace corvane
