#include "support/path_text.h"

#include <algorithm>
#include <vector>

namespace corvane {
namespace {

// Length of the volume part that cleaning must keep as it is: "C:" or a UNC
// "\\server\share" on Windows; nothing on POSIX.
std::size_t volumeLength(std::string_view p, PathStyle style) {
    if (style != PathStyle::Windows) return 0;
    if (p.size() >= 2 && p[1] == ':' &&
        ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z')))
        return 2;
    if (p.size() >= 5 && isPathSeparator(p[0], style) && isPathSeparator(p[1], style) &&
        !isPathSeparator(p[2], style) && p[2] != '.') {
        std::size_t n = 3;
        while (n < p.size() && !isPathSeparator(p[n], style)) ++n;
        if (n >= p.size() - 1) return 0;
        ++n;
        if (isPathSeparator(p[n], style)) return 0;
        while (n < p.size() && !isPathSeparator(p[n], style)) ++n;
        return n;
    }
    return 0;
}

// Whether cleaning would give path back unchanged: rest (path after its
// volume) is a lone separator, or a chain of names that are neither "." nor
// ".." joined by single preferred separators, at most one leading, none
// trailing. On Windows a "/" anywhere, the volume included, would be turned
// round, so it rules the shortcut out.
bool isCleanAlready(std::string_view rest, std::string_view path, PathStyle style) {
    if (rest.empty()) return false;
    if (style == PathStyle::Windows && path.find('/') != std::string_view::npos) return false;
    const char sep = preferredSeparator(style);
    std::size_t i = rest[0] == sep ? 1 : 0;
    if (i == rest.size()) return true;
    while (true) {
        const std::size_t end = std::min(rest.find(sep, i), rest.size());
        const std::string_view part = rest.substr(i, end - i);
        if (part.empty() || part == "." || part == "..") return false;
        if (end == rest.size()) return true;
        i = end + 1;
    }
}

}  // namespace

bool isPathSeparator(char c, PathStyle style) {
    return c == '/' || (style == PathStyle::Windows && c == '\\');
}

char preferredSeparator(PathStyle style) { return style == PathStyle::Windows ? '\\' : '/'; }

std::string cleanPath(std::string_view path, PathStyle style) {
    const char sep = preferredSeparator(style);
    const std::size_t volLen = volumeLength(path, style);
    // Most paths a scan handles are clean already: they come back as they are,
    // without splitting them into parts.
    if (isCleanAlready(path.substr(volLen), path, style)) return std::string(path);
    std::string volume(path.substr(0, volLen));
    if (style == PathStyle::Windows)
        for (char& c : volume) if (c == '/') c = '\\';
    std::string_view rest = path.substr(volLen);
    if (rest.empty()) return volume + ".";

    const bool rooted = isPathSeparator(rest[0], style);
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && isPathSeparator(rest[i], style)) ++i;
        std::size_t start = i;
        while (i < rest.size() && !isPathSeparator(rest[i], style)) ++i;
        std::string_view part = rest.substr(start, i - start);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..") parts.pop_back();
            else if (!rooted) parts.push_back(part);
            continue;
        }
        parts.push_back(part);
    }
    std::string out = volume;
    if (rooted) out += sep;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k) out += sep;
        out += parts[k];
    }
    if (out.empty()) return ".";
    if (out == volume && !rooted && parts.empty()) return volume + ".";
    return out;
}

std::string joinPath(std::string_view a, std::string_view b, PathStyle style) {
    if (a.empty() && b.empty()) return "";
    if (a.empty()) return cleanPath(b, style);
    if (b.empty()) return cleanPath(a, style);
    std::string joined(a);
    joined += preferredSeparator(style);
    joined += b;
    return cleanPath(joined, style);
}

std::string baseName(std::string_view path, PathStyle style) {
    if (path.empty()) return ".";
    while (!path.empty() && isPathSeparator(path.back(), style)) path.remove_suffix(1);
    path.remove_prefix(volumeLength(path, style));
    std::size_t i = path.size();
    while (i > 0 && !isPathSeparator(path[i - 1], style)) --i;
    path.remove_prefix(i);
    if (path.empty()) return std::string(1, preferredSeparator(style));
    return std::string(path);
}

std::string dirName(std::string_view path, PathStyle style) {
    const std::size_t volLen = volumeLength(path, style);
    std::size_t i = path.size();
    while (i > volLen && !isPathSeparator(path[i - 1], style)) --i;
    std::string dir = cleanPath(path.substr(volLen, i - volLen), style);
    std::string volume(path.substr(0, volLen));
    if (dir == "." && volLen > 0) return volume + ".";
    return volume + dir;
}

bool isAbsolutePath(std::string_view path, PathStyle style) {
    if (style == PathStyle::Posix) return !path.empty() && path[0] == '/';
    const std::size_t volLen = volumeLength(path, style);
    if (volLen == 0) return false;
    if (path[1] != ':') return true;  // UNC
    return path.size() > 2 && isPathSeparator(path[2], style);
}

}  // namespace corvane
