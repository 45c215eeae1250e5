#pragma once
// Where the program is, and where the per-user application data lives.
#include <string>

#include "support/error.h"

namespace corvane::platform {

// Full path of the running executable.
Result<std::string> executablePath();

// The local application-data root under which the program keeps its folder.
// Windows: LOCALAPPDATA, else the roaming application-data folder.
// Linux: LOCALAPPDATA, else XDG_DATA_HOME, else ~/.local/share.
std::string userDataRoot();

// The user's own folders, where other programs keep their settings and data.
// Linux: HOME; XDG_CONFIG_HOME (when absolute) else ~/.config; XDG_DATA_HOME
// (when absolute) else ~/.local/share. Windows: USERPROFILE; the roaming
// APPDATA; LOCALAPPDATA. A folder that cannot be told is empty.
struct UserFolders {
    std::string home;
    std::string config;
    std::string data;
};
UserFolders userFolders();

}  // namespace corvane::platform
