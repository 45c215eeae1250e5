#pragma once
// Internal to the platform layer: atomic writes hold this shared, the exit path
// holds it exclusively, so the process never ends between write and replace.
#include <shared_mutex>

namespace corvane::platform::detail {

std::shared_mutex& saveGate();

}  // namespace corvane::platform::detail
