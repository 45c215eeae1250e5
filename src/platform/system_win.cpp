/*
 * Windows side of the system calls for the self-update. An empty temporary folder means the system
 * named none.
 */
#include <windows.h>

#include "platform/fs.h"
#include "platform/system.h"

namespace corvane::platform {

const char* const kProgramSuffix = ".exe";

std::string tempFolder() {
    std::error_code ec;
    auto dir = std::filesystem::temp_directory_path(ec);
    return ec ? std::string() : pathText(dir);
}

void waitForProcessExit(std::int64_t pid, std::chrono::milliseconds timeout) {
    if (pid <= 0) return;
    // SYNCHRONIZE is the only right a wait needs. Both outcomes of the wait, ended or timed out,
    // look alike to the caller.
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (!process) return;
    WaitForSingleObject(process, static_cast<DWORD>(timeout.count()));
    CloseHandle(process);
}

Result<> makeRunnable(std::string_view) { return {}; }

}  // namespace corvane::platform
