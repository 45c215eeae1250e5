/*
 * Implements the file queries, whole-file reads and durable writes on the Windows API, with UTF-8
 * paths widened at each native call. Reads go through FileReader, which FileBytes reaches by way
 * of readFile. Both writers flush before they report success and hold the save gate in shared
 * mode, so they can run side by side while quitProcess, which takes it exclusively, waits for
 * them.
 */
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <utility>

#include "platform/fs.h"
#include "platform/save_gate.h"
#include "platform/win_text.h"

namespace corvane::platform {

PathKind pathKind(std::string_view path) {
    if (path.empty()) return PathKind::Missing;
    std::error_code ec;
    auto st = std::filesystem::status(fsPath(path), ec);
    // A missing path and a failed query give the same answer, so callers cannot tell them apart.
    if (ec || !std::filesystem::exists(st)) return PathKind::Missing;
    return std::filesystem::is_directory(st) ? PathKind::Folder : PathKind::File;
}

std::optional<FileBytes> FileBytes::read(std::string_view path) {
    auto text = readFile(path);
    if (!text) return std::nullopt;
    FileBytes out;
    out.copy_ = std::move(*text);
    return out;
}

// Only the copy moves: nothing here sets mapped_, so view() reads from copy_.
FileBytes::FileBytes(FileBytes&& other) noexcept : copy_(std::move(other.copy_)) {}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
    copy_ = std::move(other.copy_);
    return *this;
}

FileBytes::~FileBytes() = default;

FileReader::FileReader(std::string_view path) {
    if (path.empty()) return;
    // Sharing reads, writes and deletion lets other programs change, rename or remove the file
    // while it is being read.
    HANDLE file = CreateFileW(detail::widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file != INVALID_HANDLE_VALUE) handle_ = reinterpret_cast<std::intptr_t>(file);
}

FileReader::~FileReader() {
    if (isOpen()) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

std::size_t FileReader::read(char* buffer, std::size_t size) {
    if (!isOpen() || failed_) return 0;
    std::size_t have = 0;
    while (have < size) {
        DWORD n = 0;
        // ReadFile takes a 32-bit count, so a request for 3 GiB is split into rounds of at most 1
        // GiB.
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size - have, 1u << 30));
        if (!ReadFile(reinterpret_cast<HANDLE>(handle_), buffer + have, want, &n, nullptr)) {
            failed_ = true;
            break;
        }
        // Success with no bytes is the end of the file; failed_ stays false, which is how callers
        // tell it from an error.
        if (n == 0) break;
        have += n;
    }
    return have;
}

std::optional<std::uint64_t> FileReader::size() const {
    LARGE_INTEGER size{};
    if (!isOpen() || !GetFileSizeEx(reinterpret_cast<HANDLE>(handle_), &size) || size.QuadPart < 0) return std::nullopt;
    return static_cast<std::uint64_t>(size.QuadPart);
}

// Opens a handle just for the query and closes it before looking at the result. The backup flag
// lets folders be opened too.
std::optional<FileStamp> fileStamp(std::string_view path) {
    if (path.empty()) return std::nullopt;
    // No access rights asked: the query works while others have the file open.
    HANDLE file = CreateFileW(detail::widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = GetFileInformationByHandle(file, &info);
    CloseHandle(file);
    if (!ok) return std::nullopt;
    // Windows hands out 64-bit values as two 32-bit halves: a high half of 1 and a low half of 5
    // join to 4294967301. The size and the file index below are put together the same way.
    const auto modified = (std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime;
    return FileStamp{(std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow,
                     static_cast<std::int64_t>(modified) * 100, info.dwVolumeSerialNumber,
                     (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

namespace detail {
bool processRuns(std::uint64_t pid) {
    // Windows process ids are 32 bits wide, so a larger number taken from a file name cannot
    // belong to a process.
    if (pid == 0 || pid > 0xFFFFFFFFu) return false;
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    // Being refused access means that the process exists; other errors count as not running.
    if (!h) return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    // A process that has ended can still be opened while someone holds a handle to it, so the exit
    // code has to be checked as well.
    const bool running = GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
    CloseHandle(h);
    return running;
}

}  // namespace detail

namespace {

// Writes all of data, in pieces WriteFile can take.
bool writeAll(HANDLE h, std::string_view data) {
    while (!data.empty()) {
        const DWORD chunk = data.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(data.size());
        DWORD written = 0;
        // A write that succeeds with no bytes counts as a failure, or the loop would never end.
        if (!WriteFile(h, data.data(), chunk, &written, nullptr) || written == 0) return false;
        data.remove_prefix(written);
    }
    return true;
}

}  // namespace

Result<> appendLine(std::string_view path, std::string_view content) {
    std::shared_lock gate(detail::saveGate());
    const std::string target(path);
    HANDLE h = CreateFileW(detail::widen(target).c_str(), GENERIC_READ | FILE_APPEND_DATA,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail("Could not write " + target + ".");
    std::string line;
    // Two more than the content: a line feed that may be needed in front and the one at the end.
    line.reserve(content.size() + 2);
    LARGE_INTEGER size{};
    // Starts as a line feed so that an empty file, or one whose last byte cannot be read, gets no
    // extra one. With a file ending in "ab" and the content "cd", the bytes written are "\ncd\n".
    char last = '\n';
    DWORD got = 0;
    if (GetFileSizeEx(h, &size) && size.QuadPart > 0) {
        LARGE_INTEGER at{};
        at.QuadPart = size.QuadPart - 1;
        if (!SetFilePointerEx(h, at, nullptr, FILE_BEGIN) || !ReadFile(h, &last, 1, &got, nullptr) || got != 1)
            last = '\n';
    }
    if (last != '\n') line += '\n';
    line.append(content);
    line += '\n';
    // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end.
    const bool ok = writeAll(h, line) && FlushFileBuffers(h);
    CloseHandle(h);
    if (!ok) return fail("Could not write " + target + ".");
    return {};
}

Result<> writeFileAtomic(std::string_view path, std::string_view content, int /*mode*/) {
    std::shared_lock gate(detail::saveGate());
    // Atomic because the shared gate lets several threads save at once. With the process id it
    // keeps temporary names apart: the third save of process 12 writes to NAME.tmp-12-2, the form
    // removeSaveLeftovers looks for.
    static std::atomic<unsigned> counter{0};
    std::string target(path);
    std::wstring wtarget = detail::widen(target);
    std::wstring wtemp = detail::widen(target + ".tmp-" + std::to_string(GetCurrentProcessId()) + "-" +
                                       std::to_string(counter++));

    // CREATE_NEW refuses a name that already exists, so another file is not overwritten, and no
    // sharing keeps others out until the content is complete.
    HANDLE h = CreateFileW(wtemp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail("Could not write " + target + ".");
    // Flushed before the rename, or a crash could leave the new name on an empty file.
    const bool ok = writeAll(h, content) && FlushFileBuffers(h);
    // Closed before the move or the delete, since a file opened without sharing can be neither
    // renamed nor removed while the handle is open.
    CloseHandle(h);
    if (!ok) {
        DeleteFileW(wtemp.c_str());
        return fail("Could not write " + target + ".");
    }
    if (!MoveFileExW(wtemp.c_str(), wtarget.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // The target is still the old file here, so only the temporary one has to go.
        DeleteFileW(wtemp.c_str());
        return fail("Could not replace " + target + ".");
    }
    return {};
}

}  // namespace corvane::platform
