// Update packages come from the network: their entry names go through the
// safety rule, and the archive itself through libzip, before anything is
// written. The first byte picks which one an input exercises.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <unistd.h>

#include "platform/file_writer.h"
#include "updater/entry_names.h"
#include "updater/install_package.h"

namespace {

namespace fs = std::filesystem;

void checkName(std::string_view name) {
    const auto safe = corvane::updater::safeEntryPath(name);
    if (!safe) return;
    if (safe->empty() || safe->find('\\') != std::string::npos || safe->find(':') != std::string::npos) __builtin_trap();
    if (*safe == ".") return;
    std::string_view rest = *safe;
    for (;;) {
        const auto slash = rest.find('/');
        const std::string_view element = rest.substr(0, slash);
        if (element.empty() || element == "." || element == "..") __builtin_trap();
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
}

void unpack(std::string_view bytes) {
    static const fs::path root = fs::temp_directory_path() / ("corvane-package-fuzz-" + std::to_string(::getpid()));
    const fs::path target = root / "install";
    std::error_code ec;
    fs::remove_all(root, ec);
    fs::create_directories(target, ec);
    const std::string package = (root / "update.zip").string();
    {
        corvane::platform::FileWriter out;
        if (!out.open(package) || !out.write(bytes) || !out.close()) return;
    }
    (void)corvane::updater::installPackage(package, target.string());
    // Whatever the archive held, nothing lands beside the installation.
    for (const auto& entry : fs::directory_iterator(root, ec))
        if (entry.path() != target && entry.path().filename() != "update.zip") __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) unpack(rest);
    else checkName(rest);
    return 0;
}
