#include "platform/steam_folders.h"

#include "platform/registry.h"
#include "support/path_text.h"

namespace corvane::platform {

std::vector<std::string> steamInstallFolders() {
    const std::string value = regString(RegRoot::CurrentUser, "Software\\Valve\\Steam", "SteamPath", RegView::Default);
    if (value.empty()) return {};
    // Cleaning in the Windows style also turns every forward slash into a backslash.
    return {cleanPath(value, PathStyle::Windows)};
}

}  // namespace corvane::platform
