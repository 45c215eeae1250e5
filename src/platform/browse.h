#pragma once
// The folder browser the page offers for choosing a program: the places to
// start from, a folder's folders and programs, and whether a file is a
// program this user may run.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace corvane::platform {

struct BrowseEntry {
    std::string Name;
    std::string Path;  // a link's target, resolved
    bool IsFolder = false;
};

struct BrowseListing {
    std::string Path;    // the folder, every link in it resolved
    std::string Parent;  // empty at a root
    std::vector<BrowseEntry> Entries;  // folders first, then programs, each by name
    bool Truncated = false;            // more than the limit were there
};

// The places a browse starts from: the user's home folder, then the drives
// (Windows) or "/" and the mount points of local disks (Linux).
std::vector<BrowseEntry> browseRoots();

// The folders and programs inside an absolute folder path, at most limit of
// them. The folder is resolved first (every link in its path followed), and
// each link inside it is listed under its target, so moving from listing to
// listing follows one link at a time and never goes round a loop of them.
// Only what this user can read is listed. BadInput for a relative path,
// NotFound for a folder that is not there, Forbidden for one that cannot be
// read.
Result<BrowseListing> browseFolder(std::string_view path, std::size_t limit);

// Whether the path names an existing plain file that this user may run as a
// program: Linux, one with the execute permission for this user; Windows, a
// ".exe", ".com", ".bat" or ".cmd" file.
bool isRunnableProgram(std::string_view path);

// Whether a folder can be listed by this user.
bool canListFolder(std::string_view path);

}  // namespace corvane::platform
