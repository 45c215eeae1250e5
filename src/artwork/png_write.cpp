/*
 * Encodes rows of pixels into a PNG held in memory. encodePng owns the output buffer and writePng
 * drives libpng, which passes each finished piece to PngOut::write through the registered pointer.
 * On an error control jumps back into writePng, which frees libpng's structures and returns false,
 * and the partial output is discarded.
 */
#include "artwork/png_write.h"

#include <png.h>

namespace corvane {
namespace {

struct PngOut {
    std::string bytes;
    static void write(png_structp png, png_bytep data, png_size_t size) {
        static_cast<PngOut*>(png_get_io_ptr(png))->bytes.append(reinterpret_cast<const char*>(data), size);
    }
    static void flush(png_structp) {}
};

// libpng reports errors by longjmp; nothing with a destructor lives in this
// frame, and the rows and the output belong to the caller.
bool writePng(unsigned char* const* rows, std::uint32_t width, std::uint32_t height, bool alpha, PngOut& out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Must come before the calls that can fail, since they jump back here. Neither pointer is
    // changed between setjmp and such a jump, so both still hold valid values for the clean-up.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, &PngOut::write, &PngOut::flush);
    png_set_IHDR(png, info, width, height, 8, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, const_cast<png_bytepp>(rows));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::optional<std::string> encodePng(unsigned char* const* rows, std::uint32_t width, std::uint32_t height, bool alpha) {
    PngOut out;
    if (!writePng(rows, width, height, alpha, out)) return std::nullopt;
    return std::move(out.bytes);
}

}  // namespace corvane
