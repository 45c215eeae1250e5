#pragma once
// Reading the Windows registry. Linux has no registry: every read is empty.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::platform {

enum class RegRoot { LocalMachine, CurrentUser };

// Default: the view of the running program. View64 and View32 name the 64-bit
// and the 32-bit (WOW6432Node) halves of the registry explicitly.
enum class RegView { Default, View64, View32 };

// Names of the key's direct sub-keys in enumeration order; empty when the key
// cannot be opened. Enumeration stops at the first name longer than 511 UTF-16
// characters.
std::vector<std::string> regSubkeys(RegRoot root, std::string_view key, RegView view);

// A string or expandable-string value (expandable ones unexpanded), up to its
// first NUL; empty when the key or value is missing, empty or of another type.
std::string regString(RegRoot root, std::string_view key, std::string_view name, RegView view);

// A 32-bit number value; nullopt when the key or value is missing or the value
// is not a 32-bit number.
std::optional<std::uint32_t> regDword(RegRoot root, std::string_view key, std::string_view name, RegView view);

}  // namespace corvane::platform
