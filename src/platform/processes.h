#pragma once
// The running processes of the machine, as game detection sees them.
#include <cstdint>
#include <string>
#include <vector>

#include "support/error.h"

namespace corvane::platform {

struct ProcessInfo {
    std::int64_t PID = 0;
    std::string Name;  // the executable's file name, "game.exe"
    std::string Path;  // full image path; empty when the process cannot be queried
};

// Every process in the order the system lists them (ascending pids on Linux);
// empty when the system refuses the list.
std::vector<ProcessInfo> processSnapshot();

// The full image path of one process, or empty text.
std::string processFullPath(std::int64_t pid);

// Ends the process and every process it started, forcibly, and waits until the
// tool that does it has finished. An error when the process was not there or
// could not be ended.
Result<> killProcessTree(std::int64_t pid);

}  // namespace corvane::platform
