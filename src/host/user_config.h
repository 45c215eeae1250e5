#pragma once
// The user configuration, config.json in the per-user data folder. There is no
// in-memory copy: every reader loads the file afresh, so a change saved by one
// request is seen by the next.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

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

// All eight keys in order, two-space indent, sorted map keys, no trailing line feed.
std::string encodeUserConfig(const UserConfig& cfg);

UserConfig loadUserConfig();

// Grows by one with every save of this process; replies built from the file
// are built again when it has moved.
std::uint64_t userConfigRevision();

// Writes the whole record atomically; a failure is not reported.
void saveUserConfig(const UserConfig& cfg);

// The one way to change settings: load, change and save run under one lock, so
// overlapping writers in this process never lose each other's change. Returns
// the record as saved.
UserConfig updateUserConfig(const std::function<void(UserConfig&)>& change);

}  // namespace corvane
