#pragma once
// Small text helpers shared by every subsystem.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

std::string_view trimSpace(std::string_view text);
std::string toLowerASCII(std::string_view text);

// The items of a list separated by `separator`, each trimmed of blanks, empty
// ones kept ("a, ,b" gives "a", "", "b"): an HTTP header's list of values.
std::vector<std::string_view> splitList(std::string_view list, char separator);

// Appends the code point's UTF-8 form (one to four bytes); the caller passes
// a valid scalar value.
void appendUTF8(std::string& out, char32_t cp);

// One or more of the ASCII digits 0-9 and nothing else.
bool isDecimalDigits(std::string_view text);

// A non-negative decimal number written with digits alone (no blanks, no
// sign); 0 for anything else, numbers past the 64-bit range included.
std::int64_t parseCount(std::string_view text);
std::string hexLower(std::span<const std::uint8_t> bytes);

// One command-line argument quoted for CreateProcess by the rules that the C
// runtime's argument splitter undoes (backslashes double only before a quote).
std::string quoteWindowsArgument(std::string_view arg);

// The whole command line: every argument quoted where needed, separated by spaces.
std::string windowsCommandLine(std::span<const std::string> args);

}  // namespace corvane
