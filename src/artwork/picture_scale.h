#pragma once
// Pictures made narrower for the page: a card draws a banner a few hundred
// pixels wide, while stores hand out 1920-pixel pictures. Pure functions over
// bytes; the cache on disk is artwork/scaled_artwork.h.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvane {

// The widths the page asks for. Fixed steps, so that every card of a grid
// asks for the same few variants and caches hit. The widest suits the hero,
// drawn about 1,100 pixels wide in a common window.
inline constexpr int kPictureWidthSteps[] = {240, 360, 480, 720, 960, 1440};

// The step for a requested width: the smallest step at least that wide.
// Nullopt for anything that is not a plain decimal width from 1 up, and for
// widths beyond the largest step (the picture is then served as stored).
std::optional<int> pictureWidthStep(std::string_view text);

// Pictures larger than this (width x height) are never decoded: the decoded
// form alone would take four bytes per pixel.
inline constexpr std::int64_t kMaxScaledPixels = 40'000'000;
// Inputs longer than this are not looked at (the decoder counts in int).
inline constexpr std::size_t kMaxScaledInput = 64u << 20;

struct PictureSize {
    int Width = 0;
    int Height = 0;
};

// Width and height from a JPEG or PNG header, without decoding the picture.
std::optional<PictureSize> pictureSize(std::string_view bytes);

struct ScaledPicture {
    std::string Bytes;
    std::string Extension;  // ".jpg" or ".png"
    PictureSize Size;
};

// The picture at most maxWidth pixels wide, in proportion, encoded as its
// original was: JPEG as JPEG, PNG as PNG with its transparency. Nullopt when
// there is nothing to gain or nothing that can be done: the picture is
// already that narrow (never enlarged), is no JPEG or PNG, is damaged, or is
// larger than kMaxScaledPixels or kMaxScaledInput; the caller then serves
// the original.
std::optional<ScaledPicture> scalePicture(std::string_view bytes, int maxWidth);

}  // namespace corvane
