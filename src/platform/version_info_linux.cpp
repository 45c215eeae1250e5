#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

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

// The reader asks for a dozen small pieces (headers, section table, the
// resource directory levels, the block), most of them close together. Each
// miss reads a whole window from the asked offset, so a scan of thousands of
// game folders makes two or three reads per program instead of a dozen.
class WindowedReader {
public:
    WindowedReader(int fd, std::uint64_t fileSize) : fd_(fd), fileSize_(fileSize) {}
    bool read(std::uint64_t offset, std::size_t size, char* out) {
        if (offset >= start_ && offset - start_ <= window_.size() && window_.size() - (offset - start_) >= size) {
            std::memcpy(out, window_.data() + (offset - start_), size);
            return true;
        }
        if (size > kWindow || offset >= fileSize_) return readExactly(fd_, offset, size, out);
        const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, fileSize_ - offset));
        if (length < size) return false;
        window_.resize(length);
        if (!readExactly(fd_, offset, length, window_.data())) {
            window_.clear();  // a file that shrank since: the piece alone may still be there
            return readExactly(fd_, offset, size, out);
        }
        start_ = offset;
        std::memcpy(out, window_.data(), size);
        return true;
    }

private:
    static constexpr std::size_t kWindow = 8192;
    int fd_;
    std::uint64_t fileSize_;
    std::uint64_t start_ = 0;
    std::vector<char> window_;
};

}  // namespace

VersionStrings versionStrings(std::string_view path) {
    if (path.empty()) return {};
    const int fd = ::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return {};
    VersionStrings found;
    struct stat st{};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        WindowedReader reader(fd, static_cast<std::uint64_t>(st.st_size));
        const ByteSource file{static_cast<std::uint64_t>(st.st_size),
                              [&reader](std::uint64_t offset, std::size_t size, char* out) {
                                  return reader.read(offset, size, out);
                              }};
        found = versionStringsFromBlock(versionBlock(file));
    }
    ::close(fd);
    return found;
}

}  // namespace corvane::platform
