#pragma once
// Where this system keeps its Steam installation, before any drive is searched.
#include <string>
#include <vector>

namespace corvane::platform {

// Windows: the current user's "SteamPath" registry value (Steam writes it in
// lower case with forward slashes) with backslashes and lexically cleaned;
// nothing when the value is missing.
// Linux: ~/.steam/steam, ~/.local/share/Steam and the Flatpak installation's
// folders (~/.var/app/com.valvesoftware.Steam/.local/share/Steam, and
// .../data/Steam of older installations), whether or not they exist; nothing
// without a home folder.
std::vector<std::string> steamInstallFolders();

}  // namespace corvane::platform
