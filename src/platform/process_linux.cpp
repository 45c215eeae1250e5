/*
 * Starts programs with posix_spawn and makes sure that ended children are collected. startProcess
 * and spawnChild share spawn; the first leaves the waiting to a detached thread, the second gives
 * the pid to a ChildProcess. That object stores the exit code once it has collected the child, and
 * from then on neither waits for nor signals the pid, which the system may have given to another
 * process. Destroying it while no exit code is known kills the child, unless release was called
 * first.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "platform/env.h"
#include "platform/native_path.h"
#include "platform/process.h"

extern char** environ;

namespace corvane::platform {
namespace {

// Ties the file actions to a scope, so that they are destroyed on the early returns of spawn too.
struct SpawnAttributes {
    posix_spawn_file_actions_t actions;
    SpawnAttributes() { posix_spawn_file_actions_init(&actions); }
    ~SpawnAttributes() { posix_spawn_file_actions_destroy(&actions); }
};

// The child performs the file actions in the order they are added. A stderrPath therefore replaces
// the /dev/null that quiet put on descriptor 2, and relative output paths are resolved in the
// launcher's folder, because the change to workDir comes last.
Result<pid_t> spawn(const ProcessSpec& cmd) {
    if (cmd.program.empty()) return fail("No program to start.");
    SpawnAttributes attr;
    if (cmd.quiet) {
        posix_spawn_file_actions_addopen(&attr.actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&attr.actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&attr.actions, 2, "/dev/null", O_WRONLY, 0);
    }
    if (!cmd.stderrPath.empty())
        posix_spawn_file_actions_addopen(&attr.actions, 2, cmd.stderrPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!cmd.stdoutPath.empty())
        posix_spawn_file_actions_addopen(&attr.actions, 1, cmd.stdoutPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The launcher's sockets and files must not live on in games and browsers.
    posix_spawn_file_actions_addclosefrom_np(&attr.actions, 3);
    if (!cmd.workDir.empty()) posix_spawn_file_actions_addchdir_np(&attr.actions, cmd.workDir.c_str());

    // argv only borrows the text of cmd, which has to stay unchanged until the spawn call returns.
    // The list must end with a null pointer.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(cmd.program.c_str()));
    for (const auto& a : cmd.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    int rc = cmd.program.find('/') != std::string::npos
                 ? posix_spawn(&pid, cmd.program.c_str(), &attr.actions, nullptr, argv.data(), environ)
                 : posix_spawnp(&pid, cmd.program.c_str(), &attr.actions, nullptr, argv.data(), environ);
    // posix_spawn returns its error code and does not promise to set errno, so the message is made
    // from rc.
    if (rc != 0) return fail("Could not start " + cmd.program + ": " + std::strerror(rc));
    return pid;
}

}  // namespace

Result<std::int64_t> startProcess(const ProcessSpec& cmd) {
    auto pid = spawn(cmd);
    if (!pid) return std::unexpected(pid.error());
    // Reap the child when it ends, so that it never lingers as a zombie that
    // would still look like a running program.
    std::thread([p = *pid] {
        int status = 0;
        while (::waitpid(p, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return static_cast<std::int64_t>(*pid);
}

struct ChildProcess::Impl {
    pid_t pid = 0;
    std::optional<int> exitCode;
};

// These members are defined here because unique_ptr needs the complete Impl to destroy it, and the
// header only declares that type.
ChildProcess::ChildProcess() = default;
ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;
ChildProcess::~ChildProcess() {
    if (impl_ && !impl_->exitCode) kill();
}

std::int64_t ChildProcess::pid() const { return impl_ ? impl_->pid : 0; }

// Checks before it looks at the clock, so a timeout of 0 still notices a child that has ended. It
// polls every 10 ms, as waitpid has no timeout of its own.
std::optional<int> ChildProcess::waitFor(std::chrono::milliseconds timeout) {
    if (!impl_) return std::nullopt;
    if (impl_->exitCode) return impl_->exitCode;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(impl_->pid, &status, WNOHANG);
        if (r == impl_->pid) {
            // A child ended by a signal has no exit code of its own and gets 128 plus the signal
            // number: after kill, SIGKILL (9) gives 137.
            impl_->exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return impl_->exitCode;
        }
        if (r < 0 && errno != EINTR) return std::nullopt;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void ChildProcess::kill() {
    if (!impl_ || impl_->exitCode) return;
    ::kill(impl_->pid, SIGKILL);
    // The signal alone would leave a zombie; this wait collects the child and stores its exit
    // code.
    waitFor(std::chrono::seconds(10));
}

// Emptying impl_ keeps the destructor from killing the child, so a thread takes over the waiting.
// If the exit code is known, the child is already collected and no thread is needed.
void ChildProcess::release() {
    if (!impl_) return;
    if (!impl_->exitCode) {
        std::thread([p = impl_->pid] {
            int status = 0;
            while (::waitpid(p, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
    impl_.reset();
}

Result<ChildProcess> spawnChild(const ProcessSpec& cmd) {
    auto pid = spawn(cmd);
    if (!pid) return std::unexpected(pid.error());
    auto impl = std::make_unique<ChildProcess::Impl>();
    impl->pid = *pid;
    return ChildProcess(std::move(impl));
}

std::string findOnPath(const std::string& name) {
    if (name.empty()) return {};
    std::string path = getEnv("PATH");
    std::size_t start = 0;
    // An empty entry means the current folder. For "/usr/bin::/opt" start is 0, 9 and 10, giving
    // "/usr/bin", "." and "/opt"; then start is 15, past the size of 14. The <= also lets an empty
    // entry after a final colon count.
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string dir = path.substr(start, end - start);
        if (dir.empty()) dir = ".";
        std::string candidate = joinNative(dir, name);
        struct stat st {};
        // Folders usually have the execute bit as well, so access alone would accept them; hence
        // the test for a regular file.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

std::int64_t currentProcessId() { return static_cast<std::int64_t>(::getpid()); }

}  // namespace corvane::platform
