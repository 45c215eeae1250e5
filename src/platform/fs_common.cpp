#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <mutex>

#include "platform/fs.h"
#include "platform/save_gate.h"

namespace corvane::platform {

bool isDir(std::string_view path) { return pathKind(path) == PathKind::Folder; }

bool isFile(std::string_view path) { return pathKind(path) == PathKind::File; }

namespace detail {
// Whether a process of that id runs now; defined per system.
bool processRuns(std::uint64_t pid);

std::shared_mutex& saveGate() {
    static std::shared_mutex gate;
    return gate;
}
}  // namespace detail

std::filesystem::path fsPath(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string pathText(const std::filesystem::path& path) {
    auto u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}

std::optional<std::string> readFile(std::string_view path) {
    return readFilePrefix(path, std::numeric_limits<std::size_t>::max());
}

std::optional<std::string> readFilePrefix(std::string_view path, std::size_t maxBytes) {
    FileReader in(path);
    if (!in.isOpen()) return std::nullopt;
    std::string content;
    // The size the file has now is read in one piece: a library file of
    // megabytes grown step by step would be copied and faulted in again at
    // every step.
    if (const auto size = in.size(); size && *size > 0) {
        // Filled by the read itself: zeroing megabytes first would be one
        // more pass over memory that the read writes anyway.
        content.resize_and_overwrite(static_cast<std::size_t>(std::min<std::uint64_t>(*size, maxBytes)),
                                     [&](char* buffer, std::size_t n) { return in.read(buffer, n); });
        if (in.failed()) return std::nullopt;
        if (content.size() < *size || content.size() >= maxBytes) return content;
    }
    // The rest in steps (a file that grew, or one whose size cannot be told),
    // so that a small file does not cost a buffer of the full limit.
    char chunk[65536];
    while (content.size() < maxBytes) {
        const std::size_t want = std::min(sizeof chunk, maxBytes - content.size());
        const std::size_t n = in.read(chunk, want);
        content.append(chunk, n);
        if (n < want) break;  // the end of the file, or a read error
    }
    if (in.failed()) return std::nullopt;
    return content;
}

bool fileHolds(std::string_view path, std::string_view content) {
    FileReader in(path);
    if (!in.isOpen()) return false;
    char chunk[65536];
    std::size_t at = 0;
    for (;;) {
        const std::size_t n = in.read(chunk, sizeof chunk);
        if (n > content.size() - at || content.compare(at, n, std::string_view(chunk, n)) != 0) return false;
        at += n;
        if (n < sizeof chunk) return !in.failed() && at == content.size();
    }
}

std::optional<std::int64_t> fileModTime(std::string_view path) {
    std::error_code ec;
    auto t = std::filesystem::last_write_time(fsPath(path), ec);
    if (ec) return std::nullopt;
    auto sys = std::chrono::file_clock::to_sys(t);
    return std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count();
}

bool makeDirs(std::string_view path) {
    std::error_code ec;
    std::filesystem::create_directories(fsPath(path), ec);
    return isDir(path);
}

bool makePrivateDir(std::string_view path) {
    if (!makeDirs(path)) return false;
    std::error_code ec;
    std::filesystem::permissions(fsPath(path), std::filesystem::perms::owner_all, std::filesystem::perm_options::replace,
                                 ec);
    return true;
}

int removeSaveLeftovers(std::string_view folder) {
    std::error_code ec;
    int removed = 0;
    for (std::filesystem::directory_iterator it(fsPath(folder), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = pathText(it->path().filename());
        // NAME.tmp-PID-N: the form writeFileAtomic gives its temporary files.
        const std::size_t mark = name.rfind(".tmp-");
        if (mark == std::string::npos || mark == 0) continue;
        const std::string_view tail = std::string_view(name).substr(mark + 5);
        const std::size_t dash = tail.find('-');
        if (dash == std::string_view::npos) continue;
        const std::string_view pid = tail.substr(0, dash), serial = tail.substr(dash + 1);
        auto digits = [](std::string_view t) {
            return !t.empty() && t.size() < 20 &&
                   std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
        };
        if (!digits(pid) || !digits(serial)) continue;
        if (detail::processRuns(std::stoull(std::string(pid)))) continue;  // a save may be under way
        std::error_code removeError;
        if (it->is_regular_file(removeError) && std::filesystem::remove(it->path(), removeError)) ++removed;
    }
    return removed;
}

void quitProcess(int code) {
    detail::saveGate().lock();
    std::_Exit(code);
}

namespace {

// The write, and when it failed because the file's folder is gone, the folder
// made again (private) and the write tried once more.
template <class Write>
Result<> inDataFolder(std::string_view path, Write write) {
    auto written = write();
    if (written) return written;
    const std::filesystem::path folder = fsPath(path).parent_path();
    std::error_code ec;
    if (folder.empty() || std::filesystem::exists(folder, ec) || !makePrivateDir(pathText(folder))) return written;
    return write();
}

}  // namespace

Result<> appendDataLine(std::string_view path, std::string_view content) {
    return inDataFolder(path, [&] { return appendLine(path, content); });
}

Result<> writeDataFile(std::string_view path, std::string_view content) {
    return inDataFolder(path, [&] { return writeFileAtomic(path, content, 0600); });
}

}  // namespace corvane::platform
