// Executables' icon groups and icon images, damaged in any way.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "artwork/executable_icons.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string png = corvane::executableIconPngFromBytes(bytes);
    if (!png.empty() && png.rfind("\x89PNG", 0) != 0) __builtin_trap();
    (void)corvane::iconImageToPng(bytes);
    return 0;
}
