/*
 * Looks up the image path of a process, lists the running ones and ends a process with its
 * descendants. The list asks for the path one process at a time, so an entry stays with an empty
 * path when its process cannot be opened. Ending a tree first runs taskkill for up to a minute,
 * and only when that fails walks a snapshot of parent links and ends the processes directly.
 */
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <chrono>

#include "platform/process.h"
#include "platform/processes.h"
#include "platform/win_text.h"

namespace corvane::platform {

std::string processFullPath(std::int64_t pid) {
    // Windows process ids have 32 bits, and the cast below would wrap a larger number onto another
    // process: 4294967300 would become 4.
    if (pid <= 0 || pid > 0xFFFFFFFFll) return {};
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!process) return {};
    std::wstring buf(32768, L'\0');
    // Goes in as the buffer's capacity and comes back as the path's length without the NUL, which
    // is what the buffer is cut to.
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

namespace {

// Ends the tree with the system calls themselves, for systems whose taskkill
// lacks the tree option (Wine's, for one).
Result<> terminateTree(std::int64_t root) {
    std::vector<std::pair<DWORD, DWORD>> parentOf;  // (pid, parent pid)
    // Without a snapshot the list stays empty and only the root is ended.
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap != nullptr && snap != INVALID_HANDLE_VALUE) {
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof entry;
        if (Process32FirstW(snap, &entry)) {
            do {
                parentOf.emplace_back(entry.th32ProcessID, entry.th32ParentProcessID);
                entry.dwSize = sizeof entry;
            } while (Process32NextW(snap, &entry));
        }
        CloseHandle(snap);
    }
    std::vector<DWORD> tree{static_cast<DWORD>(root)};
    // The list grows while it is walked, so children of children are found too. With root 10 and
    // the pairs (20, 10) and (30, 20), it becomes 10, 20, 30. The search for an id already listed
    // keeps a loop of parent ids from running forever.
    for (std::size_t i = 0; i < tree.size(); ++i)
        for (auto [pid, parent] : parentOf)
            if (parent == tree[i] && pid != parent && std::find(tree.begin(), tree.end(), pid) == tree.end())
                tree.push_back(pid);

    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, tree[0]);
    if (!process) return fail("Could not end process " + std::to_string(root) + ": " + detail::systemErrorText(GetLastError()));
    BOOL ended = TerminateProcess(process, 1);
    // Read before CloseHandle, which may replace the last error.
    DWORD err = GetLastError();
    CloseHandle(process);
    if (!ended) return fail("Could not end process " + std::to_string(root) + ": " + detail::systemErrorText(err));
    // Only the root decides the result; a descendant that has already ended or cannot be opened is
    // passed over.
    for (std::size_t i = 1; i < tree.size(); ++i) {
        if (HANDLE child = OpenProcess(PROCESS_TERMINATE, FALSE, tree[i])) {
            TerminateProcess(child, 1);
            CloseHandle(child);
        }
    }
    return {};
}

}  // namespace

Result<> killProcessTree(std::int64_t pid) {
    if (pid <= 0 || pid > 0xFFFFFFFFll) return fail("No such process.");
    ProcessSpec cmd{.program = detail::systemProgram("taskkill.exe"),
                    .args = {"/PID", std::to_string(pid), "/T", "/F"},
                    .hideFirstWindow = true,
                    .quiet = true};
    auto child = spawnChild(cmd);
    // Kept so that, when the direct way fails too, the caller gets the reason taskkill failed.
    std::string failure;
    if (!child) {
        failure = child.error().message;
    } else if (auto code = child->waitFor(std::chrono::minutes(1)); !code) {
        failure = "taskkill did not finish.";
    } else if (*code != 0) {
        failure = "taskkill failed with exit code " + std::to_string(*code) + ".";
    } else {
        return {};
    }
    // taskkill missing or refusing its options: the tree is ended directly,
    // and a process that is really gone or protected still fails here.
    if (terminateTree(pid)) return {};
    return fail(failure);
}

}  // namespace corvane::platform
