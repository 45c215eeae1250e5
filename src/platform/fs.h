#pragma once
// File system access for UTF-8 paths.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/error.h"

namespace corvane::platform {

// A std::filesystem path from UTF-8 text. Plain std::string would be read in the
// ANSI code page by the Windows runtime, so this always goes through char8_t.
std::filesystem::path fsPath(std::string_view utf8);
std::string pathText(const std::filesystem::path& path);

// What is at a path, links followed, in one query; a failed query: Missing.
// isDir and isFile are its two halves (anything there that is no folder is
// a file).
enum class PathKind { Missing, Folder, File };
PathKind pathKind(std::string_view path);

bool isDir(std::string_view path);
bool isFile(std::string_view path);

std::optional<std::string> readFile(std::string_view path);

// Reads a file front to back in pieces through the system's own calls, with
// no stream or locale to set up: for the many small files a scan reads.
class FileReader {
public:
    explicit FileReader(std::string_view path);
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    bool isOpen() const { return handle_ != kClosed; }
    // Up to size bytes into buffer; fewer only at the end of the file. 0 at
    // the end, or after a read error (failed() tells which).
    std::size_t read(char* buffer, std::size_t size);
    bool failed() const { return failed_; }
    // The file's size as the reader opened it; nullopt when it cannot be told.
    // Only a hint: the file may change while it is read.
    std::optional<std::uint64_t> size() const;

private:
    static constexpr std::intptr_t kClosed = -1;
    std::intptr_t handle_ = kClosed;
    bool failed_ = false;
};

// A whole file's bytes, for the large files the program writes itself and
// reads back at every start. On Linux the file is mapped: a buffer of
// megabytes filled by a read costs a page fault per page in a fresh process,
// while a mapping of the cached file costs a few. Elsewhere, and for anything
// that cannot be mapped, the bytes are read into memory. A mapped file that
// another program cut short in place while it is being read would end the
// process, so this is only for files that are replaced whole, as
// writeFileAtomic does; Windows keeps reading, since a file mapped there
// cannot be replaced and a save made meanwhile would fail.
class FileBytes {
public:
    // Nullopt when the file cannot be read.
    static std::optional<FileBytes> read(std::string_view path);
    FileBytes(FileBytes&& other) noexcept;
    FileBytes& operator=(FileBytes&& other) noexcept;
    ~FileBytes();

    std::string_view view() const { return mapped_ ? std::string_view(mapped_, size_) : std::string_view(copy_); }

private:
    FileBytes() = default;
    const char* mapped_ = nullptr;
    std::size_t size_ = 0;
    std::string copy_;
};

// At most the first maxBytes bytes, for files that other programs write and
// that may be any size; nullopt when the file cannot be read.
std::optional<std::string> readFilePrefix(std::string_view path, std::size_t maxBytes);

// Whether the file reads back as exactly these bytes, compared piece by piece
// without holding a copy of the file. False when it cannot be read.
bool fileHolds(std::string_view path, std::string_view content);

// Last modification time in Unix seconds; nullopt when the file cannot be queried.
std::optional<std::int64_t> fileModTime(std::string_view path);

// What tells one version of a file from another without reading it: its
// size, modification time and identity on its volume. A file replaced by a
// rename (as writeFileAtomic does) gets a new identity; one written in place
// a new modification time.
struct FileStamp {
    std::uint64_t Size = 0;
    std::int64_t ModifiedNs = 0;
    std::uint64_t Volume = 0;
    std::uint64_t Id = 0;
    bool operator==(const FileStamp&) const = default;
};

// Nullopt when the file cannot be queried (missing, no permission).
std::optional<FileStamp> fileStamp(std::string_view path);

// Creates the folder and its missing parents (mode 0755 where modes exist).
bool makeDirs(std::string_view path);
// The same, with the folder itself open to its owner only (0700) where modes
// exist; for the per-user data folder.
bool makePrivateDir(std::string_view path);

// Removes the temporary files that saves by writeFileAtomic left in the
// folder when their process ended in the middle ("NAME.tmp-PID-N" of a
// process that is no longer running). Gives how many were removed.
int removeSaveLeftovers(std::string_view folder);

// Writes the whole content to a temporary file in the same folder and then
// replaces the target with it, so that readers and a cut-off process only ever
// see the old or the new file. Mode applies to a new file where modes exist;
// the program's own files are 0600, readable by this user only.
// While a write runs, quitProcess waits for it.
Result<> writeFileAtomic(std::string_view path, std::string_view content, int mode = 0600);

// writeFileAtomic for a file of the per-user data folder: when the folder has
// gone while the program runs (a user deleted it), it is made again, private,
// and the write tried once more, so that the change is not lost.
Result<> writeDataFile(std::string_view path, std::string_view content);

// Appends one line (content without its line feed) to the end of a log
// file, made 0600 where modes exist, in one write that is on disk when this
// returns. A line cut off earlier (a crash in the middle of a write) is closed
// first, so it never runs into the new one. Writers of one file serialise
// their calls themselves.
Result<> appendLine(std::string_view path, std::string_view content);

// appendLine for a file of the per-user data folder: a folder deleted while
// the program runs is made again, private, and the append tried once more.
Result<> appendDataLine(std::string_view path, std::string_view content);

// Ends the process with the code at once, without running destructors under
// live threads, but not in the middle of an atomic file write.
[[noreturn]] void quitProcess(int code);

}  // namespace corvane::platform
