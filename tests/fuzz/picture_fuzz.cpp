// Banners and logos as the web hands them over: any bytes at all reach the
// JPEG and PNG decoders when the page asks for a narrower picture.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "artwork/picture_scale.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto dims = corvane::pictureSize(bytes);
    // Narrow widths, so that the small inputs a fuzzer makes are scaled too.
    const int width = 1 + static_cast<int>(size % 97);
    const auto scaled = corvane::scalePicture(bytes, width);
    if (scaled) {
        if (!dims || dims->Width <= width) __builtin_trap();  // never enlarged
        if (scaled->Size.Width != width || scaled->Size.Height < 1) __builtin_trap();
        const auto out = corvane::pictureSize(scaled->Bytes);
        if (!out || out->Width != width || out->Height != scaled->Size.Height) __builtin_trap();
    }
    return 0;
}
