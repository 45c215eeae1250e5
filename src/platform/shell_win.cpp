#include <cstring>

#include "platform/env.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "platform/win_text.h"

namespace corvane::platform {

Result<std::int64_t> launchAppWindow(const std::string& pageAddress, const std::string& profileDir) {
    std::string edge;
    for (const char* var : {"ProgramFiles(x86)", "ProgramFiles", "LOCALAPPDATA"}) {
        std::string root = getEnv(var);
        if (root.empty()) continue;
        std::string candidate = joinNative(root, "Microsoft", "Edge", "Application", "msedge.exe");
        if (isFile(candidate)) {
            edge = candidate;
            break;
        }
    }
    if (edge.empty()) return fail("Microsoft Edge was not found");
    auto child = spawnChild({.program = edge,
                             .args = {"--app=" + pageAddress, "--user-data-dir=" + profileDir, "--no-first-run",
                                      "--disable-session-crashed-bubble",
                                      "--disable-features=msEdgeSidebarV2,msEdgeShoppingAssistant"},
                             .hideFirstWindow = true});
    if (!child) return std::unexpected(child.error());
    // A browser that hands the page to one already running ends at once with
    // success; one that cannot start at all (a broken installation, a policy
    // that blocks it) ends at once with a failure, and the caller tries the
    // default handler instead.
    if (auto code = child->waitFor(std::chrono::milliseconds(1500)); code && *code != 0)
        return fail("The browser ended at once with exit code " + std::to_string(*code) + ".");
    const std::int64_t pid = child->pid();
    child->release();
    return pid;
}

Result<> openFolder(const std::string& folder) {
    if (!isDir(folder)) return fail("The installation folder no longer exists.");
    auto started = startProcess({.program = detail::windowsProgram("explorer.exe"), .args = {folder}});
    if (!started) return std::unexpected(started.error());
    return {};
}

Result<> openExternal(const std::string& address) {
    // Shell folders ("shell:AppsFolder\<family>!<app>", how Store games start)
    // are opened by Explorer; URL handlers do not know them.
    if (address.size() > 6 && _strnicmp(address.c_str(), "shell:", 6) == 0) {
        auto started = startProcess({.program = detail::windowsProgram("explorer.exe"), .args = {address}});
        if (!started) return std::unexpected(started.error());
        return {};
    }
    auto started = startProcess({.program = detail::systemProgram("rundll32.exe"), .args = {"url.dll,FileProtocolHandler", address}});
    if (!started) return std::unexpected(started.error());
    return {};
}

}  // namespace corvane::platform
