// Steam's text files as found on disk: written by Steam, but also by older
// Steam versions, tools, other platforms and cut-off disks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include "discovery/steam.h"
#include "platform/fs.h"

namespace {

// One scratch file per process, so that the path-taking readers see the same
// bytes as the text-taking ones.
const std::string& scratchFile() {
    static const std::string path = [] {
        std::random_device random;
        auto dir = std::filesystem::temp_directory_path() / ("corvane-fuzz-steam-" + std::to_string(random()));
        std::filesystem::create_directories(dir);
        static const std::filesystem::path made = dir;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(made, ec);
        });
        return corvane::platform::pathText(dir / "libraryfolders.vdf");
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto pairs = corvane::parseVDFText(text);
    for (const auto& [key, value] : pairs) {
        // A key is a non-empty quoted text of one line; a value too, possibly empty.
        if (key.empty() || key.find_first_of("\"\n") != std::string::npos) __builtin_trap();
        if (value.find_first_of("\"\n") != std::string::npos) __builtin_trap();
    }
    for (const auto& path : corvane::steamLibraryPaths(text))
        if (path.empty() || path.find('"') != std::string::npos) __builtin_trap();

    {
        // A plain write: the atomic save syncs to disk and would slow every run a hundredfold.
        std::ofstream out(corvane::platform::fsPath(scratchFile()), std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        if (!out.flush()) return 0;
    }
    if (corvane::parseVDFSimple(scratchFile()) != pairs) __builtin_trap();
    (void)corvane::parseSteamLibraryFolders(scratchFile());
    return 0;
}
