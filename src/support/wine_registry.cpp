/*
 * Reads the text of a Wine registry file into a tree of keys and turns stored values back into
 * texts and numbers. parseWineRegistry draws lines from one Lines reader: a section line selects
 * the current key, creating it where needed, and value lines are parsed and appended to that key.
 * Names and quoted texts pass through UTF-16 code units, because escapes are written in those
 * units. Lookups walk from the root through index_, which must stay in step with keys_; child is
 * the one place that adds to both.
 */
#include "support/wine_registry.h"

#include <algorithm>
#include <cstring>

#include "support/case_fold.h"
#include "support/text.h"

namespace corvane {
namespace {

constexpr std::string_view kHeader = "WINE REGISTRY Version 2";
constexpr char32_t kReplacement = 0xFFFD;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trimLeft(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    return s;
}

std::string_view trimRight(std::string_view s) {
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Code points past 0xFFFF become a surrogate pair: U+1F600 less 0x10000 is 0xF600, which splits
// into 0xD83D and 0xDE00.
void appendUnits(std::u16string& out, char32_t cp) {
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(cp));
    }
}

// One UTF-8 sequence at text[i], i moved past it. A byte that starts no
// well-formed sequence (overlong forms and surrogates included) gives
// U+FFFD and is passed over alone.
char32_t decodeUTF8(std::string_view text, std::size_t& i) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    std::size_t length;
    char32_t cp;
    if (lead < 0x80) {
        ++i;
        return lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, cp = lead & 0x07;
    } else {
        ++i;
        return kReplacement;
    }
    // A sequence cut off by the end of the text loses just its lead byte here; the bytes left over
    // are decoded on their own by later calls.
    if (i + length > text.size()) {
        ++i;
        return kReplacement;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // Indexed by sequence length: the smallest code point that needs that many bytes. E0 80 80
    // decodes to 0, below 0x800, and so is refused as overlong.
    constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return kReplacement;
    }
    i += length;
    return cp;
}

std::string utf8FromUnits(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char32_t u = units[i];
        // Pairs are joined here, after parsing, because a file may write the two halves as
        // separate escapes, as in \xd83d\xde00. A half without its partner becomes U+FFFD.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            appendUTF8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            appendUTF8(out, kReplacement);
        } else {
            appendUTF8(out, u);
        }
    }
    return out;
}

// The UTF-16 units of little-endian bytes, an odd last byte left out.
std::u16string unitsOf(std::string_view bytes) {
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                         (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return units;
}

std::string bytesOf(std::u16string_view units) {
    std::string bytes(units.size() * 2, '\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        bytes[2 * i] = static_cast<char>(units[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(units[i] >> 8);
    }
    return bytes;
}

// Reads an escaped text that starts at text[pos] up to the first unescaped
// `end`, appending its code units. The position after `end`; npos when the
// text ends first.
std::size_t parseEscaped(std::string_view text, std::size_t pos, char end, std::u16string& out) {
    while (pos < text.size()) {
        const char c = text[pos];
        if (c == end) return pos + 1;
        if (c != '\\') {
            appendUnits(out, decodeUTF8(text, pos));
            continue;
        }
        // A backslash as the last character has nothing to escape, so the text counts as unclosed.
        if (++pos >= text.size()) return std::string_view::npos;
        const char e = text[pos];
        static constexpr std::string_view kNamed = "abefnrtv";
        static constexpr char16_t kNamedUnits[] = {0x07, 0x08, 0x1B, 0x0C, 0x0A, 0x0D, 0x09, 0x0B};
        // The two tables run in parallel: 'n' is at index 4 of kNamed, and kNamedUnits[4] is 0x0A.
        if (const auto named = kNamed.find(e); named != std::string_view::npos) {
            out.push_back(kNamedUnits[named]);
            ++pos;
        } else if (e == 'x') {
            ++pos;
            // Without a hex digit after it, \x stands for the letter x, and the next character is
            // read as ordinary text.
            if (pos >= text.size() || hexDigit(text[pos]) < 0) {
                out.push_back(u'x');
                continue;
            }
            char16_t unit = 0;
            // Stops after four digits, so \x00e9a gives the unit 0x00E9 followed by a plain "a".
            for (int k = 0; k < 4 && pos < text.size() && hexDigit(text[pos]) >= 0; ++k, ++pos)
                unit = static_cast<char16_t>(unit * 16 + hexDigit(text[pos]));
            out.push_back(unit);
        } else if (e >= '0' && e <= '7') {
            char16_t unit = 0;
            // At most three octal digits are taken: \101 gives 0x41, and a fourth digit would be
            // ordinary text.
            for (int k = 0; k < 3 && pos < text.size() && text[pos] >= '0' && text[pos] <= '7'; ++k, ++pos)
                unit = static_cast<char16_t>(unit * 8 + (text[pos] - '0'));
            out.push_back(unit);
        } else {
            // Any other escaped character stands for itself: \\ \" \[ \] and
            // the escapes Wine does not know.
            appendUnits(out, decodeUTF8(text, pos));
        }
    }
    return std::string_view::npos;
}

// A hexadecimal number of 1 to 8 digits at the front of s, s moved past it.
std::optional<std::uint32_t> takeHex32(std::string_view& s) {
    std::size_t n = 0;
    std::uint32_t value = 0;
    while (n < s.size() && hexDigit(s[n]) >= 0) {
        // A ninth digit refuses the number rather than letting it overflow 32 bits. s is moved
        // only on success; n is already raised here, which is why the digit is read at n - 1.
        if (++n > 8) return std::nullopt;
        value = value * 16 + static_cast<std::uint32_t>(hexDigit(s[n - 1]));
    }
    if (n == 0) return std::nullopt;
    s.remove_prefix(n);
    return value;
}

// On a mismatch s stays as it was, which lets parseValue try one form after another on the same
// text.
bool takePrefix(std::string_view& s, std::string_view prefix) {
    if (!s.starts_with(prefix)) return false;
    s.remove_prefix(prefix.size());
    return true;
}

// The text's lines, "\r\n" or "\n" ended; a line longer than the bound is
// marked so that it is passed over without being read.
class Lines {
public:
    explicit Lines(std::string_view text) : text_(text) {}
    bool next(std::string_view& line, bool& tooLong) {
        // A text that ends in a newline gives no extra empty line after it, since pos_ then equals
        // the size.
        if (pos_ >= text_.size()) return false;
        auto end = text_.find('\n', pos_);
        if (end == std::string_view::npos) end = text_.size();
        line = text_.substr(pos_, end - pos_);
        if (line.ends_with('\r')) line.remove_suffix(1);
        tooLong = line.size() > kMaxWineRegistryLine;
        // One start position is remembered, so unread goes back a single line however often it is
        // called.
        last_ = pos_;
        pos_ = end + 1;
        return true;
    }
    // Gives the line that next gave back, to be read again.
    void unread() { pos_ = last_; }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t last_ = 0;
};

// The bytes of a hex: list, going on over lines that end in a backslash.
std::optional<std::string> parseHexList(std::string_view rest, Lines& lines) {
    std::string bytes;
    for (;;) {
        rest = trimLeft(rest);
        // Each byte has one or two digits, so "a,1b" gives 0A 1B. In "123" the 3 is left over
        // where a comma should be, and the list is refused below.
        while (!rest.empty() && hexDigit(rest.front()) >= 0) {
            int value = hexDigit(rest.front());
            rest.remove_prefix(1);
            if (!rest.empty() && hexDigit(rest.front()) >= 0) {
                value = value * 16 + hexDigit(rest.front());
                rest.remove_prefix(1);
            }
            // Checked before the append, so a value of exactly the maximum size is still accepted.
            if (bytes.size() >= kMaxWineRegistryValueBytes) return std::nullopt;
            bytes += static_cast<char>(value);
            rest = trimLeft(rest);
            if (!takePrefix(rest, ",")) break;
            rest = trimLeft(rest);
        }
        rest = trimRight(rest);
        // Nothing left means the list is complete. An empty list gives a value without bytes, and
        // a comma after the last byte is tolerated.
        if (rest.empty()) return bytes;
        if (rest != "\\") return std::nullopt;
        bool tooLong = false;
        if (!lines.next(rest, tooLong)) return std::nullopt;
        // A list cut short must not take the next section's line with it.
        if (const auto next = trimLeft(rest); tooLong || next.empty() || hexDigit(next.front()) < 0) {
            // The line goes back to the loop in parseWineRegistry, which judges it afresh as a
            // section, a value or something to pass over.
            lines.unread();
            return std::nullopt;
        }
    }
}

// The value of one line that starts with '@' or '"'; nullopt when its form
// is broken or unknown.
std::optional<WineRegistryValue> parseValue(std::string_view line, Lines& lines) {
    WineRegistryValue value;
    // Steps over '@', whose name stays empty; for a quoted name, parseEscaped supplies the
    // position after the closing quote instead.
    std::size_t pos = 1;
    if (line.front() == '"') {
        std::u16string name;
        pos = parseEscaped(line, 1, '"', name);
        if (pos == std::string_view::npos) return std::nullopt;
        value.Name = utf8FromUnits(name);
    }
    std::string_view rest = trimLeft(line.substr(pos));
    if (!takePrefix(rest, "=")) return std::nullopt;
    rest = trimLeft(rest);

    auto quoted = [&](std::uint32_t type) -> bool {
        std::u16string units;
        if (!takePrefix(rest, "\"") || parseEscaped(rest, 0, '"', units) == std::string_view::npos) return false;
        // The file leaves out the final NUL, so it is added here. For str(7):"a\0b\0" this makes
        // the second NUL in a row, the empty text at which wineValueTexts stops.
        units.push_back(u'\0');
        value.Type = type;
        value.Data = bytesOf(units);
        return true;
    };
    if (rest.starts_with('"')) {
        if (!quoted(kRegSz)) return std::nullopt;
    } else if (takePrefix(rest, "str(")) {
        const auto type = takeHex32(rest);
        // The number in the brackets becomes the type as it stands, so str(2) stores an unexpanded
        // REG_EXPAND_SZ.
        if (!type || !takePrefix(rest, "):") || !quoted(*type)) return std::nullopt;
    } else if (takePrefix(rest, "dword:")) {
        const auto number = takeHex32(rest);
        // Fewer than eight digits are accepted, but nothing except blanks may follow the number.
        if (!number || !trimRight(rest).empty()) return std::nullopt;
        value.Type = kRegDword;
        value.Data.resize(4);
        // Lowest byte first: dword:00000102 is stored as 02 01 00 00, the order wineValueDword
        // reads back.
        for (int k = 0; k < 4; ++k) value.Data[k] = static_cast<char>((*number >> (8 * k)) & 0xFF);
    } else if (takePrefix(rest, "hex")) {
        // Plain hex: means binary. The type in brackets is itself hexadecimal, so hex(b): is type
        // 11, REG_QWORD.
        std::optional<std::uint32_t> type = kRegBinary;
        if (takePrefix(rest, "(")) {
            type = takeHex32(rest);
            if (!type || !takePrefix(rest, ")")) return std::nullopt;
        }
        if (!takePrefix(rest, ":")) return std::nullopt;
        auto bytes = parseHexList(rest, lines);
        if (!bytes) return std::nullopt;
        value.Type = *type;
        value.Data = std::move(*bytes);
    } else {
        return std::nullopt;
    }
    return value;
}

std::vector<std::string_view> pathElements(std::string_view key) {
    std::vector<std::string_view> elements;
    std::size_t start = 0;
    while (start <= key.size()) {
        auto end = key.find('\\', start);
        if (end == std::string_view::npos) end = key.size();
        // Empty elements are dropped, so leading, trailing and doubled backslashes make no
        // difference and an empty path has no elements. The views point into key, which must
        // outlive them.
        if (end > start) elements.push_back(key.substr(start, end - start));
        start = end + 1;
    }
    return elements;
}

bool isASCII(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char lowerASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b) {
    // Comparing sizes is valid for ASCII alone, since folding can change how many UTF-8 bytes a
    // character takes. Such names are compared in place, without building folded copies; any other
    // pair goes through foldCase.
    if (isASCII(a) && isASCII(b))
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerASCII(x) == lowerASCII(y); });
    return foldCase(a) == foldCase(b);
}

// The parent's index comes first as raw bytes of fixed width, so equal names under different
// parents get different keys and no name can run into the index. The result is meant for lookups
// in memory, as its bytes depend on the platform.
std::string indexKey(std::size_t parent, std::string_view name) {
    std::string key(sizeof parent, '\0');
    std::memcpy(key.data(), &parent, sizeof parent);
    return key + foldCase(name);
}

}  // namespace

std::optional<std::string> wineValueText(const WineRegistryValue& value) {
    if (value.Type != kRegSz && value.Type != kRegExpandSz) return std::nullopt;
    std::u16string units = unitsOf(value.Data);
    // Data from a hex(1): list may lack a terminator; then the whole of it is the text.
    if (const auto nul = units.find(u'\0'); nul != std::u16string::npos) units.resize(nul);
    return utf8FromUnits(units);
}

std::optional<std::uint32_t> wineValueDword(const WineRegistryValue& value) {
    if (value.Type != kRegDword || value.Data.size() != 4) return std::nullopt;
    std::uint32_t number = 0;
    // Goes from the highest byte down, so 02 01 00 00 gives 0x102 on any host byte order.
    for (int k = 3; k >= 0; --k) number = (number << 8) | static_cast<unsigned char>(value.Data[k]);
    return number;
}

std::optional<std::uint64_t> wineValueQword(const WineRegistryValue& value) {
    if (value.Type != kRegQword || value.Data.size() != 8) return std::nullopt;
    std::uint64_t number = 0;
    for (int k = 7; k >= 0; --k) number = (number << 8) | static_cast<unsigned char>(value.Data[k]);
    return number;
}

std::vector<std::string> wineValueTexts(const WineRegistryValue& value) {
    std::vector<std::string> texts;
    if (value.Type != kRegMultiSz) return texts;
    const std::u16string units = unitsOf(value.Data);
    std::size_t start = 0;
    while (start < units.size()) {
        auto end = units.find(u'\0', start);
        // A last text without its NUL is still taken, up to the end of the data.
        if (end == std::u16string::npos) end = units.size();
        if (end == start) break;
        texts.push_back(utf8FromUnits(std::u16string_view(units).substr(start, end - start)));
        start = end + 1;
    }
    return texts;
}

// The nameless root exists from the start at index 0. Every path walk begins there, and keyCount
// leaves it out.
WineRegistry::WineRegistry() : keys_(1) {}

std::optional<std::size_t> WineRegistry::findChild(std::size_t parent, std::string_view name) const {
    const auto it = index_.find(indexKey(parent, name));
    if (it == index_.end()) return std::nullopt;
    return it->second;
}

std::size_t WineRegistry::child(std::size_t parent, std::string_view name) {
    // keys_.size() is the index the new key is about to get, so the entry must be made before the
    // push_back. If the name is already there in any letter case, the existing key is returned and
    // keeps its first spelling.
    const auto [it, added] = index_.try_emplace(indexKey(parent, name), keys_.size());
    if (added) {
        keys_.push_back({.Name = std::string(name), .Children = {}, .Values = {}});
        // The parent is reached by index after the push_back, which may move the elements; a
        // reference taken earlier could dangle.
        keys_[parent].Children.push_back(it->second);
    }
    return it->second;
}

// Each element is looked up below the key found before it, and the first one missing ends the
// search. An empty path gives the root.
std::optional<std::size_t> WineRegistry::find(std::string_view key) const {
    std::size_t at = 0;
    for (auto element : pathElements(key)) {
        const auto next = findChild(at, element);
        if (!next) return std::nullopt;
        at = *next;
    }
    return at;
}

bool WineRegistry::hasKey(std::string_view key) const { return find(key).has_value(); }

std::vector<std::string> WineRegistry::subkeys(std::string_view key) const {
    std::vector<std::string> names;
    if (const auto at = find(key))
        for (auto child : keys_[*at].Children) names.push_back(keys_[child].Name);
    return names;
}

const WineRegistryValue* WineRegistry::value(std::string_view key, std::string_view name) const {
    const auto at = find(key);
    if (!at) return nullptr;
    const auto& values = keys_[*at].Values;
    // Values are stored in file order with repeats kept, so searching from the back finds the last
    // one. The pointer returned leads into keys_ and must not outlive it.
    for (auto it = values.rbegin(); it != values.rend(); ++it)
        if (sameName(it->Name, name)) return &*it;
    return nullptr;
}

std::string WineRegistry::text(std::string_view key, std::string_view name) const {
    const auto* v = value(key, name);
    return v ? wineValueText(*v).value_or(std::string()) : std::string();
}

std::optional<std::uint32_t> WineRegistry::dword(std::string_view key, std::string_view name) const {
    const auto* v = value(key, name);
    return v ? wineValueDword(*v) : std::nullopt;
}

std::optional<WineRegistry> parseWineRegistry(std::string_view text) {
    if (text.size() > kMaxWineRegistryBytes) return std::nullopt;
    // The byte order mark has to go first, or the header comparison below would fail.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    Lines lines(text);
    std::string_view line;
    bool tooLong = false;
    if (!lines.next(line, tooLong) || tooLong || trimRight(line) != kHeader) return std::nullopt;

    WineRegistry registry;
    std::optional<std::size_t> current;  // the section the values belong to
    while (lines.next(line, tooLong)) {
        line = trimLeft(line);
        if (line.empty()) continue;
        const char first = line.front();
        if (first == '[') {
            // Cleared before the section line is parsed, so that after a broken one the values
            // that follow are dropped instead of landing in the previous key.
            current.reset();
            std::u16string units;
            if (tooLong || parseEscaped(line, 1, ']', units) == std::string_view::npos) continue;
            const std::string path = utf8FromUnits(units);
            const auto elements = pathElements(path);
            // Tested before any key is created, so a path that is too deep leaves no partial
            // branch in the tree.
            if (elements.size() > kMaxWineRegistryDepth) continue;
            std::size_t at = 0;
            // Creates whatever ancestors are missing. A section that appears again leads to the
            // same key, and its values are added to those already there; "[]" selects the root.
            for (auto element : elements) at = registry.child(at, element);
            current = at;
        } else if ((first == '"' || first == '@') && current && !tooLong) {
            // parseValue may take more lines from the same reader for a byte list, so the loop
            // goes on after the last line it used.
            if (auto value = parseValue(line, lines)) registry.keys_[*current].Values.push_back(std::move(*value));
        }
        // Anything else: comments (';'), metadata ('#'), the lines of a value
        // that was passed over, and lines of no known form.
    }
    return registry;
}

}  // namespace corvane
