/*
 * Finds the program through /proc and the user's folders through environment variables, and sets
 * the path style that joinNative uses.
 */
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/native_path.h"
#include "platform/paths.h"

namespace corvane::platform {

// The extern declaration in native_path.h gives this constant external linkage; without that
// include it would be private to this file and joinNative would not link.
const PathStyle kNativePathStyle = PathStyle::Posix;

Result<std::string> executablePath() {
    std::vector<char> buf(4096);
    // readlink adds no terminating zero, so the text is built from the returned length.
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return fail("The program's own location could not be determined.");
    return std::string(buf.data(), static_cast<std::size_t>(n));
}

std::string userDataRoot() {
    if (auto v = getEnv("LOCALAPPDATA"); !v.empty()) return v;
    if (auto v = getEnv("XDG_DATA_HOME"); !v.empty()) return v;
    return joinNative(getEnv("HOME"), ".local/share");
}

UserFolders userFolders() {
    UserFolders f;
    // Must be set before base runs, since the lambda reads f.home for its fallback. Without a home
    // the result is empty, not a relative path.
    f.home = getEnv("HOME");
    // The base directory rules: a relative value is to be ignored.
    auto base = [&](std::string_view variable, std::string_view fallback) {
        std::string v = getEnv(variable);
        if (v.starts_with('/')) return v;
        return f.home.empty() ? std::string() : joinNative(f.home, fallback);
    };
    f.config = base("XDG_CONFIG_HOME", ".config");
    f.data = base("XDG_DATA_HOME", ".local/share");
    return f;
}

}  // namespace corvane::platform
