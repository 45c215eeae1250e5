#include "platform/taskbar.h"

// Linux desktops take a window's identity and icon from the browser's own
// desktop entry; there is nothing for the launcher to set.

namespace corvane::platform {

bool hasTaskbarIdentity() { return false; }

bool setProcessAppUserModelId(const std::string&) { return false; }

void forEachTopLevelWindow(const std::function<bool(WindowHandle)>&) {}

bool isWindowVisible(WindowHandle) { return false; }

std::string windowText(WindowHandle) { return {}; }

std::string windowClass(WindowHandle) { return {}; }

WindowIcons loadWindowIcons(const std::string&) { return {}; }

void destroyWindowIcons(const WindowIcons&) {}

void giveWindowIcons(WindowHandle, const WindowIcons&) {}

bool setWindowTaskbarProperties(WindowHandle, const std::function<TaskbarProperties()>&) { return false; }

}  // namespace corvane::platform
