#pragma once
// Where a Windows path that a Wine program recorded lies on the host.
#include <string>
#include <string_view>

namespace corvane {

// The host path of an absolute Windows path inside the Wine prefix: "C:\" is
// the prefix's drive_c, "Z:\" the host's root, and any other drive letter the
// prefix's dosdevices entry for it ("D:\x" -> <prefix>/dosdevices/d:/x).
// Either separator is taken, the letter in either case; ".." never climbs
// above the drive. Empty when the path is not an absolute drive path (a
// relative or UNC path, a bare "C:x") or the prefix is empty.
std::string windowsPathInPrefix(std::string_view prefix, std::string_view windowsPath);

}  // namespace corvane
