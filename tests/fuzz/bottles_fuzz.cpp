// The bottle.yml reader over any bytes: cut-short YAML, wrong node kinds,
// deep nesting, aliases; and every program path mapped into a prefix.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "discovery/bottles.h"
#include "discovery/wine_paths.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto config = corvane::readBottleConfig(text);
    if (!config) return 0;
    if (config->Name.empty()) __builtin_trap();
    constexpr std::string_view kPrefix = "/prefix";
    for (const auto& program : config->Programs) {
        if (program.Name.empty()) __builtin_trap();
        for (const std::string& path : {program.Path, program.Folder}) {
            const std::string host = corvane::windowsPathInPrefix(kPrefix, path);
            // A C: path never leads out of drive_c.
            if (!host.empty() && (path[0] == 'C' || path[0] == 'c') && !host.starts_with("/prefix/drive_c"))
                __builtin_trap();
        }
    }
    return 0;
}
