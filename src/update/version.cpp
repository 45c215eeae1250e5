/*
 * Turns version texts into three numbers and compares them from left to right, so 1.10.0 ranks
 * above 1.9.0.
 */
#include "update/version.h"

#include <charconv>

#include "support/text.h"

namespace corvane {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::uint64_t readPart(std::string_view part) {
    while (!part.empty() && !isDigit(part.front())) part.remove_prefix(1);
    while (!part.empty() && !isDigit(part.back())) part.remove_suffix(1);
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    // Digits must fill what is left: "2-beta" was cut to "2" and gives 2, but "2-beta3" keeps its
    // last digit, stops at the "-" and gives 0.
    if (ec != std::errc() || end != part.data() + part.size()) return 0;
    return value;
}

}  // namespace

Version parseVersion(std::string_view text) {
    text = trimSpace(text);
    if (!text.empty() && text.front() == 'v') text.remove_prefix(1);
    Version v{};
    for (std::size_t i = 0; i < v.size(); ++i) {
        const auto dot = text.find('.');
        v[i] = readPart(text.substr(0, dot));
        // The parts not reached keep the 0 from the initialiser, so "2" equals "2.0.0".
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    return v;
}

bool versionGreater(std::string_view a, std::string_view b) { return parseVersion(a) > parseVersion(b); }

}  // namespace corvane
