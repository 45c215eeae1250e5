#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <sstream>

#include "platform/processes.h"

namespace corvane::platform {
namespace {

std::vector<std::int64_t> listPids() {
    std::vector<std::int64_t> pids;
    DIR* dir = opendir("/proc");
    if (!dir) return pids;
    while (dirent* e = readdir(dir)) {
        char* end = nullptr;
        long long pid = std::strtoll(e->d_name, &end, 10);
        if (end && *end == '\0' && pid > 0) pids.push_back(pid);
    }
    closedir(dir);
    std::sort(pids.begin(), pids.end());
    return pids;
}

// The files under /proc/PID are small and generated on each read; plain
// reads keep a snapshot of hundreds of processes cheap.
std::string readSmallFile(const std::string& path) {
    std::string out;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
        if (out.size() >= (1u << 20)) break;
    }
    ::close(fd);
    return out;
}

std::string fileNameOf(std::string_view path) {
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

struct ProcStat {
    char state = '?';
    std::int64_t parent = 0;
    std::string name;  // the kernel's short command name
};

// /proc/PID/stat: the command name in parentheses, which may itself hold
// blanks and parentheses, then the state letter and the parent pid.
ProcStat statOf(std::int64_t pid) {
    std::string stat = readSmallFile("/proc/" + std::to_string(pid) + "/stat");
    auto open = stat.find('(');
    auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return {};
    ProcStat out{.name = stat.substr(open + 1, close - open - 1)};
    std::istringstream fields(stat.substr(close + 1));
    long long ppid = 0;
    fields >> out.state >> ppid;
    out.parent = ppid;
    return out;
}

char stateOf(std::int64_t pid) { return statOf(pid).state; }
std::int64_t parentOf(std::int64_t pid) { return statOf(pid).parent; }

}  // namespace

std::string processFullPath(std::int64_t pid) {
    if (pid <= 0) return {};
    std::string link = "/proc/" + std::to_string(pid) + "/exe";
    std::string buf(4096, '\0');
    ssize_t n = readlink(link.c_str(), buf.data(), buf.size());
    if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return {};
    buf.resize(static_cast<size_t>(n));
    // A program replaced on disk while it runs still has a path, marked so.
    constexpr std::string_view deleted = " (deleted)";
    if (buf.ends_with(deleted)) buf.resize(buf.size() - deleted.size());
    return buf;
}

std::vector<ProcessInfo> processSnapshot() {
    std::vector<ProcessInfo> out;
    out.reserve(256);
    for (std::int64_t pid : listPids()) {
        ProcessInfo p{.PID = pid, .Path = processFullPath(pid)};
        if (!p.Path.empty()) {
            p.Name = fileNameOf(p.Path);
        } else {
            // Another user's process: its command line still names the
            // program. Only an ended process that its parent has not yet
            // collected, or a kernel thread, has none; the first runs
            // nothing any more, the second goes by its short name.
            const std::string dir = "/proc/" + std::to_string(pid);
            std::string cmdline = readSmallFile(dir + "/cmdline");
            std::string argv0 = cmdline.substr(0, cmdline.find('\0'));
            if (argv0.empty()) {
                ProcStat st = statOf(pid);
                if (st.state == 'Z') continue;
                argv0 = std::move(st.name);
            }
            p.Name = fileNameOf(argv0);
        }
        out.push_back(std::move(p));
    }
    return out;
}

Result<> killProcessTree(std::int64_t root) {
    if (root <= 0 || stateOf(root) == 'Z') return fail("No such process.");
    // Stop the root first so that it cannot start new children while its
    // tree is collected; the stopped tree is then killed as a whole.
    if (::kill(static_cast<pid_t>(root), SIGSTOP) != 0)
        return fail(std::string("Could not end process ") + std::to_string(root) + ": " + std::strerror(errno));
    std::multimap<std::int64_t, std::int64_t> children;
    for (std::int64_t pid : listPids()) children.emplace(parentOf(pid), pid);
    std::vector<std::int64_t> tree{root};
    for (size_t i = 0; i < tree.size(); ++i) {
        auto [from, to] = children.equal_range(tree[i]);
        for (auto it = from; it != to; ++it) {
            if (std::find(tree.begin(), tree.end(), it->second) == tree.end()) tree.push_back(it->second);
        }
    }
    for (std::int64_t pid : tree) ::kill(static_cast<pid_t>(pid), SIGKILL);
    return {};
}

}  // namespace corvane::platform
