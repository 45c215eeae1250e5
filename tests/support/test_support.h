#pragma once
// Shared by the unit and integration tests: temporary folders, small file
// helpers and polling.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace corvane::test {

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string sub(std::string_view relative) const;  // joined, parents created

private:
    std::string path_;
};

// Sets an environment variable for the object's lifetime, then puts back the
// value it had (an unset variable comes back empty).
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_, saved_;
};

void writeText(const std::string& path, std::string_view content);
std::string readText(const std::string& path);  // empty when missing

// Polls the condition every 20 ms until it holds or the time is up.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

// Where the test programs and the launcher were built.
std::string buildBinDir();
std::string programPath(std::string_view name);  // adds ".exe" on Windows

// A PE fixture built from tests/fixtures/pe ("versioned.exe", ...).
std::string peFixturePath(std::string_view file);

// The real-world sample files of public projects live beside the checkout
// (../shared/realworld), never in it; CORVANE_REALWORLD_DIR names another
// folder. The sample's path below that folder, or empty when it is absent.
std::string realWorldPath(std::string_view relative);
// Under CI (CI=true) the samples must be there: a missing one is a failure,
// not a skip, so that checks against them cannot pass without running.
bool realWorldRequired();

}  // namespace corvane::test

// Declares `var` as the sample's path, or ends the test: skipped when the
// samples are absent, failed when CI requires them.
#define CORVANE_REAL_WORLD(var, relative)                                                              \
    const std::string var = ::corvane::test::realWorldPath(relative);                                 \
    if (var.empty()) {                                                                                \
        if (::corvane::test::realWorldRequired()) FAIL() << "real-world sample missing: " << (relative); \
        GTEST_SKIP() << "no real-world sample " << (relative);                                        \
    }

namespace corvane::test {

}  // namespace corvane::test
