#pragma once
// The roots of the drives a scan searches.
#include <string>
#include <vector>

namespace corvane::platform {

// Windows: the roots ("C:\") of the fixed and removable drives, in letter
// order; network, optical and RAM drives are left out.
// Linux: "/" first, then the other mount points of local block-device file
// systems in name order; pseudo, network, optical, loop and RAM-disk mounts
// are left out (localMountPoints in support/mount_table.h).
std::vector<std::string> fixedDrives();

}  // namespace corvane::platform
