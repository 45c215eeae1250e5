// The content sniffer decides what is stored as a picture.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "artwork/artwork_store.h"
#include "artwork/mime_sniff.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const std::string type = corvane::sniffContentType(body);
    const std::string ext = corvane::artworkExtension(type);
    // Only the four picture signatures ever give an extension.
    if (!ext.empty() && !(body.starts_with("\xFF\xD8\xFF") || body.starts_with("\x89PNG\r\n\x1A\n") ||
                          body.starts_with("GIF8") || body.starts_with("RIFF")))
        __builtin_trap();
    return 0;
}
