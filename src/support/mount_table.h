#pragma once
// The Linux counterpart of the drive list, from the text of /proc/self/mounts.
// Pure text work, so that every rule is tested with fixed tables.
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// "/" first (the system's own file system, whatever its kind), then, in name
// order and each once, the mount points of file systems on local block devices
// (a source under /dev/). Left out: pseudo and network file systems (their
// source is no device), optical media (iso9660, udf, /dev/sr*), read-only
// images (squashfs, erofs, loop devices) and RAM disks (/dev/ram*, /dev/zram*).
// Mount points come back with the table's octal escapes (\040) decoded.
std::vector<std::string> localMountPoints(std::string_view mountsText);

}  // namespace corvane
