/*
 * Splits a mount table into lines and each line into its first three fields, filters on source and
 * type, and decodes the mount point of a line that passed. The fields are views into the caller's
 * text; the returned points are copies.
 */
#include "support/mount_table.h"

#include <algorithm>
#include <array>

namespace corvane {
namespace {

// The kernel writes space, tab, newline and backslash in mount points as \ooo.
std::string unescapeMountField(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // An escape needs three octal digits after the backslash; otherwise the backslash is
        // copied as it stands. For \040 the sum is 0 * 64 + 4 * 8 + 0 = 32, a space.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const auto octal = field.substr(i + 1, 3);
            if (std::all_of(octal.begin(), octal.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                out += static_cast<char>((octal[0] - '0') * 64 + (octal[1] - '0') * 8 + (octal[2] - '0'));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool isLocalDisk(std::string_view source, std::string_view type) {
    if (!startsWith(source, "/dev/")) return false;
    constexpr std::array<std::string_view, 4> imageOrOptical{"iso9660", "udf", "squashfs", "erofs"};
    // The type is tested as well as the source, since an iso9660 file system on /dev/sdb1 passes
    // both source tests.
    if (std::find(imageOrOptical.begin(), imageOrOptical.end(), type) != imageOrOptical.end()) return false;
    constexpr std::array<std::string_view, 4> notDisks{"/dev/loop", "/dev/sr", "/dev/ram", "/dev/zram"};
    return std::none_of(notDisks.begin(), notDisks.end(), [&](auto p) { return startsWith(source, p); });
}

}  // namespace

std::vector<std::string> localMountPoints(std::string_view mountsText) {
    std::vector<std::string> points;
    while (!mountsText.empty()) {
        const auto eol = mountsText.find('\n');
        // Without a final line feed eol is npos, and the last line is the whole remaining text.
        std::string_view line = mountsText.substr(0, eol);
        mountsText = eol == std::string_view::npos ? std::string_view() : mountsText.substr(eol + 1);

        std::array<std::string_view, 3> fields{};  // source, mount point, type
        std::size_t found = 0;
        while (found < fields.size()) {
            const auto start = line.find_first_not_of(" \t");
            if (start == std::string_view::npos) break;
            line.remove_prefix(start);
            const auto end = line.find_first_of(" \t");
            fields[found++] = line.substr(0, end);
            line = end == std::string_view::npos ? std::string_view() : line.substr(end);
        }
        if (found < fields.size() || !isLocalDisk(fields[0], fields[2])) continue;
        std::string point = unescapeMountField(fields[1]);
        // "/" is skipped here because it is put in front below, whatever its source.
        if (point != "/" && startsWith(point, "/")) points.push_back(std::move(point));
    }
    std::sort(points.begin(), points.end());
    // unique drops only neighbouring duplicates, so it relies on the sort. Inserting "/"
    // afterwards keeps it first and makes the result non-empty even for an empty table.
    points.erase(std::unique(points.begin(), points.end()), points.end());
    points.insert(points.begin(), "/");
    return points;
}

}  // namespace corvane
