/*
 * Judges programs by their extension, and folders by trying to list them.
 */
#include <windows.h>

#include <algorithm>
#include <array>

#include "platform/browse.h"
#include "platform/fs.h"
#include "platform/win_text.h"
#include "support/text.h"

namespace corvane::platform {

bool isRunnableProgram(std::string_view path) {
    constexpr std::array<std::string_view, 4> kPrograms = {".exe", ".com", ".bat", ".cmd"};
    const std::string lower = toLowerASCII(path);
    const bool named = std::any_of(kPrograms.begin(), kPrograms.end(), [&](std::string_view ext) {
        // The name must be longer than the extension: "a.exe" passes, a bare ".exe" does not.
        return lower.size() > ext.size() && lower.ends_with(ext);
    });
    return named && isFile(path);
}

bool canListFolder(std::string_view path) {
    std::wstring pattern = detail::widen(path);
    // Both "C:\" and "C:\Games" must end in one backslash before the star, giving "C:\*" and
    // "C:\Games\*".
    if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    // An empty drive root has no "." or ".." entries, so finding no file there still means the
    // folder could be listed.
    if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    FindClose(h);
    return true;
}

}  // namespace corvane::platform
