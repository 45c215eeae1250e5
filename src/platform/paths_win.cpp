/*
 * Asks Windows for the program's path and the user's folders, and sets the path style that
 * joinNative uses.
 */
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <string>

#include "platform/env.h"
#include "platform/native_path.h"
#include "platform/paths.h"
#include "platform/win_text.h"

namespace corvane::platform {

const PathStyle kNativePathStyle = PathStyle::Windows;

Result<std::string> executablePath() {
    std::wstring buf(MAX_PATH, L'\0');
    // A path that does not fit is cut off and the buffer size comes back as n, so only n below the
    // size means a whole path. For 600 characters the buffer grows from 260 to 520 to 1040.
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return fail("The program's own location could not be determined.");
        if (n < buf.size()) {
            buf.resize(n);
            return detail::narrow(buf);
        }
        buf.resize(buf.size() * 2);
    }
}

std::string userDataRoot() {
    if (auto v = getEnv("LOCALAPPDATA"); !v.empty()) return v;
    PWSTR roaming = nullptr;
    std::string out;
    if (SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &roaming) == S_OK && roaming)
        out = detail::narrow(roaming);
    // The shell allocates this text and the caller has to free it, whether or not the call
    // succeeded; a null pointer is accepted. The copy in out is made before.
    CoTaskMemFree(roaming);
    if (out.empty()) out = getEnv("APPDATA");
    return out;
}

UserFolders userFolders() {
    return {.home = getEnv("USERPROFILE"), .config = getEnv("APPDATA"), .data = getEnv("LOCALAPPDATA")};
}

}  // namespace corvane::platform
