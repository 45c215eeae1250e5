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

#include "library/run_state.h"
#include "support/record_schema.h"

namespace corvane {

struct RuntimeState {
    RunState State = RunState::Idle;
    std::int64_t PID = 0;
    bool CanClose = false;
};

// Only launching or running games are stored; an absent entry is idle.
using RuntimeMap = std::map<std::string, RuntimeState>;

inline constexpr auto kRuntimeStateFields = std::to_array<Field<RuntimeState>>({
    {"state", enumMember<&RuntimeState::State>()},
    {"pid", &RuntimeState::PID, Presence::UnlessEmpty},
    {"can_close", &RuntimeState::CanClose},
});

inline Json toJson(const RuntimeState& r) { return recordToJson(r, kRuntimeStateFields); }

// The runtime map, owned by the runtime subsystem, with its own lock.
class RuntimeTable {
public:
    // Stores the state; Idle removes the entry instead.
    void set(const std::string& id, RunState state, std::int64_t pid, bool canClose) {
        std::unique_lock lock(lock_);
        if (state == RunState::Idle) {
            map_.erase(id);
            return;
        }
        map_[id] = RuntimeState{state, pid, canClose};
    }
    // (Idle, 0, false) for a game without an entry.
    RuntimeState get(const std::string& id) const {
        std::shared_lock lock(lock_);
        if (auto it = map_.find(id); it != map_.end()) return it->second;
        return RuntimeState{RunState::Idle, 0, false};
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
        if (current.State != RunState::Idle) return std::nullopt;
        return start();
    }

private:
    mutable std::shared_mutex lock_;
    RuntimeMap map_;
    std::mutex launchLock_;
};

}  // namespace corvane
