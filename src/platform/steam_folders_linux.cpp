#include "platform/steam_folders.h"

#include "platform/env.h"
#include "platform/native_path.h"

namespace corvane::platform {

std::vector<std::string> steamInstallFolders() {
    const std::string home = getEnv("HOME");
    if (home.empty()) return {};
    return {
        joinNative(home, ".steam", "steam"),
        joinNative(home, ".local", "share", "Steam"),
        joinNative(home, ".var", "app", "com.valvesoftware.Steam", ".local", "share", "Steam"),
        // Where the Flatpak build kept Steam before it moved to ~/.local/share inside its sandbox.
        joinNative(home, ".var", "app", "com.valvesoftware.Steam", "data", "Steam"),
    };
}

}  // namespace corvane::platform
