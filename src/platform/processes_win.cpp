#include <windows.h>
#include <tlhelp32.h>

#include <chrono>

#include "platform/process.h"
#include "platform/processes.h"
#include "platform/win_text.h"

namespace corvane::platform {

std::string processFullPath(std::int64_t pid) {
    if (pid <= 0 || pid > 0xFFFFFFFFll) return {};
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!process) return {};
    std::wstring buf(32768, L'\0');
    DWORD size = static_cast<DWORD>(buf.size());
    BOOL ok = QueryFullProcessImageNameW(process, 0, buf.data(), &size);
    CloseHandle(process);
    if (!ok || size == 0) return {};
    buf.resize(size);
    return detail::narrow(buf);
}

std::vector<ProcessInfo> processSnapshot() {
    std::vector<ProcessInfo> out;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == nullptr || snap == INVALID_HANDLE_VALUE) return out;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    if (Process32FirstW(snap, &entry)) {
        out.reserve(256);
        do {
            std::wstring_view exe(entry.szExeFile, wcsnlen(entry.szExeFile, MAX_PATH));
            out.push_back({.PID = static_cast<std::int64_t>(entry.th32ProcessID),
                           .Name = detail::narrow(exe),
                           .Path = processFullPath(entry.th32ProcessID)});
            entry.dwSize = sizeof entry;
        } while (Process32NextW(snap, &entry));
    }
    CloseHandle(snap);
    return out;
}

Result<> killProcessTree(std::int64_t pid) {
    if (pid <= 0) return fail("No such process.");
    ProcessSpec cmd{.program = detail::systemProgram("taskkill.exe"),
                    .args = {"/PID", std::to_string(pid), "/T", "/F"},
                    .hideFirstWindow = true,
                    .quiet = true};
    auto child = spawnChild(cmd);
    if (!child) return std::unexpected(child.error());
    auto code = child->waitFor(std::chrono::minutes(1));
    if (!code) return fail("taskkill did not finish.");
    if (*code != 0) return fail("taskkill failed with exit code " + std::to_string(*code) + ".");
    return {};
}

}  // namespace corvane::platform
