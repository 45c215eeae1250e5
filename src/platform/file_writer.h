#pragma once
// Writing one file front to back in pieces, with the system's own error texts:
// downloads streamed to disk and files unpacked from an archive.
#include <cstdint>
#include <string>
#include <string_view>

#include "support/error.h"

namespace corvane::platform {

class FileWriter {
public:
    FileWriter() = default;
    ~FileWriter();  // closes without reporting; call close() to learn of a failure
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    // Creates the file or truncates it (mode 0666 less the umask where modes exist).
    Result<> open(std::string_view path);
    Result<> write(std::string_view data);
    Result<> close();

private:
    static constexpr std::intptr_t kClosed = -1;
    std::intptr_t handle_ = kClosed;
    std::string path_;
};

}  // namespace corvane::platform
