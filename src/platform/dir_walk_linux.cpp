#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dir_walk.h"

namespace corvane::platform {
namespace {

struct Listed {
    std::string Name;
    bool IsFolder = false;
    bool IsRegular = false;
    bool IsExecutable = false;
    std::uint64_t Size = 0;
};

// One folder's entries, each stat'ed relative to the open folder: no path is
// resolved again per entry, and folders need no stat at all when the file
// system reports entry types (as du does, the cost is one fstatat per file).
bool listFolder(const std::string& path, bool isRoot, std::vector<Listed>& out) {
    // Below the root, a folder swapped for a link since it was listed is not followed.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (isRoot ? 0 : O_NOFOLLOW));
    if (fd < 0) return false;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    while (const dirent* e = ::readdir(dir)) {
        const char* name = e->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        Listed item{name};
        if (e->d_type == DT_DIR) {
            item.IsFolder = true;
        } else {
            struct stat st{};
            if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                item.IsFolder = true;
            } else {
                item.IsRegular = S_ISREG(st.st_mode);
                item.IsExecutable = item.IsRegular && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH));
                item.Size = static_cast<std::uint64_t>(st.st_size);
            }
        }
        out.push_back(std::move(item));
    }
    ::closedir(dir);
    return true;
}

// Recursion depth is bounded by PATH_MAX: a deeper folder cannot be opened.
void walkFolder(std::string& path, int depth, WalkOrder order, const std::function<bool(const WalkEntry&)>& visit) {
    std::vector<Listed> entries;
    if (!listFolder(path, depth == 0, entries)) return;
    if (order == WalkOrder::ByName)
        std::sort(entries.begin(), entries.end(), [](const Listed& a, const Listed& b) { return a.Name < b.Name; });
    const std::size_t base = path.size();
    const bool needsSlash = path.empty() || path.back() != '/';
    for (const auto& e : entries) {
        path.resize(base);
        if (needsSlash) path += '/';
        path += e.Name;
        const WalkEntry entry{path, std::string_view(path).substr(path.size() - e.Name.size()), depth,
                              e.IsFolder, e.IsRegular, e.IsExecutable, e.Size};
        if (visit(entry) && e.IsFolder) walkFolder(path, depth + 1, order, visit);
    }
    path.resize(base);
}

}  // namespace

void walkTree(std::string_view root, WalkOrder order, const std::function<bool(const WalkEntry&)>& visit) {
    if (root.empty()) return;
    std::string path(root);
    walkFolder(path, 0, order, visit);
}

bool isNativeExecutable(std::string_view path) {
    const int fd = ::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st{};
    char magic[4] = {};
    const bool yes = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) &&
                     ::pread(fd, magic, sizeof magic, 0) == sizeof magic && std::memcmp(magic, "\x7f" "ELF", 4) == 0;
    ::close(fd);
    return yes;
}

}  // namespace corvane::platform
