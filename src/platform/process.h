#pragma once
// Starting programs from an argument list. Nothing here goes through a shell:
// on Windows the list becomes one command line by the standard quoting rules.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/error.h"

namespace corvane::platform {

struct ProcessSpec {
    std::string program;            // a path, or a bare name looked up on the search path
    std::vector<std::string> args;  // without the program itself
    std::string workDir;            // empty: the launcher's own working folder
    bool hideFirstWindow = false;   // Windows: the new process's first window starts hidden
    bool quiet = false;             // standard streams go nowhere (housekeeping programs)
    std::string stderrPath;         // when set, standard error is written to this file
    std::string stdoutPath;         // when set, standard output is written to this file (Linux)
};

// Starts the program and lets it run on its own; the launcher never waits for it.
Result<std::int64_t> startProcess(const ProcessSpec& cmd);

// A started program that the caller waits for or stops (tests, the updater).
class ChildProcess {
public:
    ChildProcess();
    ChildProcess(ChildProcess&&) noexcept;
    ChildProcess& operator=(ChildProcess&&) noexcept;
    ~ChildProcess();

    std::int64_t pid() const;
    // The exit code once the process has ended within the time, else nullopt.
    std::optional<int> waitFor(std::chrono::milliseconds timeout);
    void kill();
    // Lets the process run on its own from now on, as startProcess does; it
    // is collected when it ends.
    void release();

    struct Impl;
    explicit ChildProcess(std::unique_ptr<Impl> impl);

private:
    std::unique_ptr<Impl> impl_;
};

Result<ChildProcess> spawnChild(const ProcessSpec& cmd);

// The running process's own id.
std::int64_t currentProcessId();

// Full path of an executable found on the search path; empty when none.
std::string findOnPath(const std::string& name);

}  // namespace corvane::platform
