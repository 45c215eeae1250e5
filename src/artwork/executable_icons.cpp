/*
 * Reads the icon resources of a Windows executable and turns the best usable image into a PNG.
 * Control runs from the group directory, which lists sizes and ids, to the separate icon resources
 * holding the pixels; PNG images pass through and bitmaps are decoded to RGBA and encoded. Files
 * and in-memory bytes share this path through ByteSource. Damaged input yields an empty string at
 * whichever step notices it.
 */
#include "artwork/executable_icons.h"

#include <cstring>
#include <fstream>

#include "artwork/artwork_store.h"
#include "artwork/png_write.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "support/pe_resources.h"

namespace corvane {
namespace {

// A 6-byte directory header and 14 bytes for each of up to 512 entries, 7,174 bytes in all.
constexpr std::size_t kMaxGroupBytes = 6 + 14 * 512;
constexpr std::size_t kMaxImageBytes = 8u << 20;
constexpr std::uint32_t kMaxSide = 1024;  // icons are at most 256; more is damage
constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1A\n";

// Little-endian whatever the host. The unsigned casts keep bytes from 0x80 up from sign-extending;
// the caller must have checked that at + 1 is inside b.
std::uint16_t u16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}
std::uint32_t u32(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(u16(b, at)) | static_cast<std::uint32_t>(u16(b, at + 2)) << 16;
}

// A device-independent bitmap as icons keep it: a BITMAPINFOHEADER whose
// height covers the colour rows and the 1-bit transparency mask below them.
std::string dibToPng(std::string_view dib) {
    // The header fields read below lie within these 40 bytes, so this check must come first.
    if (dib.size() < 40) return {};
    const std::uint32_t headerSize = u32(dib, 0);
    const auto width = static_cast<std::int32_t>(u32(dib, 4));
    const auto doubleHeight = static_cast<std::int32_t>(u32(dib, 8));
    const std::uint16_t bitCount = u16(dib, 14);
    const std::uint32_t compression = u32(dib, 16);
    std::uint32_t colorsUsed = u32(dib, 32);
    if (headerSize < 40 || headerSize > dib.size() || compression != 0) return {};
    // The side limit also bounds the RGBA buffer to 1024 x 1024 x 4 bytes, 4 MiB. A stored height
    // of 1 halves to 0 rows and is refused.
    if (width <= 0 || doubleHeight <= 0 || static_cast<std::uint32_t>(width) > kMaxSide ||
        static_cast<std::uint32_t>(doubleHeight / 2) > kMaxSide || doubleHeight / 2 == 0)
        return {};
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24 && bitCount != 32) return {};
    const std::uint32_t w = static_cast<std::uint32_t>(width);
    const std::uint32_t h = static_cast<std::uint32_t>(doubleHeight / 2);
    // Zero means a full palette, and a count too large for the depth is treated the same: 8 bits
    // give 256 entries of 4 bytes.
    if (bitCount <= 8 && (colorsUsed == 0 || colorsUsed > (1u << bitCount))) colorsUsed = 1u << bitCount;
    if (bitCount > 8) colorsUsed = 0;
    const std::size_t paletteAt = headerSize;
    const std::size_t pixelsAt = paletteAt + 4ull * colorsUsed;
    // Rows are padded to 4 bytes. At 17 pixels and 24 bits, 408 bits round up to 13 words, 52
    // bytes; the mask row takes 4.
    const std::size_t stride = ((static_cast<std::size_t>(w) * bitCount + 31) / 32) * 4;
    const std::size_t maskStride = ((static_cast<std::size_t>(w) + 31) / 32) * 4;
    const std::size_t maskAt = pixelsAt + stride * h;
    // Palette and colour rows must fit whole, which keeps the unchecked reads in the pixel loop in
    // bounds. The mask may be absent; it is then not read.
    if (maskAt > dib.size()) return {};
    const bool hasMask = maskAt + maskStride * h <= dib.size();

    std::vector<unsigned char> rgba(static_cast<std::size_t>(w) * h * 4);
    bool anyAlpha = false;
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::size_t row = pixelsAt + stride * (h - 1 - y);  // bottom-up
        for (std::uint32_t x = 0; x < w; ++x) {
            unsigned char* px = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
            std::uint32_t bgra = 0;
            if (bitCount == 32) {
                bgra = u32(dib, row + x * 4ull);
            } else if (bitCount == 24) {
                // Read as two bytes and one, because a four-byte read at the last pixel could run
                // past the data.
                bgra = static_cast<std::uint32_t>(u16(dib, row + x * 3ull)) |
                       static_cast<std::uint32_t>(static_cast<unsigned char>(dib[row + x * 3ull + 2])) << 16 |
                       0xFF000000u;
            } else {
                const std::size_t bit = static_cast<std::size_t>(x) * bitCount;
                const auto byte = static_cast<unsigned char>(dib[row + bit / 8]);
                // The leftmost pixel sits in the highest bits. For 4 bits and x = 3, bit is 12, so
                // byte 1 is read with shift 0, its low half.
                const unsigned shift = 8 - bitCount - static_cast<unsigned>(bit % 8);
                const unsigned index = (byte >> shift) & ((1u << bitCount) - 1);
                // A palette entry's fourth byte is not alpha and is masked off. An index beyond
                // the palette becomes opaque black.
                bgra = (index < colorsUsed ? u32(dib, paletteAt + 4ull * index) & 0x00FFFFFFu : 0) | 0xFF000000u;
            }
            px[0] = static_cast<unsigned char>(bgra >> 16);
            px[1] = static_cast<unsigned char>(bgra >> 8);
            px[2] = static_cast<unsigned char>(bgra);
            px[3] = static_cast<unsigned char>(bgra >> 24);
            // One nonzero alpha byte keeps the image's own alpha. If all are zero the image would
            // be wholly invisible, so the mask decides instead.
            if (bitCount == 32 && px[3] != 0) anyAlpha = true;
        }
    }
    // Without an alpha channel of its own, the mask says which pixels show.
    if (bitCount < 32 || !anyAlpha) {
        for (std::uint32_t y = 0; y < h; ++y) {
            const std::size_t row = maskAt + maskStride * (h - 1 - y);
            for (std::uint32_t x = 0; x < w; ++x) {
                const bool transparent =
                    hasMask && (static_cast<unsigned char>(dib[row + x / 8]) >> (7 - x % 8) & 1) != 0;
                rgba[(static_cast<std::size_t>(y) * w + x) * 4 + 3] = transparent ? 0 : 0xFF;
            }
        }
    }
    std::vector<unsigned char*> rows(h);
    for (std::uint32_t y = 0; y < h; ++y) rows[y] = &rgba[static_cast<std::size_t>(y) * w * 4];
    return encodePng(rows.data(), w, h, true).value_or(std::string());
}

// The returned reader holds the stream by reference, so the stream must outlive it. Subtracting in
// the bounds check avoids overflow, and clear() is needed because an earlier failed read would
// otherwise make later ones fail.
ByteSource fileSource(std::ifstream& in, std::uint64_t size) {
    return ByteSource{size, [&in, size](std::uint64_t offset, std::size_t n, char* out) {
                          if (offset > size || size - offset < n) return false;
                          in.clear();
                          in.seekg(static_cast<std::streamoff>(offset));
                          return static_cast<bool>(in.read(out, static_cast<std::streamsize>(n)));
                      }};
}

std::string iconFromSource(const ByteSource& source) {
    const auto groups = peResources(source, kResourceTypeGroupIcon);
    if (groups.empty()) return {};
    const std::string group = readPeResource(source, groups.front(), kMaxGroupBytes);
    // An icon directory starts with 0 and then type 1; cursors carry type 2.
    if (group.size() < 6 || u16(group, 0) != 0 || u16(group, 2) != 1) return {};
    // A header may claim more entries than its bytes hold, so the count is cut to those present.
    const std::size_t count = std::min<std::size_t>(u16(group, 4), (group.size() - 6) / 14);
    // Largest first; among equals the deeper colour; then the later entry loses.
    std::vector<std::pair<std::uint64_t, std::uint16_t>> order;  // (rank, icon id)
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t e = 6 + i * 14;
        // A side is stored in one byte, where 0 stands for 256.
        const std::uint32_t w = static_cast<unsigned char>(group[e]) ? static_cast<unsigned char>(group[e]) : 256;
        const std::uint32_t h = static_cast<unsigned char>(group[e + 1]) ? static_cast<unsigned char>(group[e + 1]) : 256;
        const std::uint16_t bits = u16(group, e + 6);
        // Area dominates and depth breaks ties: 32 x 32 at 32 bits ranks 262,176, 16 x 16 at 32
        // bits 65,568. Capping depth at 255 keeps it from outweighing one pixel of area.
        order.emplace_back(static_cast<std::uint64_t>(w) * h * 256 + std::min<std::uint16_t>(bits, 255), u16(group, e + 12));
    }
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    const auto icons = peResources(source, kResourceTypeIcon);
    // The best image that is really there and readable.
    for (const auto& [rank, id] : order) {
        for (const auto& icon : icons) {
            if (icon.NameID != id) continue;
            const std::string image = readPeResource(source, icon, kMaxImageBytes);
            if (auto png = iconImageToPng(image); !png.empty()) return png;
            // The id was found but its image was unusable, so the next ranked entry is tried.
            break;
        }
    }
    return {};
}

}  // namespace

std::string iconImageToPng(std::string_view image) {
    // The 8-byte signature and the 25-byte IHDR chunk make 33 bytes, so a PNG no longer than that
    // has no picture data.
    if (image.starts_with(kPngSignature)) return image.size() > 33 ? std::string(image) : std::string();
    return dibToPng(image);
}

std::string executableIconPngFromBytes(std::string_view bytes) { return iconFromSource(memorySource(bytes)); }

std::string executableIconPng(const std::string& executablePath) {
    std::ifstream in(platform::fsPath(executablePath), std::ios::binary);
    if (!in) return {};
    in.seekg(0, std::ios::end);
    const auto end = in.tellg();
    // tellg gives -1 on failure, which must not reach the unsigned cast below.
    if (end <= 0) return {};
    return iconFromSource(fileSource(in, static_cast<std::uint64_t>(end)));
}

void extractExecutableIcons(const ArtworkContext& ctx, const std::vector<Game>& games) {
    for (const Game& g : games) {
        if (!g.LogoPath.empty() && platform::isFile(g.LogoPath)) continue;
        if (g.Executable.empty() || !platform::isFile(g.Executable)) continue;
        const std::string dest = platform::joinNative(artworkDir(ctx), artworkKey("logo", g) + ".png");
        if (platform::isFile(dest)) continue;
        const std::string png = executableIconPng(g.Executable);
        if (!png.empty()) (void)platform::writeFileAtomic(dest, png, 0644);
    }
}

}  // namespace corvane
