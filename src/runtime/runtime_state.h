#pragma once
// One game's runtime state, as the runtime map holds it and the page sees it.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "rules/run_state.h"
#include "support/published.h"
#include "support/record_schema.h"

namespace corvane {

struct RuntimeState {
    RunState State = RunState::Idle;
    std::int64_t PID = 0;
    bool CanClose = false;
    bool operator==(const RuntimeState&) const = default;
};

// Only launching or running games are stored; an absent entry is idle.
using RuntimeMap = std::map<std::string, RuntimeState>;

inline constexpr auto kRuntimeStateFields = std::to_array<Field<RuntimeState>>({
    {"state", enumMember<&RuntimeState::State>()},
    {"pid", &RuntimeState::PID, Presence::UnlessEmpty},
    {"can_close", &RuntimeState::CanClose},
});

inline Json toJson(const RuntimeState& r) { return recordToJson(r, kRuntimeStateFields); }

// The runtime map, owned by the runtime subsystem.
class RuntimeTable {
public:
    // Stores the state; Idle removes the entry instead. Storing what is
    // stored already changes nothing.
    void set(const std::string& id, RunState state, std::int64_t pid, bool canClose) {
        if (get(id) == RuntimeState{state, pid, canClose}) return;
        map_.change([&](RuntimeMap& map) {
            if (state == RunState::Idle) map.erase(id);
            else map[id] = RuntimeState{state, pid, canClose};
        });
    }
    // (Idle, 0, false) for a game without an entry.
    RuntimeState get(const std::string& id) const {
        return map_.read([&](const RuntimeMap& map) {
            auto it = map.find(id);
            return it != map.end() ? it->second : RuntimeState{RunState::Idle, 0, false};
        });
    }
    RuntimeMap snapshot() const { return map_.get(); }
    std::uint64_t revision() const { return map_.revision(); }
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
    Published<RuntimeMap> map_;
    std::mutex launchLock_;
};

}  // namespace corvane
