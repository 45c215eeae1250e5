#pragma once
// The size of a game's folder, for installs whose records give none.
#include <cstdint>
#include <stop_token>
#include <string_view>

namespace corvane {

// The sum of the sizes of all non-folder entries below `folder` (links counted
// by their own size, never followed), leaving out folders named "logs",
// "crashdumps", "temp" or "cache" in any letter case; 0 when `folder` is one
// of those or does not exist. A stop ends the walk before its next entry: the
// sum of what was seen so far, which the caller then has no use for.
std::uint64_t dirSize(std::string_view folder, std::stop_token stop = {});

}  // namespace corvane
