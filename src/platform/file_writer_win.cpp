/*
 * Streams bytes into one file through a Windows handle, stored as an integer in handle_ so that
 * the class looks the same on each system. A successful open() has to come before write(); closing
 * twice is harmless.
 */
#include <windows.h>

#include <algorithm>

#include "platform/file_writer.h"
#include "platform/win_text.h"

namespace corvane::platform {

FileWriter::~FileWriter() {
    if (handle_ != kClosed) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

Result<> FileWriter::open(std::string_view path) {
    if (handle_ != kClosed) CloseHandle(reinterpret_cast<HANDLE>(handle_));
    // Forgotten before the new file is tried, so that a failed open leaves the writer closed and
    // not holding a dead handle.
    handle_ = kClosed;
    path_ = std::string(path);
    HANDLE h = CreateFileW(detail::widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail("Could not create " + path_ + ": " + detail::systemErrorText(GetLastError()));
    handle_ = reinterpret_cast<std::intptr_t>(h);
    return {};
}

Result<> FileWriter::write(std::string_view data) {
    if (handle_ == kClosed) return fail("Could not write " + path_ + ": the file is not open");
    while (!data.empty()) {
        // WriteFile takes a 32-bit count, so large data goes in pieces of at most 1 GiB: 2.5 GiB
        // takes at least three rounds.
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
        DWORD done = 0;
        if (!WriteFile(reinterpret_cast<HANDLE>(handle_), data.data(), want, &done, nullptr))
            return fail("Could not write " + path_ + ": " + detail::systemErrorText(GetLastError()));
        data.remove_prefix(done);
    }
    return {};
}

Result<> FileWriter::close() {
    if (handle_ == kClosed) return {};
    HANDLE h = reinterpret_cast<HANDLE>(handle_);
    // Cleared first so that the destructor does not close the handle again after a failure.
    handle_ = kClosed;
    if (!CloseHandle(h)) return fail("Could not close " + path_ + ": " + detail::systemErrorText(GetLastError()));
    return {};
}

}  // namespace corvane::platform
