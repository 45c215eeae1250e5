#pragma once
// One game's runtime state, as the runtime map holds it and the page sees it.
#include <cstdint>
#include <map>
#include <string>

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

}  // namespace corvane
