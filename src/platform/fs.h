#pragma once
// File system access for UTF-8 paths.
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

// Both follow links; a failed query gives false for both.
bool isDir(std::string_view path);
bool isFile(std::string_view path);

std::optional<std::string> readFile(std::string_view path);

// At most the first maxBytes bytes, for files that other programs write and
// that may be any size; nullopt when the file cannot be read.
std::optional<std::string> readFilePrefix(std::string_view path, std::size_t maxBytes);

// Whether the file reads back as exactly these bytes, compared piece by piece
// without holding a copy of the file. False when it cannot be read.
bool fileHolds(std::string_view path, std::string_view content);

// Last modification time in Unix seconds; nullopt when the file cannot be queried.
std::optional<std::int64_t> fileModTime(std::string_view path);

// Creates the folder and its missing parents (mode 0755 where modes exist).
bool makeDirs(std::string_view path);

// Writes the whole content to a temporary file in the same folder and then
// replaces the target with it, so that readers and a cut-off process only ever
// see the old or the new file. Mode applies to a new file where modes exist.
// While a write runs, quitProcess waits for it.
Result<> writeFileAtomic(std::string_view path, std::string_view content, int mode = 0644);

// Ends the process with the code at once, without running destructors under
// live threads, but not in the middle of an atomic file write.
[[noreturn]] void quitProcess(int code);

}  // namespace corvane::platform
