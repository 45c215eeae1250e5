#pragma once
// What the self-update asks of the system: the temporary folder, waiting for
// another process to end, and the execute bit.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/error.h"

namespace corvane::platform {

// What a program's file name ends with: ".exe" on Windows, nothing on Linux.
extern const char* const kProgramSuffix;

// The system's temporary folder (TMPDIR or /tmp; GetTempPathW).
std::string tempFolder();

// Returns when the process has ended or the time is up, whichever comes
// first; at once when it cannot be watched (gone already, access refused).
void waitForProcessExit(std::int64_t pid, std::chrono::milliseconds timeout);

// Lets the file be run as a program where files carry such a bit (Linux);
// nothing to do on Windows.
Result<> makeRunnable(std::string_view path);

}  // namespace corvane::platform
