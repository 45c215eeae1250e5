/*
 * Turns an archive entry name into a path below the target folder, or refuses it. Characters and a
 * doubled leading separator are judged on the whole name first; then each element is checked and
 * put on a stack from which ".." takes the last one. What remains is joined with "/", so
 * "a/./b\..\c" becomes "a/c".
 */
#include "updater/entry_names.h"

#include <array>
#include <vector>

#include "support/text.h"

namespace corvane::updater {
namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Device names Windows reserves in every folder, with any extension.
bool isReservedDeviceName(std::string_view element) {
    // Cut at the first dot, since the extension does not matter: "nul.tar.gz" and "nul .txt" both
    // come down to "nul".
    std::string_view stem = element.substr(0, element.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    const std::string lower = toLowerASCII(stem);
    static constexpr std::array<std::string_view, 6> fixed = {"con", "prn", "aux", "nul", "conin$", "conout$"};
    for (auto name : fixed)
        if (lower == name) return true;
    if (lower.size() == 4 && (lower.starts_with("com") || lower.starts_with("lpt")) && lower[3] >= '0' && lower[3] <= '9')
        return true;
    // COM and LPT with the superscript digits 1, 2 and 3 (UTF-8).
    if (lower.size() == 5 && (lower.starts_with("com") || lower.starts_with("lpt")) &&
        static_cast<unsigned char>(lower[3]) == 0xC2) {
        const auto d = static_cast<unsigned char>(lower[4]);
        return d == 0xB9 || d == 0xB2 || d == 0xB3;
    }
    return false;
}

// Characters, not bytes: the limit of one element on the file systems that matter.
std::size_t characterCount(std::string_view element) {
    std::size_t n = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so "é" (C3 A9) counts once.
    for (char c : element)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace

std::optional<std::string> safeEntryPath(std::string_view name) {
    if (name.empty()) return std::nullopt;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return std::nullopt;
        if (c == ':' || c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*') return std::nullopt;
    }
    // Two leading separators start a network or device path in either direction.
    if (name.size() >= 2 && isSeparator(name[0]) && isSeparator(name[1])) return std::nullopt;

    std::vector<std::string_view> kept;
    std::size_t at = 0;
    // The bound includes name.size(), so a name ending in a separator yields one last empty
    // element, which is skipped; at then passes the size and the loop ends.
    while (at <= name.size()) {
        std::size_t end = at;
        while (end < name.size() && !isSeparator(name[end])) ++end;
        const std::string_view element = name.substr(at, end - at);
        at = end + 1;
        if (element.empty() || element == ".") continue;
        if (element == "..") {
            // Nothing left to take back means the path would climb above the target: "a/../../x"
            // empties the stack at the first ".." and fails at the second.
            if (kept.empty()) return std::nullopt;
            kept.pop_back();
            continue;
        }
        if (element.back() == '.' || element.back() == ' ') return std::nullopt;
        if (isReservedDeviceName(element)) return std::nullopt;
        if (characterCount(element) > 255) return std::nullopt;
        kept.push_back(element);
    }
    if (kept.empty()) return std::string(".");
    std::string out;
    for (auto element : kept) {
        if (!out.empty()) out += '/';
        out += element;
    }
    return out;
}

}  // namespace corvane::updater
