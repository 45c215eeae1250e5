#pragma once
// PNG files written by libpng, for the icons taken from executables and the
// pictures scaled for the page.
#include <cstdint>
#include <optional>
#include <string>

namespace corvane {

// Rows of 8-bit RGB (alpha false) or RGBA pixels as a PNG file; nullopt when
// libpng refuses them.
std::optional<std::string> encodePng(unsigned char* const* rows, std::uint32_t width, std::uint32_t height, bool alpha);

}  // namespace corvane
