#include "discovery/wine_paths.h"

#include "platform/native_path.h"
#include "support/path_text.h"

namespace corvane {

std::string windowsPathInPrefix(std::string_view prefix, std::string_view windowsPath) {
    if (prefix.empty() || windowsPath.size() < 3 || windowsPath[1] != ':' ||
        !isPathSeparator(windowsPath[2], PathStyle::Windows))
        return {};
    const char letter = windowsPath[0];
    if (!((letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z'))) return {};
    const char lower = static_cast<char>(letter | 0x20);

    // Cleaned as a Windows path first, so that "..", which stops at the
    // drive's root there, cannot lead out of drive_c once mapped.
    std::string rest = cleanPath(windowsPath, PathStyle::Windows).substr(2);
    for (char& c : rest)
        if (c == '\\') c = '/';
    while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);

    std::string root;
    if (lower == 'c')
        root = platform::joinNative(prefix, "drive_c");
    else if (lower == 'z')
        root = "/";
    else
        root = platform::joinNative(prefix, "dosdevices", std::string(1, lower) + ":");
    return rest.empty() ? cleanPath(root, platform::kNativePathStyle) : platform::joinNative(root, rest);
}

}  // namespace corvane
