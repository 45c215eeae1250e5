#pragma once
// Real JPEG and PNG pictures made in memory for the picture tests, and what a
// picture decodes to.
#include <optional>
#include <string>
#include <string_view>

namespace corvane::test {

// A gradient, so that encoders cannot shrink it to nothing. A PNG with alpha
// is transparent on its left half and opaque on its right.
std::string makeJpeg(int width, int height, int quality = 92);
std::string makePng(int width, int height, bool alpha);

struct Decoded {
    int width = 0;
    int height = 0;
    int channels = 0;  // as stored: 3 (RGB) or 4 (RGBA) for what the tests make
    int alphaAt(int x, int y) const;  // 255 without an alpha channel
    std::string rgba;                 // 4 bytes per pixel
};
// Nullopt when the bytes are no decodable JPEG or PNG.
std::optional<Decoded> decodePicture(std::string_view bytes);

}  // namespace corvane::test
