#pragma once
// What the last update check found and whether an installation runs.
#include <string>

#include "support/json_text.h"
#include "support/published.h"

namespace corvane {

struct UpdateState {
    bool Available = false;
    std::string Version;
    std::string URL;
    std::string SHA256;
    std::string Notes;
    bool Installing = false;
    std::string Error;
};

// Every key but "available" is left out while empty or false.
inline Json toJson(const UpdateState& u) {
    Json j = Json::object();
    j["available"] = u.Available;
    if (!u.Version.empty()) j["version"] = u.Version;
    if (!u.URL.empty()) j["url"] = u.URL;
    if (!u.SHA256.empty()) j["sha256"] = u.SHA256;
    if (!u.Notes.empty()) j["notes"] = u.Notes;
    if (u.Installing) j["installing"] = true;
    if (!u.Error.empty()) j["error"] = u.Error;
    return j;
}

// The update state, owned by the update subsystem; readers take a copy.
using UpdateStatus = Published<UpdateState>;

}  // namespace corvane
