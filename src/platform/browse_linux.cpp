/*
 * Answers the two permission questions of the folder browser by asking the kernel.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/browse.h"

namespace corvane::platform {

bool isRunnableProgram(std::string_view path) {
    const std::string p(path);
    struct stat st{};
    // Folders can pass the X_OK test too, so the file type is checked first.
    return !p.empty() && ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

bool canListFolder(std::string_view path) {
    const std::string p(path);
    // Reading gives the names; the execute bit is needed to reach what they name.
    return ::access(p.c_str(), R_OK | X_OK) == 0;
}

}  // namespace corvane::platform
