#include "discovery/dir_size.h"

#include <algorithm>
#include <array>

#include "platform/dir_walk.h"
#include "platform/native_path.h"
#include "support/text.h"

namespace corvane {
namespace {

// Working data that games rewrite all the time; it says nothing about the install.
bool isSkipped(std::string_view name) {
    constexpr std::array<std::string_view, 4> skipped{"logs", "crashdumps", "temp", "cache"};
    const std::string lower = toLowerASCII(name);
    return std::find(skipped.begin(), skipped.end(), lower) != skipped.end();
}

}  // namespace

std::uint64_t dirSize(std::string_view folder, std::stop_token stop) {
    if (isSkipped(baseName(folder, platform::kNativePathStyle))) return 0;
    std::uint64_t total = 0;
    platform::walkTree(folder, platform::WalkOrder::AsStored, [&](const platform::WalkEntry& entry) {
        // The folders still listed are passed by without going in.
        if (stop.stop_requested()) return false;
        if (entry.IsFolder) return !isSkipped(entry.Name);
        total += entry.Size;
        return false;
    });
    return total;
}

}  // namespace corvane
