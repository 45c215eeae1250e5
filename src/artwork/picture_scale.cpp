#include "artwork/picture_scale.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "artwork/png_write.h"

// The stb codecs are compiled here and nowhere else, as static functions, with
// only the two formats that pictures are scaled from: every other decoder of
// stb_image stays out of reach of the bytes that web pages hand us.
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_NO_FAILURE_STRINGS
// Checked again below against kMaxScaledPixels before anything is decoded.
#define STBI_MAX_DIMENSIONS 65535
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#define STB_IMAGE_RESIZE_STATIC
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb_image_resize.h>

#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace corvane {
namespace {

// Good enough that a card shows no blocks, small enough to be worth it.
constexpr int kJpegQuality = 85;

bool isPng(std::string_view b) { return b.starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8)); }
bool isJpeg(std::string_view b) { return b.starts_with("\xFF\xD8\xFF"); }

const stbi_uc* bytesOf(std::string_view b) { return reinterpret_cast<const stbi_uc*>(b.data()); }

struct StbFree {
    void operator()(stbi_uc* p) const { stbi_image_free(p); }
};

// stb_image 2.27 (Debian 12's) believes the code counts of a Huffman table:
// more than 256 codes in one table overrun the decoder's tables, already
// while it reads the header. (Its upstream refuses them since 2.28.) Every
// DHT segment is checked here first, found the way the decoder finds
// markers: segments skipped by their length, entropy-coded data byte by byte
// up to the next marker. The 16 counts are read even past the segment's
// end, as the decoder reads them.
bool jpegHuffmanTablesFit(std::string_view b) {
    auto at = [&](std::size_t i) { return i < b.size() ? static_cast<unsigned char>(b[i]) : 0u; };
    std::size_t pos = 2;
    while (pos + 1 < b.size()) {
        if (at(pos) != 0xFF) {
            ++pos;
            continue;
        }
        const unsigned marker = at(pos + 1);
        if (marker == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // stuffing, TEM, RSTn, SOI
            pos += 2;
            continue;
        }
        if (marker == 0xD9) return true;  // end of image
        const std::size_t length = (at(pos + 2) << 8) | at(pos + 3);
        if (length < 2) return false;
        const std::size_t end = pos + 2 + length;
        if (marker == 0xC4) {
            for (std::size_t table = pos + 4; table < end && table < b.size();) {
                std::size_t codes = 0;
                for (std::size_t i = 1; i <= 16; ++i) codes += at(table + i);
                if (codes > 256) return false;
                table += 17 + codes;
            }
        }
        pos = end;
    }
    return true;
}

bool opaque(const stbi_uc* rgba, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i)
        if (rgba[i * 4 + 3] != 255) return false;
    return true;
}

}  // namespace

std::optional<int> pictureWidthStep(std::string_view text) {
    if (text.empty() || text.size() > 6) return std::nullopt;
    int width = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), width);
    if (ec != std::errc() || end != text.data() + text.size() || width < 1) return std::nullopt;
    for (int step : kPictureWidthSteps)
        if (width <= step) return step;
    return std::nullopt;
}

std::optional<PictureSize> pictureSize(std::string_view bytes) {
    if (bytes.size() > kMaxScaledInput || !(isPng(bytes) || isJpeg(bytes))) return std::nullopt;
    if (isJpeg(bytes) && !jpegHuffmanTablesFit(bytes)) return std::nullopt;
    int w = 0, h = 0, comp = 0;
    if (!stbi_info_from_memory(bytesOf(bytes), static_cast<int>(bytes.size()), &w, &h, &comp)) return std::nullopt;
    if (w < 1 || h < 1) return std::nullopt;
    return PictureSize{w, h};
}

std::optional<ScaledPicture> scalePicture(std::string_view bytes, int maxWidth) {
    const auto size = pictureSize(bytes);
    if (!size || maxWidth < 1 || size->Width <= maxWidth) return std::nullopt;
    if (std::int64_t(size->Width) * size->Height > kMaxScaledPixels) return std::nullopt;
    const bool png = isPng(bytes);

    // PNGs are decoded with their alpha (palette transparency included) and
    // lose the channel below only when every pixel is opaque.
    int channels = png ? 4 : 3;
    int w = 0, h = 0, found = 0;
    std::unique_ptr<stbi_uc, StbFree> pixels(
        stbi_load_from_memory(bytesOf(bytes), static_cast<int>(bytes.size()), &w, &h, &found, channels));
    if (!pixels || w != size->Width || h != size->Height) return std::nullopt;

    const int outW = maxWidth;
    const int outH = std::max(1, static_cast<int>(std::lround(double(h) * outW / w)));
    std::vector<stbi_uc> out(std::size_t(outW) * outH * channels);
    // In linear light, and with alpha weighting for RGBA, so that edges of a
    // logo neither darken nor grow halos.
    if (!stbir_resize_uint8_srgb(pixels.get(), w, h, 0, out.data(), outW, outH, 0, channels,
                                 channels == 4 ? 3 : STBIR_ALPHA_CHANNEL_NONE, 0))
        return std::nullopt;
    pixels.reset();

    ScaledPicture result{.Size = {outW, outH}};
    if (png) {
        if (opaque(out.data(), std::size_t(outW) * outH)) {
            for (std::size_t i = 0, n = std::size_t(outW) * outH; i < n; ++i)
                std::memmove(&out[i * 3], &out[i * 4], 3);
            channels = 3;
        }
        std::vector<unsigned char*> rows(outH);
        for (int y = 0; y < outH; ++y) rows[y] = out.data() + std::size_t(y) * outW * channels;
        auto encoded = encodePng(rows.data(), static_cast<std::uint32_t>(outW), static_cast<std::uint32_t>(outH),
                                 channels == 4);
        if (!encoded) return std::nullopt;
        result.Bytes = std::move(*encoded);
        result.Extension = ".png";
    } else {
        auto append = [](void* ctx, void* data, int n) {
            static_cast<std::string*>(ctx)->append(static_cast<const char*>(data), std::size_t(n));
        };
        if (!stbi_write_jpg_to_func(append, &result.Bytes, outW, outH, channels, out.data(), kJpegQuality))
            return std::nullopt;
        result.Extension = ".jpg";
    }
    return result;
}

}  // namespace corvane
