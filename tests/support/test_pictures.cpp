/*
 * Draws a gradient, encodes it in memory as JPEG or PNG with stb_image_write, and turns picture
 * bytes back into RGBA pixels with stb_image. The encoders hand their output over in pieces, which
 * a callback gathers in one string. The STATIC macros keep the functions of both libraries private
 * here, so they cannot clash with another copy in the same program.
 */
#include "support/test_pictures.h"

#include <vector>

#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace corvane::test {
namespace {

std::vector<unsigned char> gradient(int width, int height, int channels, bool alpha) {
    std::vector<unsigned char> px(std::size_t(width) * height * channels);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned char* p = &px[(std::size_t(y) * width + x) * channels];
            p[0] = static_cast<unsigned char>(x * 255 / width);
            p[1] = static_cast<unsigned char>(y * 255 / height);
            p[2] = static_cast<unsigned char>((x + y) % 256);
            // Half the width is rounded down: at width 5, columns 0 and 1 are transparent and 2 to
            // 4 opaque.
            if (channels == 4) p[3] = alpha && x < width / 2 ? 0 : 255;
        }
    return px;
}

void append(void* ctx, void* data, int n) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), n); }

}  // namespace

std::string makeJpeg(int width, int height, int quality) {
    const auto px = gradient(width, height, 3, false);
    std::string out;
    stbi_write_jpg_to_func(append, &out, width, height, 3, px.data(), quality);
    return out;
}

std::string makePng(int width, int height, bool alpha) {
    const int channels = alpha ? 4 : 3;
    const auto px = gradient(width, height, channels, alpha);
    std::string out;
    stbi_write_png_to_func(append, &out, width, height, channels, px.data(), width * channels);
    return out;
}

int Decoded::alphaAt(int x, int y) const {
    return static_cast<unsigned char>(rgba[(std::size_t(y) * width + x) * 4 + 3]);
}

std::optional<Decoded> decodePicture(std::string_view bytes) {
    Decoded d;
    // The final 4 asks for RGBA whatever the picture holds, while d.channels still reports the
    // stored count.
    stbi_uc* px = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()),
                                        &d.width, &d.height, &d.channels, 4);
    if (!px) return std::nullopt;
    d.rgba.assign(reinterpret_cast<char*>(px), std::size_t(d.width) * d.height * 4);
    stbi_image_free(px);
    return d;
}

}  // namespace corvane::test
