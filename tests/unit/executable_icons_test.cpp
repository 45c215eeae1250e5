/*
 * Checks that the icon inside a Windows program comes out as a PNG, by decoding the result with
 * libpng and looking at single pixels. Ready-made programs cover extraction from a whole file,
 * while iconImageToPng is also fed bitmaps built byte by byte. An input without a usable icon
 * gives an empty string. The last test covers extractExecutableIcons, which stores the icon as a
 * game's logo and leaves an existing one alone.
 */
#include <gtest/gtest.h>
#include <png.h>

#include "artwork/artwork_store.h"
#include "artwork/executable_icons.h"
#include "fakes/artwork_world.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "support/test_support.h"

namespace corvane {
namespace {

// The pixels lie row by row from the top, four bytes each in the order red, green, blue, alpha. At
// width 32 the alpha of pixel (1, 0) is byte (0 * 32 + 1) * 4 + 3 = 7.
struct Decoded {
    std::uint32_t width = 0, height = 0;
    std::vector<unsigned char> rgba;
    unsigned char alphaAt(std::uint32_t x, std::uint32_t y) const { return rgba[(y * width + x) * 4 + 3]; }
};

// The first read call supplies the width and height. The format must be set before PNG_IMAGE_SIZE,
// which works out the buffer size from it.
std::optional<Decoded> decodePng(const std::string& bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
    image.format = PNG_FORMAT_RGBA;
    Decoded d{image.width, image.height, std::vector<unsigned char>(PNG_IMAGE_SIZE(image))};
    // A row stride of 0 means tightly packed rows, which the index sums in Decoded and in the
    // tests rely on.
    if (!png_image_finish_read(&image, nullptr, d.rgba.data(), 0, nullptr)) return std::nullopt;
    return d;
}

// Dereferences the result unchecked, so the named fixture has to exist.
std::string fixture(const char* name) { return *platform::readFile(test::peFixturePath(name)); }

TEST(ExecutableIcons, LargestImageKeptAsPngOrConverted) {
    const std::string png = executableIconPng(test::peFixturePath("iconic_png.exe"));
    ASSERT_TRUE(png.starts_with("\x89PNG"));
    auto a = decodePng(png);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->width, 64u);
    // Pixel x 2, y 1 of a 64 pixel wide image, starting at byte 264.
    EXPECT_EQ(a->rgba[(1 * 64 + 2) * 4 + 0], 8);  // the generated pattern, untouched
    EXPECT_EQ(a->rgba[(1 * 64 + 2) * 4 + 1], 4);

    auto b = decodePng(executableIconPng(test::peFixturePath("iconic_dib.exe")));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->width, 32u);
    EXPECT_EQ(b->height, 32u);
    EXPECT_EQ(b->alphaAt(0, 0), 0);  // bottom-up rows: the last row in the file is the top
    EXPECT_EQ(b->alphaAt(1, 0), 200);
    EXPECT_EQ(b->rgba[(5 * 32 + 5) * 4 + 0], 30);  // BGRA turned RGBA
    EXPECT_EQ(b->rgba[(5 * 32 + 5) * 4 + 2], 10);

    // Two programs that yield no icon and a path without a file end in the same empty string.
    EXPECT_EQ(executableIconPng(test::peFixturePath("versioned.exe")), "");
    EXPECT_EQ(executableIconPng(test::peFixturePath("plain.exe")), "");
    EXPECT_EQ(executableIconPng("/no/such/file.exe"), "");
}

TEST(ExecutableIcons, PalettedBitmapWithMask) {
    // 2x2, 1 bit per pixel, palette black and white, top-left masked out.
    std::string dib(40, '\0');
    // Writes a little-endian number, as bitmap headers need: 40 becomes the bytes 28 00 00 00.
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) dib[at + i] = static_cast<char>(v >> (8 * i));
    };
    put32(0, 40);
    put32(4, 2);
    // An icon's bitmap header counts the colour rows and the mask rows together, so two visible
    // rows are stored as 4.
    put32(8, 4);
    // One plane and one bit per pixel. Both are 16-bit fields whose high bytes are already zero.
    dib[12] = 1;
    dib[14] = 1;
    // The length is given because the literal holds zero bytes, at which a plain conversion would
    // stop.
    dib += std::string("\x00\x00\x00\x00\xFF\xFF\xFF\x00", 8);
    // Rows are padded to four bytes and the highest bit is the leftmost pixel: 0x40 sets pixel 1,
    // 0x80 sets pixel 0.
    dib += std::string("\x40\x00\x00\x00\x80\x00\x00\x00", 8);  // bottom row: pixel 1 white; top row: pixel 0 white
    dib += std::string("\x00\x00\x00\x00\x80\x00\x00\x00", 8);  // mask: top row, pixel 0
    auto d = decodePng(iconImageToPng(dib));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->width, 2u);
    EXPECT_EQ(d->alphaAt(0, 0), 0);
    EXPECT_EQ(d->alphaAt(1, 0), 255);
    // The mask took this pixel's alpha but left its colour.
    EXPECT_EQ(d->rgba[0], 255);                // top-left white
    EXPECT_EQ(d->rgba[(1 * 2 + 1) * 4], 255);  // bottom-right white
    EXPECT_EQ(d->rgba[(1 * 2 + 0) * 4], 0);
}

TEST(ExecutableIcons, DamagedImagesGiveNothing) {
    std::string header(40, '\0');
    header[0] = 40;
    // Returns a changed copy, so the shared header stays all zero but for its size.
    auto with = [&](std::size_t at, std::uint32_t v) {
        std::string h = header;
        for (int i = 0; i < 4; ++i) h[at + i] = static_cast<char>(v >> (8 * i));
        return h;
    };
    // Announces 16 by 16 pixels of 32 bits, with the height doubled to 32 for the mask. That needs
    // 1024 bytes of colour, and none follow.
    std::string sized = with(4, 16);
    sized[8] = 32;
    sized[14] = 32;
    const std::string cases[] = {
        "",
        "\x89PNG\r\n\x1A\n",             // a PNG signature alone
        header,                           // zero size
        with(4, 5000),                    // huge
        sized,                            // pixels missing
        with(0, 0xFFFFFFFF),              // header larger than the image
    };
    for (const auto& c : cases) EXPECT_EQ(iconImageToPng(c), "") << c.size();

    // A group whose entries name icons that are not there, and every byte of a real one cut short.
    const std::string real = fixture("iconic_dib.exe");
    // The result is not compared, since a cut may leave the icon whole. What counts is that the
    // call returns.
    for (std::size_t cut = 0; cut < real.size(); cut += 97) executableIconPngFromBytes(std::string_view(real).substr(0, cut));
    std::string scrambled = real;
    for (std::size_t i = 0x200; i < scrambled.size(); i += 13) scrambled[i] = static_cast<char>(scrambled[i] ^ 0x5A);
    executableIconPngFromBytes(scrambled);
}

TEST(ExecutableIcons, WritesOnceUnderTheLogoKey) {
    test::ArtworkWorld w;
    test::TempDir games;
    const std::string exe = platform::joinNative(games.path(), "my game & co", "game.exe");
    test::writeText(exe, fixture("iconic_dib.exe"));

    Game g;
    g.ID = "x:1";
    g.Name = "Far Lands";
    g.Kind = GameKind::Game;
    g.Executable = exe;
    const std::string dest = platform::joinNative(artworkDir(w.ctx), artworkKey("logo", g) + ".png");

    Game hasLogo = g;
    hasLogo.ID = "x:2";
    // This program does contain an icon, so nothing but the existing logo can hold the extraction
    // back.
    hasLogo.LogoPath = exe;  // any existing file
    Game noExe = g;
    noExe.ID = "x:3";
    noExe.Executable = platform::joinNative(games.path(), "missing.exe");
    extractExecutableIcons(w.ctx, {hasLogo, noExe});
    EXPECT_EQ(cachedArtwork(w.ctx, "logo", hasLogo), "");
    EXPECT_EQ(cachedArtwork(w.ctx, "logo", noExe), "");

    extractExecutableIcons(w.ctx, {g});
    ASSERT_TRUE(platform::isFile(dest));
    EXPECT_EQ(cachedArtwork(w.ctx, "logo", g), dest);
    // Replacing the content makes a second extraction visible, because it would put the icon's
    // bytes back.
    test::writeText(dest, "kept");
    extractExecutableIcons(w.ctx, {g});
    EXPECT_EQ(test::readText(dest), "kept");
}

}  // namespace
}  // namespace corvane
