/*
 * Decides whether two titles name the same game by trying three tests in turn: equal normalized
 * forms, one form inside the other, then shared words. The first two compare text stripped by
 * normalizeComparableTitle, while the word test works on the titles as given, only lower-cased.
 */
#include "artwork/title_match.h"

#include <algorithm>
#include <set>

#include "rules/normalize.h"
#include "support/text.h"

namespace corvane {
namespace {

void removeAll(std::string& text, std::string_view what) {
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at)) text.erase(at, what.size());
}

bool isSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::set<std::string> longWords(std::string_view title) {
    const std::string lower = toLowerASCII(title);
    std::set<std::string> words;
    std::size_t i = 0;
    while (i < lower.size()) {
        while (i < lower.size() && isSpace(static_cast<unsigned char>(lower[i]))) ++i;
        const std::size_t start = i;
        while (i < lower.size() && !isSpace(static_cast<unsigned char>(lower[i]))) ++i;
        // Words of one or two bytes, such as "of" or "2", do not count.
        if (i - start > 2) words.insert(lower.substr(start, i - start));
    }
    return words;
}

}  // namespace

std::string normalizeComparableTitle(std::string_view title) {
    std::string text = toLowerASCII(title);
    // A longer phrase must precede its own beginning: with " remaster" first, " remastered" would
    // leave "ed" behind.
    for (std::string_view mark : {"\xE2\x84\xA2", "\xC2\xAE", "\xC2\xA9", " deluxe edition", " ultimate edition",
                                  " standard edition", " complete edition", " game of the year edition", " goty edition",
                                  " remastered", " remaster", " definitive edition"})
        removeAll(text, mark);
    return normalizeName(text);
}

bool titleLikelyMatches(std::string_view local, std::string_view remote) {
    const std::string a = normalizeComparableTitle(local);
    const std::string b = normalizeComparableTitle(remote);
    // Two titles with nothing left after normalizing would otherwise compare equal.
    if (a.empty() || b.empty()) return false;
    if (a == b) return true;
    // thewitcher3 is found in thewitcher3wildhunt; a short local title such as doom has to pass
    // the word test instead.
    if (a.size() > 5 && (a.find(b) != std::string::npos || b.find(a) != std::string::npos)) return true;
    const auto wa = longWords(local);
    const auto wb = longWords(remote);
    const std::size_t size = std::max(wa.size(), wb.size());
    if (size == 0) return false;
    const auto common = static_cast<std::size_t>(
        std::count_if(wa.begin(), wa.end(), [&](const std::string& w) { return wb.contains(w); }));
    // Measured against the larger set: 3 of 4 words (0.75) pass, 2 of 3 (0.67) do not.
    return static_cast<double>(common) / static_cast<double>(size) >= 0.72;
}

}  // namespace corvane
