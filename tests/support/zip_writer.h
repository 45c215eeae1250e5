#pragma once
// Builds zip archives for tests with any entry names, modes and content.
#include <optional>
#include <string>
#include <vector>

namespace corvane::test {

struct ZipEntry {
    std::string name;                        // stored exactly as given; a trailing "/" makes a folder
    std::string content;
    std::optional<unsigned> unixMode;        // e.g. 0100755; 0120777 makes a symbolic link
};

// Writes the archive; false when libzip refuses.
bool writeZip(const std::string& path, const std::vector<ZipEntry>& entries);

}  // namespace corvane::test
