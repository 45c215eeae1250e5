// The block reader for whole Steam key-value files (an account's
// localconfig.vdf), over damaged and hostile text: deep nesting, unbalanced
// braces, quotes and escapes in any place.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "discovery/steam_account.h"
#include "discovery/steam_blocks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto inside = [&](std::string_view part) {
        return part.empty() || (part.data() >= text.data() && part.data() + part.size() <= text.data() + text.size());
    };
    const std::string_view apps = corvane::steamNamedBlock(text, "apps");
    if (!inside(apps)) __builtin_trap();
    for (const auto& [key, block] : corvane::steamNumericBlocks(text)) {
        if (key.empty() || key.size() > 12 || key.find_first_not_of("0123456789") != std::string::npos) __builtin_trap();
        if (!inside(block)) __builtin_trap();
    }
    (void)corvane::steamDirectPairs(text);
    corvane::SteamUserState state;
    corvane::addSteamLocalConfig(text, state);
    for (const auto& [id, time] : state.LastPlayed)
        if (time <= 0 || !state.Owned.contains(id.substr(6)) || state.Owned.at(id.substr(6)).LastPlayed != time)
            __builtin_trap();
    return 0;
}
