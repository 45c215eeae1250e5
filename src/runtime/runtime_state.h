#pragma once
// One game's runtime state, as the runtime map holds it and the page sees it.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "support/json_text.h"

namespace corvane {

struct RuntimeState {
    std::string State;  // "idle", "launching" or "running"
    std::int64_t PID = 0;
    bool CanClose = false;
};

// Only launching or running games are stored; an absent entry is idle.
using RuntimeMap = std::map<std::string, RuntimeState>;

inline Json toJson(const RuntimeState& r) {
    Json j = Json::object();
    j["state"] = r.State;
    if (r.PID != 0) j["pid"] = r.PID;
    j["can_close"] = r.CanClose;
    return j;
}

// The runtime map, owned by the runtime subsystem, with its own lock.
class RuntimeTable {
public:
    // Stores the state; "idle" or an empty state removes the entry instead.
    void set(const std::string& id, std::string_view state, std::int64_t pid, bool canClose) {
        std::unique_lock lock(lock_);
        if (state.empty() || state == "idle") {
            map_.erase(id);
            return;
        }
        map_[id] = RuntimeState{std::string(state), pid, canClose};
    }
    // ("idle", 0, false) for a game without an entry.
    RuntimeState get(const std::string& id) const {
        std::shared_lock lock(lock_);
        if (auto it = map_.find(id); it != map_.end()) return it->second;
        return RuntimeState{"idle", 0, false};
    }
    RuntimeMap snapshot() const {
        std::shared_lock lock(lock_);
        return map_;
    }

    // Overlapping launches of one game must not both start it: while a game
    // is launching or running its state comes back and start is not called;
    // otherwise start runs (it marks the game launching) and its error, if
    // any, comes back. Launches run one at a time; readers are never held up.
    template <class Start>
    auto beginLaunch(const std::string& id, Start start) -> std::optional<decltype(start())> {
        std::lock_guard guard(launchLock_);
        const RuntimeState current = get(id);
        if (current.State == "launching" || current.State == "running") return std::nullopt;
        return start();
    }

private:
    mutable std::shared_mutex lock_;
    RuntimeMap map_;
    std::mutex launchLock_;
};

}  // namespace corvane
