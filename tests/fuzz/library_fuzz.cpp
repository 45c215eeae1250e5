// library.json as found on disk: written by us, but also by older versions,
// other tools or a cut-off disk.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "library/user_config.h"
#include "library/library_store.h"
#include "library/views.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto games = corvane::decodeGameCache(text);
    const std::string encoded = corvane::encodeGameCache(games);
    // What was read is written back in a form that reads the same, and
    // exactly as the JSON library writes the same entries.
    if (corvane::encodeGameCache(corvane::decodeGameCache(encoded)) != encoded) __builtin_trap();
    corvane::Json array = corvane::Json::array();
    for (const auto& g : games) array.push_back(corvane::toJson(g));
    if (encoded != corvane::indentedJSON(array)) __builtin_trap();
    for (const auto& g : games) {
        const std::string id = corvane::ensureCorvaneGameID(g);
        if (!id.starts_with("CL-Game-ID")) __builtin_trap();
    }
    for (const auto& g : games) (void)corvane::isVisible(g, corvane::UserConfig{});
    return 0;
}
