#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/fs.h"
#include "platform/save_gate.h"

namespace corvane::platform {

Result<> writeFileAtomic(std::string_view path, std::string_view content, int mode) {
    std::shared_lock gate(detail::saveGate());
    static std::atomic<unsigned> counter{0};
    std::string target(path);
    std::string temp = target + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);

    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return fail("Could not write " + target + ": " + std::strerror(errno));
    const char* data = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            return fail("Could not write " + target + ": " + std::strerror(err));
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    // The data must be on disk before the name points at it, or a crash after the
    // rename could leave an empty file where the old one was.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        ::unlink(temp.c_str());
        return fail("Could not write " + target);
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return fail("Could not replace " + target + ": " + std::strerror(err));
    }
    return {};
}

}  // namespace corvane::platform
