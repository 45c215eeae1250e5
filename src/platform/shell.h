#pragma once
// Handing things to the desktop: the app window that shows the page, folders to
// the file manager, and addresses to the default handler of their scheme.
#include <cstdint>
#include <string>

#include "support/error.h"

namespace corvane::platform {

// Opens the page in a Chromium-family browser in app mode with a private profile
// folder; returns the browser's process id. A browser that ends at once with a
// failure (it refused to start) is an error, so the caller can try another way;
// the kind is Forbidden when the browser refuses this user (root on Linux),
// with a message that says so to the person who started the launcher.
Result<std::int64_t> launchAppWindow(const std::string& pageAddress, const std::string& profileDir);

Result<> openFolder(const std::string& folder);

// An address opened by the system's handler of its scheme; on Windows a
// "shell:" folder (a Store app's "shell:AppsFolder\...") by Explorer.
Result<> openExternal(const std::string& address);

}  // namespace corvane::platform
