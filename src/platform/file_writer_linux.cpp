/*
 * Streams bytes into one file through a raw descriptor kept in handle_. A successful open() has to
 * come before write(), while close() on a closed writer succeeds and does nothing. path_ is kept
 * for the error texts.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_writer.h"

namespace corvane::platform {

FileWriter::~FileWriter() {
    if (handle_ != kClosed) ::close(static_cast<int>(handle_));
}

Result<> FileWriter::open(std::string_view path) {
    // Opening again first lets go of the file still held, so its descriptor does not leak.
    if (handle_ != kClosed) ::close(static_cast<int>(handle_));
    path_ = std::string(path);
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        handle_ = kClosed;
        return fail("Could not create " + path_ + ": " + std::strerror(errno));
    }
    handle_ = fd;
    return {};
}

Result<> FileWriter::write(std::string_view data) {
    if (handle_ == kClosed) return fail("Could not write " + path_ + ": the file is not open");
    while (!data.empty()) {
        const ssize_t n = ::write(static_cast<int>(handle_), data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("Could not write " + path_ + ": " + std::strerror(errno));
        }
        // The system may take fewer bytes than offered, so the loop goes on with what is left.
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Result<> FileWriter::close() {
    if (handle_ == kClosed) return {};
    const int fd = static_cast<int>(handle_);
    // Cleared before the call, because Linux frees the descriptor even when close reports an
    // error; the destructor must not close that number again.
    handle_ = kClosed;
    if (::close(fd) != 0) return fail("Could not close " + path_ + ": " + std::strerror(errno));
    return {};
}

}  // namespace corvane::platform
