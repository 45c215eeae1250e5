#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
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
    bool FactsKnown = true;
};

// Listings are read with getdents64 into this buffer: fdopendir would add an
// fstat and two fcntl calls per folder, a third of what a small game folder
// costs.
constexpr std::size_t kListingBuffer = 32768;

struct LinuxDirent {
    std::uint64_t Inode;
    std::int64_t Next;
    unsigned short Length;
    unsigned char Type;
    char Name[1];
};

// Calls each(name, type) for the folder's entries but "." and "..". A read
// error ends the listing with what it has, as the end of the folder would.
template <class Each>
void readEntries(int fd, Each each) {
    // One buffer per thread spares a 32 KiB allocation per folder; a visitor
    // that lists another folder while this one is being read (a walk of
    // folders inside folders) gets a buffer of its own, or it would overwrite
    // the entries still to be read here.
    alignas(LinuxDirent) static thread_local char shared[kListingBuffer];
    static thread_local int depth = 0;
    std::unique_ptr<char[]> own;
    char* buffer = shared;
    if (depth > 0) {
        // operator new aligns for any fundamental type, a dirent's too.
        own = std::make_unique_for_overwrite<char[]>(kListingBuffer);
        buffer = own.get();
    }
    struct Depth {
        Depth() { ++depth; }
        ~Depth() { --depth; }
    } inside;
    for (;;) {
        const long n = ::syscall(SYS_getdents64, fd, buffer, kListingBuffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        for (long at = 0; at < n;) {
            const auto* e = reinterpret_cast<const LinuxDirent*>(buffer + at);
            at += e->Length;
            const char* name = e->Name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
            each(name, e->Type);
        }
    }
}

// Below the root, a folder swapped for a link since it was listed is not followed.
int openFolder(int parentFd, const std::string& path, std::string_view name, bool isRoot) {
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (isRoot ? 0 : O_NOFOLLOW);
    if (parentFd >= 0) return ::openat(parentFd, std::string(name).c_str(), flags);
    return ::open(path.c_str(), flags);
}

void describe(const struct stat& st, Listed& item) {
    if (S_ISDIR(st.st_mode)) {
        item.IsFolder = true;
        return;
    }
    item.IsRegular = S_ISREG(st.st_mode);
    item.IsExecutable = item.IsRegular && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH));
    item.Size = static_cast<std::uint64_t>(st.st_size);
}

// One folder's entries, each stat'ed relative to the open folder: no path is
// resolved again per entry, and folders need no stat at all when the file
// system reports entry types (as du does, the cost is one fstatat per file).
// With WalkFacts::OnRequest the reported type is all that is read; only file
// systems that report no types cost a stat per entry then.
void listFolder(int fd, WalkFacts facts, std::vector<Listed>& out) {
    readEntries(fd, [&](const char* name, unsigned char type) {
        Listed item{name};
        if (type == DT_DIR) {
            item.IsFolder = true;
        } else if (facts == WalkFacts::OnRequest && type != DT_UNKNOWN) {
            item.IsRegular = type == DT_REG;
            item.FactsKnown = false;
        } else {
            struct stat st{};
            if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
            describe(st, item);
        }
        out.push_back(std::move(item));
    });
}

// The listings kept by a ListingScope of this thread, by folder path as the
// walks spell it, each packed in one string (per entry a kind letter, the
// name and a NUL): a scan keeps a few listings per game until its drive walk
// and should not double its memory peak for them. Only listings whose files
// came with their kind alone are kept (what OnRequest walks have on file
// systems that report entry types), and no more than a bound in all.
struct KeptListings {
    std::unordered_map<std::string, std::string> folders;
    std::size_t bytes = 0;
};
constexpr std::size_t kMaxKeptBytes = 8u << 20;
thread_local KeptListings* kept = nullptr;

void keep(const std::string& path, const std::vector<Listed>& entries) {
    std::string packed;
    for (const auto& e : entries) {
        if (!e.IsFolder && e.FactsKnown) return;
        packed += e.IsFolder ? 'd' : e.IsRegular ? 'f' : 'o';
        packed += e.Name;
        packed += '\0';
    }
    const std::size_t bytes = path.size() + packed.size();
    if (kept->bytes + bytes > kMaxKeptBytes) return;
    if (kept->folders.try_emplace(path, std::move(packed)).second) kept->bytes += bytes;
}

// Calls each(kind letter, name) for the entries of a kept folder; false when
// the scope keeps none for it.
template <class Each>
bool forKeptEntries(const std::string& path, Each each) {
    const auto it = kept->folders.find(path);
    if (it == kept->folders.end()) return false;
    const std::string_view packed = it->second;
    for (std::size_t at = 0; at < packed.size();) {
        const std::size_t end = packed.find('\0', at);
        each(packed[at], packed.substr(at + 1, end - at - 1));
        at = end + 1;
    }
    return true;
}

bool keptListing(const std::string& path, std::vector<Listed>& out) {
    return forKeptEntries(path, [&](char kind, std::string_view name) {
        Listed item{std::string(name)};
        item.IsFolder = kind == 'd';
        item.IsRegular = kind == 'f';
        item.FactsKnown = item.IsFolder;
        out.push_back(std::move(item));
    });
}

// Sub-folders are opened relative to their open parent, a single name to
// resolve instead of the whole path. Below kHeldDepth the parent is closed
// first and the child opened by its path, so that a very deep tree cannot run
// out of descriptors. Recursion depth is bounded by PATH_MAX.
constexpr int kHeldDepth = 16;

void walkFolder(int parentFd, std::string& path, std::string_view name, int depth, WalkOrder order, WalkFacts facts,
                WalkListings listings, const std::function<bool(const WalkEntry&)>& visit) {
    std::vector<Listed> entries;
    int fd = -1;
    if (listings == WalkListings::Reuse && keptListing(path, entries)) {
        // No folder open: its sub-folders are opened by their paths, and
        // entryFacts asks by path.
    } else {
        fd = openFolder(parentFd, path, name, depth == 0);
        if (fd < 0) return;
        listFolder(fd, facts, entries);
        if (listings == WalkListings::Keep) keep(path, entries);
    }
    if (fd >= 0 && depth >= kHeldDepth) {
        ::close(fd);
        fd = -1;
    }
    if (order == WalkOrder::ByName)
        std::sort(entries.begin(), entries.end(), [](const Listed& a, const Listed& b) { return a.Name < b.Name; });
    const std::size_t base = path.size();
    const bool needsSlash = path.empty() || path.back() != '/';
    for (const auto& e : entries) {
        path.resize(base);
        if (needsSlash) path += '/';
        path += e.Name;
        const WalkEntry entry{path,         std::string_view(path).substr(path.size() - e.Name.size()),
                              depth,        e.IsFolder,
                              e.IsRegular,  e.IsExecutable,
                              e.Size,       e.FactsKnown,
                              fd};
        if (visit(entry) && e.IsFolder) walkFolder(fd, path, e.Name, depth + 1, order, facts, listings, visit);
    }
    path.resize(base);
    if (fd >= 0) ::close(fd);
}

}  // namespace

ListingScope::ListingScope() {
    if (kept) return;
    kept = new KeptListings;
    owner_ = true;
}

ListingScope::~ListingScope() {
    if (!owner_) return;
    delete kept;
    kept = nullptr;
}

void walkTree(std::string_view root, WalkOrder order, const std::function<bool(const WalkEntry&)>& visit,
              WalkFacts facts, WalkListings listings) {
    if (root.empty()) return;
    if (!kept || facts != WalkFacts::OnRequest) listings = WalkListings::Own;
    std::string path(root);
    walkFolder(-1, path, {}, 0, order, facts, listings, visit);
}

std::optional<EntryFacts> entryFacts(const WalkEntry& entry) {
    if (entry.FactsKnown) return EntryFacts{entry.IsRegular, entry.IsExecutable, entry.Size};
    struct stat st{};
    const int rc = entry.FolderHandle >= 0
                       ? ::fstatat(entry.FolderHandle, std::string(entry.Name).c_str(), &st, AT_SYMLINK_NOFOLLOW)
                       : ::lstat(std::string(entry.Path).c_str(), &st);
    if (rc != 0) return std::nullopt;
    Listed item;
    describe(st, item);
    return EntryFacts{item.IsRegular, item.IsExecutable, item.Size};
}

bool listNames(std::string_view folder, const std::function<void(std::string_view)>& each, WalkListings listings) {
    if (folder.empty()) return false;
    if (listings == WalkListings::Reuse && kept &&
        forKeptEntries(std::string(folder), [&](char, std::string_view name) { each(name); }))
        return true;
    const int fd = ::open(std::string(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    readEntries(fd, [&](const char* name, unsigned char) { each(name); });
    ::close(fd);
    return true;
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
