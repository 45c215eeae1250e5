// The Epic Games manifest reader over any bytes: wrong types, deep JSON,
// broken UTF-8.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "discovery/launcher_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto m = corvane::readEpicManifest(text)) {
        const std::string address = corvane::epicLaunchAddress(*m);
        const bool complete = !m->CatalogNamespace.empty() && !m->CatalogItemId.empty() && !m->AppName.empty();
        if (address.empty() == complete) __builtin_trap();
    }
    return 0;
}
