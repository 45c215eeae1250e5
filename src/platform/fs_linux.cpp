#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <utility>

#include "platform/fs.h"
#include "platform/save_gate.h"

namespace corvane::platform {

// A plain stat: std::filesystem::status would first parse the path into its
// parts, which costs more than the query on a warm cache, and scans ask
// thousands of these.
PathKind pathKind(std::string_view path) {
    struct stat st{};
    if (path.empty() || ::stat(std::string(path).c_str(), &st) != 0) return PathKind::Missing;
    return S_ISDIR(st.st_mode) ? PathKind::Folder : PathKind::File;
}

FileReader::FileReader(std::string_view path) {
    if (!path.empty()) handle_ = ::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC);
}

FileReader::~FileReader() {
    if (isOpen()) ::close(static_cast<int>(handle_));
}

std::size_t FileReader::read(char* buffer, std::size_t size) {
    if (!isOpen() || failed_) return 0;
    std::size_t have = 0;
    while (have < size) {
        const ssize_t n = ::read(static_cast<int>(handle_), buffer + have, size - have);
        if (n < 0 && errno == EINTR) continue;
        // A folder opens like a file on Linux and fails here.
        if (n < 0) failed_ = true;
        if (n <= 0) break;
        have += static_cast<std::size_t>(n);
    }
    return have;
}

std::optional<std::uint64_t> FileReader::size() const {
    struct stat st{};
    if (!isOpen() || ::fstat(static_cast<int>(handle_), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

std::optional<FileBytes> FileBytes::read(std::string_view path) {
    FileBytes out;
    if (path.empty()) return std::nullopt;
    const int fd = ::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st{};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        // Populated at once: the whole file is read right after, and one call
        // maps the cached pages for less than a fault apiece.
        void* at = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (at != MAP_FAILED) {
            ::close(fd);
            out.mapped_ = static_cast<const char*>(at);
            out.size_ = static_cast<std::size_t>(st.st_size);
            return out;
        }
    }
    ::close(fd);
    // Empty, or not a plain file (a pipe), or a file system without mapping.
    auto text = readFile(path);
    if (!text) return std::nullopt;
    out.copy_ = std::move(*text);
    return out;
}

FileBytes::FileBytes(FileBytes&& other) noexcept
    : mapped_(std::exchange(other.mapped_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      copy_(std::move(other.copy_)) {}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
    if (this != &other) {
        if (mapped_) ::munmap(const_cast<char*>(mapped_), size_);
        mapped_ = std::exchange(other.mapped_, nullptr);
        size_ = std::exchange(other.size_, 0);
        copy_ = std::move(other.copy_);
    }
    return *this;
}

FileBytes::~FileBytes() {
    if (mapped_) ::munmap(const_cast<char*>(mapped_), size_);
}

std::optional<FileStamp> fileStamp(std::string_view path) {
    struct stat st{};
    if (path.empty() || ::stat(std::string(path).c_str(), &st) != 0) return std::nullopt;
    return FileStamp{static_cast<std::uint64_t>(st.st_size),
                     static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                     static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

namespace detail {
bool processRuns(std::uint64_t pid) {
    if (pid == 0 || pid > static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max())) return false;
    if (static_cast<pid_t>(pid) == ::getpid()) return true;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace detail

namespace {

// Writes all of data; 0, or the errno of the write that failed.
int writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

}  // namespace

Result<> appendLine(std::string_view path, std::string_view content) {
    std::shared_lock gate(detail::saveGate());
    const std::string target(path);
    const int fd = ::open(target.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return fail("Could not write " + target + ": " + std::strerror(errno));
    std::string line;
    line.reserve(content.size() + 2);
    char last = '\n';
    if (::lseek(fd, -1, SEEK_END) >= 0 && ::read(fd, &last, 1) != 1) last = '\n';
    if (last != '\n') line += '\n';
    line.append(content);
    line += '\n';
    if (const int err = writeAll(fd, line); err != 0) {
        ::close(fd);
        return fail("Could not write " + target + ": " + std::strerror(err));
    }
    if (::fdatasync(fd) != 0 || ::close(fd) != 0) return fail("Could not write " + target);
    return {};
}

Result<> writeFileAtomic(std::string_view path, std::string_view content, int mode) {
    std::shared_lock gate(detail::saveGate());
    static std::atomic<unsigned> counter{0};
    std::string target(path);
    std::string temp = target + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);

    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return fail("Could not write " + target + ": " + std::strerror(errno));
    if (const int err = writeAll(fd, content); err != 0) {
        ::close(fd);
        ::unlink(temp.c_str());
        return fail("Could not write " + target + ": " + std::strerror(err));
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
