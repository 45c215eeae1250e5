#include "rules/normalize.h"

#include <cstdint>

namespace corvane {
namespace {

// Decodes one UTF-8 sequence at text[i]; malformed bytes decode as U+FFFD and
// advance by one, as a Unicode-aware lower-casing would treat them.
char32_t decodeAt(std::string_view text, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len = (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > text.size()) {
        ++i;
        return 0xFFFD;
    }
    char32_t cp = b0 & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    i += len;
    return cp;
}

}  // namespace

std::string normalizeName(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = decodeAt(text, i);
        // Of all non-ASCII characters, only these two lower-case into ASCII
        // letters (tests/unit/normalize_test.cpp checks this against the
        // Unicode character database); every other one is dropped anyway.
        if (cp == 0x212A) cp = U'k';       // KELVIN SIGN
        else if (cp == 0x0130) cp = U'i';  // LATIN CAPITAL LETTER I WITH DOT ABOVE
        if (cp >= U'A' && cp <= U'Z') cp += 32;
        if ((cp >= U'a' && cp <= U'z') || (cp >= U'0' && cp <= U'9')) out += static_cast<char>(cp);
    }
    return out;
}

}  // namespace corvane
