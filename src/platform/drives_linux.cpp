#include <algorithm>

#include "platform/drives.h"
#include "platform/fs.h"
#include "support/mount_table.h"

namespace corvane::platform {

std::vector<std::string> fixedDrives() {
    auto points = localMountPoints(readFile("/proc/self/mounts").value_or(""));
    // Containers bind single files (/etc/hosts) from the host's disk; a drive
    // root is a folder.
    std::erase_if(points, [](const std::string& p) { return p != "/" && !isDir(p); });
    return points;
}

}  // namespace corvane::platform
