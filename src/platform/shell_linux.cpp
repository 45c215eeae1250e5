#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>

#include "platform/env.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/shell.h"

namespace corvane::platform {
namespace {

// Without a display server neither a browser window nor the desktop's opener
// can show anything; starting them would at best open a text browser on the
// launcher's own terminal.
bool hasGraphicalDisplay() { return !getEnv("DISPLAY").empty() || !getEnv("WAYLAND_DISPLAY").empty(); }

Result<> openWithDesktop(const std::string& target) {
    if (!hasGraphicalDisplay()) return fail("No graphical display is available.");
    auto started = startProcess({.program = "xdg-open", .args = {target}, .quiet = true});
    if (!started) return std::unexpected(started.error());
    return {};
}

// The window class the browser gives the app window (X11's WM_CLASS class,
// Wayland's app id). The desktop entry that the .deb installs has the same id
// and names it as StartupWMClass, so the desktop shows the window under the
// launcher's icon rather than the browser's. The private profile keeps the
// browser from handing the page to one already running, which would ignore it.
constexpr std::string_view kAppWindowClass = "com.corvanedevelopment.CorvaneLibrary";

}  // namespace

Result<std::int64_t> launchAppWindow(const std::string& pageAddress, const std::string& profileDir) {
    if (!hasGraphicalDisplay()) return fail("No graphical display is available.");
    std::string browser;
    for (const char* name : {"microsoft-edge", "chromium", "google-chrome"}) {
        browser = findOnPath(name);
        if (!browser.empty()) break;
    }
    if (browser.empty()) return fail("No Chromium-family browser was found.");
    auto child = spawnChild({.program = browser,
                             .args = {"--app=" + pageAddress, "--user-data-dir=" + profileDir,
                                      "--class=" + std::string(kAppWindowClass), "--no-first-run",
                                      "--disable-session-crashed-bubble",
                                      "--disable-features=msEdgeSidebarV2,msEdgeShoppingAssistant"},
                             .hideFirstWindow = true,
                             .quiet = true});
    if (!child) return std::unexpected(child.error());
    // A browser that hands the page to one already running ends at once with
    // success; one that cannot start at all ends at once with a failure.
    if (auto code = child->waitFor(std::chrono::milliseconds(1500)); code && *code != 0) {
        if (::geteuid() == 0)
            return fail(ErrorKind::Forbidden,
                        "Corvane Library is running as root, and Chromium-family browsers refuse to start for "
                        "root without their sandbox, so no app window was opened. Run the launcher as your own "
                        "user.");
        return fail("The browser ended at once with exit code " + std::to_string(*code) + ".");
    }
    const std::int64_t pid = child->pid();
    child->release();
    return pid;
}


Result<> openFolder(const std::string& folder) {
    if (!isDir(folder)) return fail("The installation folder no longer exists.");
    return openWithDesktop(folder);
}

Result<> openExternal(const std::string& address) { return openWithDesktop(address); }

}  // namespace corvane::platform
