#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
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

std::string readSmallFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string fileNameOf(std::string_view path) {
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The fields of /proc/PID/stat after the command name, which may itself hold
// blanks and parentheses: the state letter, then the parent pid.
std::pair<char, std::int64_t> statOf(std::int64_t pid) {
    std::string stat = readSmallFile("/proc/" + std::to_string(pid) + "/stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos) return {'?', 0};
    std::istringstream fields(stat.substr(close + 1));
    char state = '?';
    long long ppid = 0;
    fields >> state >> ppid;
    return {state, ppid};
}

char stateOf(std::int64_t pid) { return statOf(pid).first; }
std::int64_t parentOf(std::int64_t pid) { return statOf(pid).second; }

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
            const std::string dir = "/proc/" + std::to_string(pid);
            // A process that has ended but not been collected by its parent
            // runs nothing any more.
            if (stateOf(pid) == 'Z') continue;
            // Another user's process: its command line still names the program.
            std::string cmdline = readSmallFile(dir + "/cmdline");
            std::string argv0 = cmdline.substr(0, cmdline.find('\0'));
            if (argv0.empty()) {
                argv0 = readSmallFile(dir + "/comm");
                while (!argv0.empty() && argv0.back() == '\n') argv0.pop_back();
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
