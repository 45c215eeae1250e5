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

}  // namespace corvane::platform
