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
    return startProcess({.program = edge,
                         .args = {"--app=" + pageAddress, "--user-data-dir=" + profileDir, "--no-first-run",
                                  "--disable-session-crashed-bubble",
                                  "--disable-features=msEdgeSidebarV2,msEdgeShoppingAssistant"},
                         .hideFirstWindow = true});
}

Result<> openFolder(const std::string& folder) {
    if (!isDir(folder)) return fail("The installation folder no longer exists.");
    auto started = startProcess({.program = detail::windowsProgram("explorer.exe"), .args = {folder}});
    if (!started) return std::unexpected(started.error());
    return {};
}

Result<> openExternal(const std::string& address) {
    auto started = startProcess({.program = detail::systemProgram("rundll32.exe"), .args = {"url.dll,FileProtocolHandler", address}});
    if (!started) return std::unexpected(started.error());
    return {};
}

}  // namespace corvane::platform
