/*
 * Names a body's type by trying signature groups in a fixed order on one view of its leading
 * bytes, where the first hit wins. Fixed-position signatures are table rows compared by one masked
 * prefix matcher. HTML and MP4 have their own functions, because one needs case folding and a tag
 * end and the other has to walk a list of brands. When no signature fits, a scan for binary bytes
 * decides between plain text and an unknown binary type. Nothing is kept between calls.
 */
#include "artwork/mime_sniff.h"

#include <array>

namespace corvane {
namespace {

// The standard's whitespace bytes and its binary data bytes.
bool isWhitespace(unsigned char c) { return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20; }
// 0x1B (escape) is left out on purpose of the ranges, so text with terminal colour codes still
// counts as text. Bytes from 0x7F up are not binary either, which lets UTF-8 and legacy encodings
// through.
bool isBinary(unsigned char c) {
    return c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F);
}
// A tag-terminating byte: space or ">".
bool endsTag(unsigned char c) { return c == 0x20 || c == 0x3E; }

// A non-empty mask must be as long as its pattern, since both are read with the same index. Only
// the data is masked, so a pattern byte under a 0x00 mask must itself be 0x00 or the row can never
// match.
struct MaskedPattern {
    std::string_view pattern;
    std::string_view mask;  // empty: all 0xFF
    std::string_view type;
    bool skipWhitespace = false;
};

bool matches(std::string_view data, const MaskedPattern& p) {
    std::size_t at = 0;
    if (p.skipWhitespace)
        while (at < data.size() && isWhitespace(static_cast<unsigned char>(data[at]))) ++at;
    // The skip loop stops at the end of the data, so this subtraction cannot wrap; a body of
    // whitespace alone leaves 0 bytes and fails here.
    if (data.size() - at < p.pattern.size()) return false;
    for (std::size_t i = 0; i < p.pattern.size(); ++i) {
        const unsigned char mask = p.mask.empty() ? 0xFF : static_cast<unsigned char>(p.mask[i]);
        if ((static_cast<unsigned char>(data[at + i]) & mask) != static_cast<unsigned char>(p.pattern[i])) return false;
    }
    return true;
}

using namespace std::string_view_literals;

// Case-insensitive markup openers, each followed by a tag-terminating byte.
constexpr std::array<std::string_view, 17> kHtmlTags = {
    "<!DOCTYPE HTML"sv, "<HTML"sv, "<HEAD"sv, "<SCRIPT"sv, "<IFRAME"sv, "<H1"sv, "<DIV"sv, "<FONT"sv, "<TABLE"sv,
    "<A"sv, "<STYLE"sv, "<TITLE"sv, "<B"sv, "<BODY"sv, "<BR"sv, "<P"sv, "<!--"sv,
};

bool matchesHtml(std::string_view data) {
    std::size_t at = 0;
    while (at < data.size() && isWhitespace(static_cast<unsigned char>(data[at]))) ++at;
    for (std::string_view tag : kHtmlTags) {
        // The extra byte is the tag's terminator: a body that ends right after "<HTML" is not
        // recognised.
        if (data.size() - at < tag.size() + 1) continue;
        bool ok = true;
        for (std::size_t i = 0; i < tag.size() && ok; ++i) {
            unsigned char c = static_cast<unsigned char>(data[at + i]);
            if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);  // the mask 0xDF on letters
            ok = c == static_cast<unsigned char>(tag[i]);
        }
        // The terminator tells short tags from longer ones: for "<body>" the entry "<B" matches
        // but is followed by "o", so the loop goes on until "<BODY" is followed by ">".
        if (ok && endsTag(static_cast<unsigned char>(data[at + tag.size()]))) return true;
    }
    return false;
}

const MaskedPattern kOtherText[] = {
    {"<?xml"sv, ""sv, "text/xml"sv, true},
    {"%PDF-"sv, ""sv, "application/pdf"sv},
};

// The byte order mark rows are four bytes long with the tail masked out, so a mark counts only
// when more bytes follow it.
const MaskedPattern kNotScriptable[] = {
    {"%!PS-Adobe-"sv, ""sv, "application/postscript"sv},
    {"\xFE\xFF\x00\x00"sv, "\xFF\xFF\x00\x00"sv, "text/plain; charset=utf-16be"sv},
    {"\xFF\xFE\x00\x00"sv, "\xFF\xFF\x00\x00"sv, "text/plain; charset=utf-16le"sv},
    {"\xEF\xBB\xBF\x00"sv, "\xFF\xFF\xFF\x00"sv, "text/plain; charset=utf-8"sv},
};

// The sv suffix keeps the zero bytes: built from a plain char pointer, the icon patterns would
// have length 0 and match every body.
const MaskedPattern kImages[] = {
    {"\x00\x00\x01\x00"sv, ""sv, "image/x-icon"sv},
    {"\x00\x00\x02\x00"sv, ""sv, "image/x-icon"sv},
    {"BM"sv, ""sv, "image/bmp"sv},
    {"GIF87a"sv, ""sv, "image/gif"sv},
    {"GIF89a"sv, ""sv, "image/gif"sv},
    {"RIFF\x00\x00\x00\x00WEBPVP"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv, "image/webp"sv},
    {"\x89PNG\r\n\x1A\n"sv, ""sv, "image/png"sv},
    {"\xFF\xD8\xFF"sv, ""sv, "image/jpeg"sv},
};

// RIFF and FORM files carry a length in bytes 4 to 7, which the mask ignores; the name after it
// tells the formats apart. Some literals are split because "\x00" directly before "A" would be
// read as one longer hex escape.
const MaskedPattern kMedia[] = {
    {"\x1A\x45\xDF\xA3"sv, ""sv, "video/webm"sv},
    {".snd"sv, ""sv, "audio/basic"sv},
    {"FORM\x00\x00\x00\x00" "AIFF"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "audio/aiff"sv},
    {"ID3"sv, ""sv, "audio/mpeg"sv},
    {"OggS\x00"sv, ""sv, "application/ogg"sv},
    {"MThd\x00\x00\x00\x06"sv, ""sv, "audio/midi"sv},
    {"RIFF\x00\x00\x00\x00" "AVI "sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "video/avi"sv},
    {"RIFF\x00\x00\x00\x00WAVE"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "audio/wave"sv},
};

// The standard's MP4 signature: an ftyp box whose brands include "mp4".
bool matchesMp4(std::string_view d) {
    if (d.size() < 12) return false;
    const std::size_t boxSize = (static_cast<std::size_t>(static_cast<unsigned char>(d[0])) << 24) |
                                (static_cast<std::size_t>(static_cast<unsigned char>(d[1])) << 16) |
                                (static_cast<std::size_t>(static_cast<unsigned char>(d[2])) << 8) |
                                static_cast<std::size_t>(static_cast<unsigned char>(d[3]));
    // The whole box must lie within the bytes looked at, which also keeps the brand loop below in
    // bounds.
    if (d.size() < boxSize || boxSize % 4 != 0 || d.substr(4, 4) != "ftyp") return false;
    if (d.substr(8, 3) == "mp4") return true;
    // Bytes 12 to 15 hold the minor version, not a brand, so the walk starts at 16. With a box
    // size of 24 it checks offsets 16 and 20.
    for (std::size_t at = 16; at + 3 <= boxSize; at += 4)
        if (d.substr(at, 3) == "mp4") return true;
    return false;
}

const MaskedPattern kFontsAndArchives[] = {
    {"\x00\x01\x00\x00"sv, ""sv, "font/ttf"sv},
    {"OTTO"sv, ""sv, "font/otf"sv},
    {"ttcf"sv, ""sv, "font/collection"sv},
    {"wOFF"sv, ""sv, "font/woff"sv},
    {"wOF2"sv, ""sv, "font/woff2"sv},
    {"\x1F\x8B\x08"sv, ""sv, "application/x-gzip"sv},
    {"PK\x03\x04"sv, ""sv, "application/zip"sv},
    {"Rar!\x1A\x07\x00"sv, ""sv, "application/x-rar-compressed"sv},
};

}  // namespace

std::string sniffContentType(std::string_view body) {
    const std::string_view d = body.substr(0, 512);
    if (matchesHtml(d)) return "text/html; charset=utf-8";
    for (const auto& p : kOtherText)
        if (matches(d, p)) return std::string(p.type);
    for (const auto& p : kNotScriptable)
        if (matches(d, p)) return std::string(p.type);
    for (const auto& p : kImages)
        if (matches(d, p)) return std::string(p.type);
    for (const auto& p : kMedia)
        if (matches(d, p)) return std::string(p.type);
    if (matchesMp4(d)) return "video/mp4";
    for (const auto& p : kFontsAndArchives)
        if (matches(d, p)) return std::string(p.type);
    // An empty body has no byte to object to and ends up as plain text.
    for (unsigned char c : d)
        if (isBinary(c)) return "application/octet-stream";
    return "text/plain; charset=utf-8";
}

}  // namespace corvane
