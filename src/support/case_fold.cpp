/*
 * Folds the case of UTF-8 text one code point at a time: ASCII by arithmetic, everything else
 * through a generated table. Malformed bytes are copied unchanged, so no input makes folding fail.
 */
#include "support/case_fold.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "support/text.h"

namespace corvane {
namespace {

struct Fold {
    char32_t from;
    char32_t to;
};

// Generated from the Unicode character database by scripts/gen-case-fold.py.
constexpr Fold kFolds[] = {
#include "support/case_fold_table.inc"
};

// Length of the well-formed UTF-8 sequence at text[i] and its code point; 0
// when the bytes there are not one (overlong forms and surrogates included).
std::size_t decode(std::string_view text, std::size_t i, char32_t& cp) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    std::size_t len;
    char32_t min;
    if (b0 >= 0xC2 && b0 <= 0xDF) len = 2, min = 0x80, cp = b0 & 0x1F;
    else if (b0 >= 0xE0 && b0 <= 0xEF) len = 3, min = 0x800, cp = b0 & 0x0F;
    else if (b0 >= 0xF0 && b0 <= 0xF4) len = 4, min = 0x10000, cp = b0 & 0x07;
    else return 0;
    // Checked before the loop, which would otherwise read past the end of a cut-off sequence.
    if (i + len > text.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

}  // namespace

char32_t foldCodePoint(char32_t cp) {
    if (cp < 0x80) return cp >= U'A' && cp <= U'Z' ? cp + 32 : cp;
    // The binary search relies on kFolds being sorted by from, ascending; a code point without an
    // entry folds to itself.
    const auto it = std::lower_bound(std::begin(kFolds), std::end(kFolds), cp,
                                     [](const Fold& f, char32_t c) { return f.from < c; });
    return it != std::end(kFolds) && it->from == cp ? it->to : cp;
}

std::string foldCase(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            out += static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b);
            ++i;
            continue;
        }
        char32_t cp;
        const std::size_t len = decode(text, i, cp);
        if (len == 0) {
            // Skipping one byte rather than the whole expected length keeps what follows: in E2 41
            // the E2 is copied and the A still becomes a.
            out += text[i++];
            continue;
        }
        appendUTF8(out, foldCodePoint(cp));
        i += len;
    }
    return out;
}

}  // namespace corvane
