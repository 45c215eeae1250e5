// The Xbox app's .GamingRoot reader over any bytes: counts past the end,
// names without their NUL, lone surrogates, odd lengths.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "discovery/xbox_games.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (const auto folders = corvane::readGamingRoot(bytes)) {
        // Every name is read from the file: two bytes of UTF-16 give at most
        // three of UTF-8, and none is empty.
        std::size_t total = 0;
        for (const auto& f : *folders) {
            if (f.empty()) __builtin_trap();
            total += f.size();
        }
        if (total > size * 3 / 2) __builtin_trap();
    }
    return 0;
}
