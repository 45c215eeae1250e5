#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/fs.h"
#include "platform/system.h"

namespace corvane::platform {

const char* const kProgramSuffix = "";

std::string tempFolder() {
    std::error_code ec;
    auto dir = std::filesystem::temp_directory_path(ec);
    return ec ? std::string("/tmp") : pathText(dir);
}

namespace {

// A process that has ended but whose parent has not yet collected it still
// answers kill(0); its state letter in /proc tells it is gone.
bool processGone(std::int64_t pid) {
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
    auto stat = readFilePrefix("/proc/" + std::to_string(pid) + "/stat", 4096);
    if (!stat) return true;
    auto close = stat->rfind(')');
    return close != std::string::npos && close + 2 < stat->size() && (*stat)[close + 2] == 'Z';
}

}  // namespace

void waitForProcessExit(std::int64_t pid, std::chrono::milliseconds timeout) {
    if (pid <= 0) return;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!processGone(pid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
}

Result<> makeRunnable(std::string_view path) {
    struct stat st{};
    const std::string p(path);
    if (::stat(p.c_str(), &st) != 0) return fail(std::strerror(errno));
    const mode_t mode = st.st_mode | ((st.st_mode & 0444) >> 2);  // x wherever r is
    if (::chmod(p.c_str(), mode) != 0) return fail(std::strerror(errno));
    return {};
}

}  // namespace corvane::platform
