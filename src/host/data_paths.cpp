/*
 * Builds native paths below the user's data root; both file paths go through configDir(), so
 * asking for either one first tries to create the private folder.
 */
#include "host/data_paths.h"

#include "platform/fs.h"
#include "platform/native_path.h"
#include "platform/paths.h"

namespace corvane {

std::string configDir() {
    std::string dir = platform::joinNative(platform::userDataRoot(), "CorvaneLibrary");
    platform::makePrivateDir(dir);
    return dir;
}

std::string userConfigPath() { return platform::joinNative(configDir(), "config.json"); }

std::string cachePath() { return platform::joinNative(configDir(), "library.json"); }

}  // namespace corvane
