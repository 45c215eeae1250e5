/*
 * Turns the system's bit mask of drive letters into root paths, keeping fixed and removable
 * drives.
 */
#include <windows.h>

#include <cstdio>

#include "platform/drives.h"
#include "platform/win_text.h"

namespace corvane::platform {

std::vector<std::string> fixedDrives() {
    std::vector<std::string> roots;
    const DWORD mask = GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        // Bit 0 is drive A, so a set bit 2 gives the root of C.
        if (!(mask & (DWORD{1} << i))) continue;
        char root[8];
        std::snprintf(root, sizeof root, "%c:\\", 'A' + i);
        const UINT type = GetDriveTypeW(detail::widen(root).c_str());
        if (type == DRIVE_FIXED || type == DRIVE_REMOVABLE) roots.push_back(root);
    }
    return roots;
}

}  // namespace corvane::platform
