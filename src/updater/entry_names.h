#pragma once
// Which archive entry names may be unpacked into an installation folder.
#include <optional>
#include <string>
#include <string_view>

namespace corvane::updater {

// The entry's name as a relative path under the target, with "/" between
// elements, "." and ".." resolved; nullopt when the name is unsafe. Both "/"
// and "\" separate elements. Unsafe: empty, a control character, anything
// that reaches above the target ("..", "../x", "a/../../x"), network and device
// paths ("//server/share", "\\?\C:\x"), any colon (a drive, "C:x" relative to a
// drive's working folder, or an alternate data stream), the characters Windows
// forbids in names (<>"|?*), reserved device names in any element ("CON",
// "nul.txt", "COM1", "LPT9.dll"), elements that end in a dot or a blank (Windows
// would drop them and write another file), and elements over 255 characters.
// A single leading separator is allowed and means the target itself.
// A name that resolves to the target itself gives ".".
std::optional<std::string> safeEntryPath(std::string_view name);

}  // namespace corvane::updater
