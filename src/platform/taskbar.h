#pragma once
// The taskbar's view of windows: the process's application user model id, the
// top-level windows of the desktop, their big and small icons, and the
// properties the taskbar reads when a button is pinned and relaunched.
// Windows has all of it; Linux has none: there hasTaskbarIdentity() is false,
// the enumeration visits nothing and every other call fails or gives nothing.
#include <functional>
#include <string>

namespace corvane::platform {

// A top-level window as the system names it (an HWND on Windows).
using WindowHandle = void*;

// Whether the system gives programs a taskbar identity at all.
bool hasTaskbarIdentity();

// SetCurrentProcessExplicitAppUserModelID; true when the system took it.
bool setProcessAppUserModelId(const std::string& id);

// Visits the top-level windows in the system's order (EnumWindows) until visit
// returns false. Runs visit on the calling thread.
void forEachTopLevelWindow(const std::function<bool(WindowHandle)>& visit);

bool isWindowVisible(WindowHandle window);

// The window's title (GetWindowTextLengthW, then GetWindowTextW) and class name
// (GetClassNameW, at most 128 UTF-16 code units); empty when the system gives none.
std::string windowText(WindowHandle window);
std::string windowClass(WindowHandle window);

// An icon file loaded twice (LoadImageW from the file, no module): at 64 x 64
// pixels as the big icon and at 32 x 32 as the small one. A load that failed
// leaves its handle null.
struct WindowIcons {
    void* bigIcon = nullptr;
    void* smallIcon = nullptr;
    bool empty() const { return !bigIcon && !smallIcon; }
};
WindowIcons loadWindowIcons(const std::string& iconFile);

// Frees icons that no window was given.
void destroyWindowIcons(const WindowIcons& icons);

// WM_SETICON with ICON_BIG and the big icon, then with ICON_SMALL and with
// ICON_SMALL2 and the small icon; a missing icon's messages are not sent.
// Every message goes through SendMessageTimeoutW with SMTO_ABORTIFHUNG and a
// 500 ms time-out, so a window whose thread does not answer costs at most
// that per message. The window keeps the icons.
void giveWindowIcons(WindowHandle window, const WindowIcons& icons);

// What the taskbar keeps of a window when its button is pinned and relaunched.
struct TaskbarProperties {
    std::string appUserModelId;        // PKEY_AppUserModel_ID (5)
    std::string relaunchIconResource;  // PKEY_AppUserModel_RelaunchIconResource (3)
    std::string relaunchCommand;       // PKEY_AppUserModel_RelaunchCommand (2)
    std::string relaunchDisplayName;   // PKEY_AppUserModel_RelaunchDisplayNameResource (4)
};

// Writes the four properties, in the order above, into the window's property
// store (SHGetPropertyStoreForWindow, with COM initialised apartment-threaded
// on the calling thread for the time of the call) and commits it. properties
// is asked only once the store was obtained. True when the id was written and
// the store committed; the other three writes do not decide the result.
bool setWindowTaskbarProperties(WindowHandle window, const std::function<TaskbarProperties()>& properties);

}  // namespace corvane::platform
