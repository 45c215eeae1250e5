#pragma once
// What the last update check found and whether an installation runs.
#include <mutex>
#include <string>

#include "support/json_text.h"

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
class UpdateStatus {
public:
    UpdateState get() const {
        std::lock_guard guard(lock_);
        return state_;
    }
    void set(UpdateState state) {
        std::lock_guard guard(lock_);
        state_ = std::move(state);
    }
    // Reads and changes the state in one locked section (a test-and-set);
    // the change must not wait on anything.
    template <class Change>
    decltype(auto) change(Change&& apply) {
        std::lock_guard guard(lock_);
        return apply(state_);
    }

private:
    mutable std::mutex lock_;
    UpdateState state_;
};

}  // namespace corvane
