#pragma once
// Case-insensitive keys for paths, folded the way the Windows file system
// compares names: Unicode simple case folding, one code point to one.
#include <string>
#include <string_view>

namespace corvane {

// The code point folded by the Unicode simple case folding; itself when it
// has no folding.
char32_t foldCodePoint(char32_t cp);

// UTF-8 text with every code point folded ("Ä" and "ä" give the same key, as
// do "K" and the Kelvin sign). Bytes that are not well-formed UTF-8 stay as
// they are, so that no two different Linux file names share a key by accident
// of decoding.
std::string foldCase(std::string_view text);

}  // namespace corvane
