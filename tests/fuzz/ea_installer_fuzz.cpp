// The EA app's installerdata.xml reader over any bytes: broken XML, byte-order
// marks that lie, UTF-16 cut in half, and the registry prefix of its paths.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "discovery/ea_app.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (const auto d = corvane::readEaInstallerData(bytes)) {
        // No registry: a prefixed path resolves to nothing, a plain one below the folder.
        const std::string path = corvane::resolveEaPath(d->LauncherPath, "C:\\Game", {});
        if (!d->LauncherPath.empty() && d->LauncherPath.front() == '[' && !path.empty()) __builtin_trap();
    }
    return 0;
}
