#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/version_info.h"

namespace corvane::platform {
namespace {

// Reads at fixed offsets, so an executable of gigabytes costs a few small reads.
bool readExactly(int fd, std::uint64_t offset, std::size_t size, char* out) {
    while (size > 0) {
        const ssize_t n = ::pread(fd, out, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        out += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

VersionStrings versionStrings(std::string_view path) {
    if (path.empty()) return {};
    const int fd = ::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return {};
    VersionStrings found;
    struct stat st{};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const ByteSource file{static_cast<std::uint64_t>(st.st_size),
                              [fd](std::uint64_t offset, std::size_t size, char* out) {
                                  return readExactly(fd, offset, size, out);
                              }};
        found = versionStringsFromBlock(versionBlock(file));
    }
    ::close(fd);
    return found;
}

}  // namespace corvane::platform
