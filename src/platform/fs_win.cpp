#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>

#include "platform/fs.h"
#include "platform/save_gate.h"
#include "platform/win_text.h"

namespace corvane::platform {

Result<> writeFileAtomic(std::string_view path, std::string_view content, int /*mode*/) {
    std::shared_lock gate(detail::saveGate());
    static std::atomic<unsigned> counter{0};
    std::string target(path);
    std::wstring wtarget = detail::widen(target);
    std::wstring wtemp = detail::widen(target + ".tmp-" + std::to_string(GetCurrentProcessId()) + "-" +
                                       std::to_string(counter++));

    HANDLE h = CreateFileW(wtemp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail("Could not write " + target + ".");
    const char* data = content.data();
    std::size_t left = content.size();
    bool ok = true;
    while (left > 0 && ok) {
        DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
        DWORD written = 0;
        ok = WriteFile(h, data, chunk, &written, nullptr) && written > 0;
        data += written;
        left -= written;
    }
    // Flushed before the rename, or a crash could leave the new name on an empty file.
    ok = ok && FlushFileBuffers(h);
    CloseHandle(h);
    if (!ok) {
        DeleteFileW(wtemp.c_str());
        return fail("Could not write " + target + ".");
    }
    if (!MoveFileExW(wtemp.c_str(), wtarget.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(wtemp.c_str());
        return fail("Could not replace " + target + ".");
    }
    return {};
}

}  // namespace corvane::platform
