#pragma once
// Where a game is in its run, as the runtime map holds it and the page sees it.
// A value of the game, like its kind: the runtime's table holds it and the
// game views of the library carry it, so it sits below both.
#include <cstdint>
#include <string_view>

namespace corvane {

enum class RunState : std::uint8_t { Idle, Launching, Running };

inline std::string_view jsonText(RunState state) {
    switch (state) {
        case RunState::Launching: return "launching";
        case RunState::Running: return "running";
        case RunState::Idle: break;
    }
    return "idle";
}

// Any text but "launching" and "running" is idle.
inline RunState fromJsonText(std::string_view text, RunState) {
    if (text == jsonText(RunState::Launching)) return RunState::Launching;
    if (text == jsonText(RunState::Running)) return RunState::Running;
    return RunState::Idle;
}

}  // namespace corvane
