/*
 * Checks that pictures are scaled down to a few fixed widths and that the scaled copies kept on
 * disk follow their original. The first tests call pictureWidthStep, scalePicture and pictureSize
 * directly on pictures made in memory. The fixture tests go through artworkAtWidth, which reads
 * the original from disk and either returns a copy or the original's own bytes, and they count the
 * files left under scaledArtworkDir to see what was kept.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "artwork/picture_scale.h"
#include "artwork/scaled_artwork.h"
#include "platform/dir_walk.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "support/test_pictures.h"
#include "support/test_support.h"

namespace corvane {
namespace {

using test::decodePicture;
using test::makeJpeg;
using test::makePng;

TEST(PictureWidthStep, RoundsUpToAStepAndRefusesAnythingElse) {
    struct Case {
        std::string_view text;
        std::optional<int> step;
    };
    // A width between two steps takes the next larger one, so 241 gives 360 and 961 gives 1440.
    // Above 1440 there is no step, and a sign, a space, a unit, a fraction or a number too large
    // to hold gives none either.
    const Case cases[] = {
        {"1", 240},  {"240", 240}, {"241", 360},          {"480", 480},          {"700", 720},
        {"960", 960}, {"961", 1440}, {"1440", 1440}, {"1441", std::nullopt}, {"4000", std::nullopt}, {"", std::nullopt}, {"0", std::nullopt},
        {"-480", std::nullopt}, {"+480", std::nullopt}, {" 480", std::nullopt}, {"480px", std::nullopt},
        {"4.5", std::nullopt}, {"99999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(pictureWidthStep(c.text), c.step) << c.text;
}

// Signature and an IHDR chunk: all a decoder reads before it allocates.
std::string pngHeader(std::uint32_t width, std::uint32_t height) {
    // PNG stores numbers with the high byte first: 10000 is 0x2710 and becomes 00 00 27 10.
    auto be = [](std::uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    // The signature, the chunk length, its name, 13 bytes of content and the checksum add up to 33
    // bytes; an empty IDAT chunk follows. The checksums are left at zero, and pictureSize is still
    // expected to read the width.
    return std::string("\x89PNG\r\n\x1a\n", 8) + be(13) + "IHDR" + be(width) + be(height) +
           std::string("\x08\x02\x00\x00\x00", 5) + be(0) + be(0) + "IDAT" + be(0);
}

TEST(ScalePicture, JpegAndPngComeOutNarrowerInProportionInTheirOwnFormat) {
    struct Case {
        const char* what;
        std::string input;
        int width;
        int height;
        std::string extension;
        int channels;
    };
    // Heights are rounded, not cut off: 333 * 240 / 1001 is 79.8 and must come out as 80.
    const Case cases[] = {
        {"store banner", makeJpeg(1920, 1080), 480, 270, ".jpg", 3},
        {"odd proportions", makeJpeg(1001, 333), 240, 80, ".jpg", 3},
        {"logo with transparency", makePng(1200, 400, true), 360, 120, ".png", 4},
        {"opaque png", makePng(1920, 1080, false), 720, 405, ".png", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto scaled = scalePicture(c.input, c.width);
        ASSERT_TRUE(scaled);
        EXPECT_EQ(scaled->Extension, c.extension);
        EXPECT_LT(scaled->Bytes.size(), c.input.size());
        const auto out = decodePicture(scaled->Bytes);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->width, c.width);
        EXPECT_EQ(out->height, c.height);
        EXPECT_EQ(out->channels, c.channels);
        // The reported size has to agree with the size found by decoding the bytes.
        EXPECT_EQ(scaled->Size.Width, c.width);
        EXPECT_EQ(scaled->Size.Height, c.height);
        if (c.channels == 4) {
            // The left edge must stay fully transparent and the right edge fully opaque, which
            // would fail if scaling dropped or flattened the alpha channel.
            EXPECT_EQ(out->alphaAt(5, c.height / 2), 0);
            EXPECT_EQ(out->alphaAt(c.width - 5, c.height / 2), 255);
        }
    }
}

// A JPEG whose first Huffman table claims 16 x 255 codes, where a table
// holds 256 at most: the decoder would write past its tables.
std::string jpegWithOverlongHuffmanTable(std::string jpeg) {
    const auto table = jpeg.find("\xFF\xC4");
    // The 16 code counts start 5 bytes after the marker's position: 2 for the marker, 2 for the
    // segment length and 1 for the table's class and number. The input must contain such a marker.
    for (std::size_t i = 0; i < 16; ++i) jpeg[table + 5 + i] = '\xFF';
    return jpeg;
}

TEST(ScalePicture, LeavesAloneWhatItMustNotOrCannotScale) {
    const std::string jpeg = makeJpeg(1920, 1080);
    const std::string huge = pngHeader(10000, 5000);  // 50 megapixels
    struct Case {
        const char* what;
        std::string input;
        int width;
    };
    // A picture is never enlarged, and one already at the asked width is not encoded again. The
    // cut of the JPEG to a third and the 33-byte PNG give the scaler a beginning with no complete
    // picture behind it.
    const Case cases[] = {
        {"narrower than asked", makeJpeg(200, 100), 480},
        {"exactly as wide", makePng(480, 270, true), 480},
        {"cut off after its header", jpeg.substr(0, jpeg.size() / 3), 480},
        {"header only", huge.substr(0, 33), 480},
        {"too many pixels", huge, 480},
        {"Huffman table overrun", jpegWithOverlongHuffmanTable(jpeg), 480},
        {"a GIF", "GIF89a" + std::string(2000, '\x01'), 480},
        {"no picture", std::string(5000, 'x'), 480},
        {"empty", "", 480},
    };
    for (const auto& c : cases) EXPECT_FALSE(scalePicture(c.input, c.width)) << c.what;
    EXPECT_FALSE(pictureSize(jpegWithOverlongHuffmanTable(jpeg)));  // refused before the header is read
    // The oversized one was refused for its pixels, read from its header.
    ASSERT_TRUE(pictureSize(huge));
    // The width can be read although scaling is refused, so the refusal does not come from an
    // unreadable header.
    EXPECT_EQ(pictureSize(huge)->Width, 10000);
}

// Each test gets its own temporary directory, which serves as the data directory and also holds
// the original.
class ScaledArtwork : public ::testing::Test {
protected:
    // Lists the file names two levels down, in the folders under the scaled artwork directory; the
    // folder names themselves are not returned.
    std::vector<std::string> copies() {
        std::vector<std::string> names;
        const std::string root = scaledArtworkDir(dir_.path());
        platform::listNames(root, [&](std::string_view folder) {
            platform::listNames(platform::joinNative(root, folder),
                                [&](std::string_view name) { names.emplace_back(name); });
        });
        return names;
    }
    test::TempDir dir_;
    // Must stay declared after dir_, because members are initialized in order of declaration and
    // this one uses it.
    std::string original_ = dir_.sub("art/banner.jpg");
};

TEST_F(ScaledArtwork, ACopyIsMadeOnceAndMadeAgainWhenTheOriginalChanges) {
    test::writeText(original_, makeJpeg(1920, 1080));
    const auto first = artworkAtWidth(dir_.path(), original_, 480);
    ASSERT_TRUE(first);
    EXPECT_EQ(decodePicture(first->Content)->width, 480);
    // The reply carries the original's modification time, not that of the copy just written.
    EXPECT_EQ(first->ModTime, platform::fileModTime(original_));
    EXPECT_TRUE(first->TypePath.ends_with(".jpg"));
    ASSERT_EQ(copies().size(), 1u);
    // Taken before the second request, so that a rewrite of the copy would show as a different
    // stamp.
    const auto copyStamp = platform::fileStamp(first->TypePath);

    const auto again = artworkAtWidth(dir_.path(), original_, 480);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Content, first->Content);
    EXPECT_EQ(platform::fileStamp(first->TypePath), copyStamp);  // read, not written again

    // Replaced by a square picture of the same file name.
    test::writeText(original_, makeJpeg(1000, 1000));
    // A stale copy would still be 480 wide but 270 high, so the square shape proves that the new
    // original was used.
    const auto changed = artworkAtWidth(dir_.path(), original_, 480);
    ASSERT_TRUE(changed);
    const auto square = decodePicture(changed->Content);
    EXPECT_EQ(square->width, 480);
    EXPECT_EQ(square->height, 480);
    EXPECT_EQ(copies().size(), 1u);  // the old version's copy went

    // Copies of different widths live side by side; only a changed original displaces one.
    EXPECT_TRUE(artworkAtWidth(dir_.path(), original_, 240));
    const auto both = copies();
    EXPECT_EQ(both.size(), 2u) << ::testing::PrintToString(both);

    std::filesystem::remove(platform::fsPath(original_));
    // This request finds the original gone, returns nothing and clears the copies of both widths.
    EXPECT_FALSE(artworkAtWidth(dir_.path(), original_, 480));
    EXPECT_TRUE(copies().empty());
}

TEST_F(ScaledArtwork, WhatCannotBeScaledIsServedAsStored) {
    const std::string jpeg = makeJpeg(1920, 1080);
    struct Case {
        const char* what;
        std::string content;
        std::size_t copiesKept;  // a mark that spares the next request the decode
    };
    const Case cases[] = {
        {"damaged", jpeg.substr(0, jpeg.size() / 2), 1},
        {"unknown format", "RIFF....WEBPVP8 " + std::string(3000, '\x07'), 1},
        {"already narrow", makeJpeg(300, 200), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new data directory per case keeps the count below free of marks from earlier cases,
        // while the original is overwritten at the same path.
        test::TempDir data;
        test::writeText(original_, c.content);
        // The second round runs with whatever the first one left on disk, and must give the same
        // answer without adding another file.
        for (int round = 0; round < 2; ++round) {
            const auto reply = artworkAtWidth(data.path(), original_, 480);
            ASSERT_TRUE(reply);
            EXPECT_EQ(reply->Content, c.content);
            EXPECT_EQ(reply->TypePath, original_);
        }
        std::size_t kept = 0;
        const std::string root = scaledArtworkDir(data.path());
        platform::listNames(root, [&](std::string_view folder) {
            platform::listNames(platform::joinNative(root, folder), [&](std::string_view) { ++kept; });
        });
        EXPECT_EQ(kept, c.copiesKept);
    }
}

TEST_F(ScaledArtwork, ManyRequestsAtOnceGetOneCopy) {
    test::writeText(original_, makePng(1600, 900, true));
    std::vector<std::string> replies(8);
    {
        // The threads join when this block ends, so the replies are complete before they are read
        // below.
        std::vector<std::jthread> threads;
        for (auto& reply : replies)
            threads.emplace_back([&] {
                // Each thread writes only its own element of a vector that is not resized
                // meanwhile, so no lock is needed. A failed request leaves its element empty,
                // which the check after the join catches.
                if (auto r = artworkAtWidth(dir_.path(), original_, 360)) reply = r->Content;
            });
    }
    for (const auto& reply : replies) {
        ASSERT_FALSE(reply.empty());
        EXPECT_EQ(reply, replies[0]);
    }
    EXPECT_EQ(decodePicture(replies[0])->width, 360);
    EXPECT_EQ(copies().size(), 1u);
}

}  // namespace
}  // namespace corvane
