// The Wine registry file reader over any bytes: broken escapes, byte lists
// going on past the end, lines cut short, deep and odd key paths.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/wine_registry.h"

namespace {

// Every key below the first few levels is listed and read, so that the
// lookups run over whatever the parser built.
void visit(const corvane::WineRegistry& registry, const std::string& key, int depth) {
    if (depth > 8) return;
    for (const auto& name : registry.subkeys(key)) {
        const std::string child = key.empty() ? name : key + "\\" + name;
        if (!registry.hasKey(child)) __builtin_trap();
        for (const auto* value : {"", "DisplayName", "InstallLocation", "EstimatedSize"}) {
            if (const auto* v = registry.value(child, value)) {
                (void)corvane::wineValueText(*v);
                (void)corvane::wineValueDword(*v);
                (void)corvane::wineValueQword(*v);
                (void)corvane::wineValueTexts(*v);
            }
        }
        visit(registry, child, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto registry = corvane::parseWineRegistry(text)) visit(*registry, "", 0);
    // The same bytes after the header line, so that the body is always read.
    (void)corvane::parseWineRegistry("WINE REGISTRY Version 2\n" + std::string(text));
    return 0;
}
