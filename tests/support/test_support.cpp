/*
 * Gives tests temporary folders, environment values that last for a scope, file helpers, polling
 * and the paths of built programs and fixtures. TempDir and ScopedEnv make their change in the
 * constructor and undo it in the destructor. Programs and PE fixtures are looked up from the
 * folder of the running test program.
 */
#include "support/test_support.h"

#include <array>
#include <filesystem>
#include <thread>

#include "platform/crypto.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "platform/paths.h"
#include "support/text.h"

namespace corvane::test {

TempDir::TempDir() {
    std::array<std::uint8_t, 8> bytes{};
    (void)platform::secureRandomBytes(bytes);
    path_ = platform::joinNative(platform::pathText(std::filesystem::temp_directory_path()),
                                 "corvane-test-" + hexLower(bytes));
    platform::makeDirs(path_);
}

ScopedEnv::ScopedEnv(std::string name, const std::string& value)
    : name_(std::move(name)), saved_(platform::getEnv(name_)) {
    platform::setEnv(name_, value);
}

ScopedEnv::~ScopedEnv() { platform::setEnv(name_, saved_); }

TempDir::~TempDir() {
    std::error_code ec;
    // The error code overload does not throw on a file that cannot be deleted, which matters in a
    // destructor.
    std::filesystem::remove_all(platform::fsPath(path_), ec);
}

std::string TempDir::sub(std::string_view relative) const {
    std::string p = platform::joinNative(path_, relative);
    // Makes only the folders above the path: sub("a/b") creates a, and b is left to the caller.
    platform::makeDirs(dirName(p, platform::kNativePathStyle));
    return p;
}

void writeText(const std::string& path, std::string_view content) {
    platform::makeDirs(dirName(path, platform::kNativePathStyle));
    auto ok = platform::writeFileAtomic(path, content);
    (void)ok;
}

std::string readText(const std::string& path) { return platform::readFile(path).value_or(""); }

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Tested before the deadline is looked at, so the condition runs at least once, even with
        // a timeout of zero.
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string buildBinDir() {
    auto self = platform::executablePath();
    return self ? dirName(*self, platform::kNativePathStyle) : std::string(".");
}

std::string programPath(std::string_view name) {
    std::string file(name);
    if (platform::kNativePathStyle == PathStyle::Windows) file += ".exe";
    return platform::joinNative(buildBinDir(), file);
}

std::string peFixturePath(std::string_view file) { return platform::joinNative(buildBinDir(), "pe-fixtures", file); }

std::string realWorldPath(std::string_view relative) {
    std::string base = platform::getEnv("CORVANE_REALWORLD_DIR");
    if (base.empty()) base = CORVANE_REALWORLD_DEFAULT;
    std::string path = platform::joinNative(base, relative);
    // An empty string tells the caller that the data is not there.
    return platform::isDir(path) || platform::isFile(path) ? path : std::string();
}

bool realWorldRequired() { return platform::getEnv("CI") == "true"; }

}  // namespace corvane::test
