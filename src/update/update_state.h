#pragma once
// What the last update check found and whether an installation runs.
#include <string>

#include "support/published.h"
#include "support/record_schema.h"

namespace corvane {

struct UpdateState {
    bool Available = false;
    std::string Version;
    std::string URL;
    std::string SHA256;
    std::string Notes;
    bool Installing = false;
    std::string Error;
    // The installation belongs to a system package: the package manager, not
    // the launcher, installs what the check found.
    bool PackageManaged = false;
};

// Every key but "available" is left out while empty or false.
inline constexpr auto kUpdateStateFields = std::to_array<Field<UpdateState>>({
    {"available", &UpdateState::Available},
    {"version", &UpdateState::Version, Presence::UnlessEmpty},
    {"url", &UpdateState::URL, Presence::UnlessEmpty},
    {"sha256", &UpdateState::SHA256, Presence::UnlessEmpty},
    {"notes", &UpdateState::Notes, Presence::UnlessEmpty},
    {"installing", &UpdateState::Installing, Presence::UnlessEmpty},
    {"error", &UpdateState::Error, Presence::UnlessEmpty},
    {"package_managed", &UpdateState::PackageManaged, Presence::UnlessEmpty},
});

inline Json toJson(const UpdateState& u) { return recordToJson(u, kUpdateStateFields); }

// The update state, owned by the update subsystem; readers take a copy.
using UpdateStatus = Published<UpdateState>;

}  // namespace corvane
