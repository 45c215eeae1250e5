/*
 * Turns markup into plain text and pulls values out with patterns, without building a tree. Entity
 * decoding copies plain runs and hands each "&" to a helper that appends the character and reports
 * how many bytes it used. Meta lookups build their patterns from the name and compile them through
 * a process-wide cache behind a mutex. A pattern that fails to compile behaves as one that matches
 * nothing, and meta values come back with their entities still encoded.
 */
#include "artwork/html_text.h"

#include <re2/re2.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "support/text.h"

namespace corvane {
namespace {

struct EntityRow {
    std::string_view name;
    std::string_view text;
};

constexpr EntityRow kEntities[] = {
#include "artwork/html_entities.inc"
};

// Binary search, so the included rows must stay in ascending byte order of name; a row out of
// place could be missed.
const EntityRow* findEntity(std::string_view name) {
    auto it = std::lower_bound(std::begin(kEntities), std::end(kEntities), name,
                               [](const EntityRow& row, std::string_view n) { return row.name < n; });
    return it != std::end(kEntities) && it->name == name ? it : nullptr;
}

// The standard's replacements for numeric references to the C1 controls.
constexpr std::uint32_t kC1[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                   0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                   0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

bool isAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes the reference that starts at text[at] == '&'; gives the bytes consumed (0: none).
std::size_t decodeOne(std::string_view text, std::size_t at, std::string& out) {
    std::size_t i = at + 1;
    if (i < text.size() && text[i] == '#') {
        ++i;
        const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
        if (hex) ++i;
        const std::size_t digits = i;
        std::uint32_t cp = 0;
        for (; i < text.size(); ++i) {
            const int v = hex ? hexValue(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
            if (v < 0) break;
            // Stops growing once past the last code point, so a long run of digits cannot wrap
            // round to a valid one. The remaining digits are still consumed.
            if (cp <= 0x10FFFF) cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(v);
        }
        // "&#;" and "&#x" have no digits, so they are no reference and the text stays.
        if (i == digits) return 0;
        if (i < text.size() && text[i] == ';') ++i;
        // "&#150;" is 0x96, index 22, and becomes 0x2013, an en dash. Zero, surrogates and values
        // past 0x10FFFF become the replacement character.
        if (cp >= 0x80 && cp <= 0x9F) cp = kC1[cp - 0x80];
        else if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        appendUTF8(out, static_cast<char32_t>(cp));
        return i - at;
    }
    std::size_t end = i;
    while (end < text.size() && isAlnum(text[end]) && end - i < 40) ++end;
    if (end == i) return 0;
    if (end < text.size() && text[end] == ';') {
        std::string withSemi(text.substr(i, end - i));
        withSemi += ';';
        // The full name with ";" goes first, so a shorter legacy name cannot take its beginning.
        if (const EntityRow* row = findEntity(withSemi)) {
            out += row->text;
            return end + 1 - at;
        }
    }
    // The legacy names also stand without ";", as the longest such prefix.
    for (std::size_t n = end - i; n > 0; --n)
        if (const EntityRow* row = findEntity(text.substr(i, n))) {
            // For "&ampx" the run "ampx" has no row but "amp" does: 3 letters and the "&" make 4
            // bytes used, and "x" remains as text.
            out += row->text;
            return 1 + n;
        }
    return 0;
}

const re2::RE2& tagPattern() {
    static const re2::RE2 re("<[^>]+>");
    return re;
}

re2::RE2::Options quietOptions() {
    re2::RE2::Options o;
    o.set_log_errors(false);
    o.set_max_mem(64 << 20);
    return o;
}

// Makes characters such as "." in a name match literally rather than act as pattern syntax.
std::string escapeForPattern(std::string_view name) { return re2::RE2::QuoteMeta(re2::StringPiece(name.data(), name.size())); }

// Patterns by meta name, compiled once.
const re2::RE2& cachedPattern(const std::string& source) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<re2::RE2>> cache;
    std::lock_guard lock(mutex);
    // Entries are never removed and the map holds pointers, so the returned reference stays valid
    // after the lock is released. Matching itself runs outside the lock, which RE2 allows for a
    // const object.
    auto& slot = cache[source];
    if (!slot) slot = std::make_unique<re2::RE2>(source, quietOptions());
    return *slot;
}

}  // namespace

std::string decodeHtmlEntities(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t amp = text.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, amp - i));
        const std::size_t used = decodeOne(text, amp, out);
        // Scanning resumes after the bytes used and never rereads the output, so "&amp;lt;"
        // becomes "&lt;" and not "<".
        if (used == 0) {
            out += '&';
            i = amp + 1;
        } else {
            i = amp + used;
        }
    }
    return out;
}

std::string stripTags(std::string_view fragment) {
    std::string text(fragment);
    re2::RE2::GlobalReplace(&text, tagPattern(), "");
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    return text.substr(first, last - first + 1);
}

// The views point into text, which must outlive them. A group that took no part in its match gives
// an empty view, so it still counts towards the limit.
std::vector<std::string_view> findAll(const re2::RE2& pattern, std::string_view text, std::size_t limit) {
    std::vector<std::string_view> out;
    if (!pattern.ok()) return out;
    const int groups = std::min(pattern.NumberOfCapturingGroups(), 1);
    re2::StringPiece input(text.data(), text.size());
    re2::StringPiece match[2];
    std::size_t pos = 0;
    while (out.size() < limit && pos <= text.size()) {
        if (!pattern.Match(input, pos, text.size(), re2::RE2::UNANCHORED, match, groups + 1)) break;
        const re2::StringPiece& take = match[groups];
        out.emplace_back(take.data() ? std::string_view(take.data(), take.size()) : std::string_view());
        // The next search starts after the whole match, not after the group taken from it.
        const std::size_t end = static_cast<std::size_t>(match[0].data() - text.data()) + match[0].size();
        // An empty match would be found again at the same place for ever, so the search moves one
        // byte on.
        pos = match[0].empty() ? end + 1 : end;
    }
    return out;
}

bool firstCapture(const re2::RE2& pattern, std::string_view text, std::string* out) {
    re2::StringPiece group;
    if (!pattern.ok() || !re2::RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), pattern, &group)) return false;
    *out = std::string(group.data() ? group.data() : "", group.size());
    return true;
}

std::string metaContent(std::string_view page, std::string_view name, bool anyNameAttribute) {
    const std::string attr = anyNameAttribute ? "(?:property|name)" : "property";
    const std::string n = escapeForPattern(name);
    const std::string before = "(?is)<meta[^>]+" + attr + "=[\"']" + n + "[\"'][^>]+content=[\"']([^\"']+)[\"']";
    const std::string after = "(?is)<meta[^>]+content=[\"']([^\"']+)[\"'][^>]+" + attr + "=[\"']" + n + "[\"']";
    std::string value;
    // The form with the name before the content is tried over the whole page first, so it wins
    // even when the reverse form stands earlier.
    if (!firstCapture(cachedPattern(before), page, &value) && !firstCapture(cachedPattern(after), page, &value))
        return {};
    return value;
}

}  // namespace corvane
