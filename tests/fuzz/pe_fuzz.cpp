// Executables on the user's drives are outside input: every candidate of a
// scan goes through the PE resource reader, and so does icon extraction.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/pe_resources.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto source = corvane::memorySource(bytes);
    for (std::uint16_t type : {corvane::kResourceTypeVersion, corvane::kResourceTypeGroupIcon}) {
        for (const auto& r : corvane::peResources(source, type)) {
            // Every resource listed lies inside the input.
            if (r.Offset > size || r.Size > size - r.Offset) __builtin_trap();
            (void)corvane::readPeResource(source, r, 1 << 16);
        }
    }
    (void)corvane::versionStringsFromBlock(corvane::versionBlock(source));
    // The input as a version block of its own reaches the block parser
    // without the PE layers in front of it.
    (void)corvane::versionStringsFromBlock(bytes);
    return 0;
}
