// The process list, path queries, ending a process tree and starting a game,
// with real processes of the stand-in game.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/fs.h"
#include "platform/native_path.h"
#include "platform/processes.h"
#include "runtime/runtime.h"
#include "support/json_text.h"
#include "support/path_text.h"
#include "support/test_support.h"
#include "support/text.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;

#ifdef _WIN32
constexpr const char* kGameFile = "Space Game.exe";
#else
constexpr const char* kGameFile = "Space Game";
#endif

// Paths as the system reports them may differ in letter case or in links
// followed (a temporary folder behind a symbolic link).
std::string canonical(const std::string& path) {
    std::error_code ec;
    auto c = std::filesystem::weakly_canonical(platform::fsPath(path), ec);
    return toLowerASCII(cleanPath(platform::pathText(ec ? platform::fsPath(path) : c), PathStyle::Windows));
}

class RealProcesses : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = dir_.sub("Games/Space Game");
        std::filesystem::create_directories(platform::fsPath(folder_));
        game_ = platform::joinNative(folder_, kGameFile);
        std::filesystem::copy_file(platform::fsPath(test::programPath("corvane-test-game")), platform::fsPath(game_));
    }
    void TearDown() override {
        for (std::int64_t pid : logPids()) platform::killProcessTree(pid);
    }
    // The pids that the stand-in has logged, in start order.
    std::vector<std::int64_t> logPids() const {
        std::vector<std::int64_t> pids;
        std::string log = test::readText(folder_ + "/test-game.log");
        for (std::size_t at = 0, nl; (nl = log.find('\n', at)) != std::string::npos; at = nl + 1)
            if (auto line = parseJSONDocument(log.substr(at, nl - at))) pids.push_back((*line)["pid"].get<std::int64_t>());
        return pids;
    }
    bool listed(std::int64_t pid) const {
        for (const auto& p : platform::processSnapshot())
            if (p.PID == pid) return true;
        return false;
    }

    test::TempDir dir_;
    std::string folder_, game_;
};

TEST_F(RealProcesses, AStartedGameIsListedWithItsNameAndPathAndItsArguments) {
    Game g{.ID = "t", .InstallLocation = folder_, .LaunchTarget = game_, .LaunchArgs = "  run \t 60 "};
    auto pid = launchGame(g);
    ASSERT_TRUE(pid) << pid.error().message;
    ASSERT_TRUE(test::waitUntil([&] { return logPids().size() == 1; }, 10s));
    EXPECT_EQ(logPids()[0], *pid);
    auto line = parseJSONDocument(test::readText(folder_ + "/test-game.log"));
    ASSERT_TRUE(line);
    EXPECT_EQ((*line)["args"], Json::array({"run", "60"}));
    EXPECT_EQ(canonical((*line)["cwd"].get<std::string>()), canonical(folder_));

    std::optional<platform::ProcessInfo> found;
    for (const auto& p : platform::processSnapshot())
        if (p.PID == *pid) found = p;
    ASSERT_TRUE(found);
    EXPECT_EQ(toLowerASCII(found->Name), toLowerASCII(kGameFile));
    EXPECT_EQ(canonical(found->Path), canonical(game_));
    EXPECT_EQ(canonical(platform::processFullPath(*pid)), canonical(game_));
    EXPECT_EQ(platform::processFullPath(0), "");

    ASSERT_TRUE(platform::killProcessTree(*pid));
    EXPECT_TRUE(test::waitUntil([&] { return !listed(*pid); }, 10s));
#ifndef _WIN32
    // Gone now. Windows hands a freed pid to the next process at once, so
    // only Linux, which counts pids upwards, can ask this safely.
    EXPECT_FALSE(platform::killProcessTree(*pid));
#endif
}

TEST_F(RealProcesses, EndingAGameEndsTheProcessesItStarted) {
    auto pid = launchGame(Game{.InstallLocation = folder_, .LaunchTarget = game_, .LaunchArgs = "tree 60"});
    ASSERT_TRUE(pid) << pid.error().message;
    ASSERT_TRUE(test::waitUntil([&] { return logPids().size() == 2; }, 10s));
    const std::int64_t child = logPids()[1];
    ASSERT_TRUE(test::waitUntil([&] { return listed(child); }, 10s));
    ASSERT_TRUE(platform::killProcessTree(*pid));
    EXPECT_TRUE(test::waitUntil([&] { return !listed(*pid) && !listed(child); }, 10s));
}

TEST_F(RealProcesses, TargetsThatCannotStartGiveTheSystemsError) {
    for (const std::string& target : {folder_ + "/missing-game", folder_}) {
        auto pid = launchGame(Game{.InstallLocation = folder_, .LaunchTarget = target});
        ASSERT_FALSE(pid) << target;
        EXPECT_FALSE(pid.error().message.empty());
    }
    EXPECT_TRUE(logPids().empty());
}

#ifndef _WIN32
// A program that has ended but that its parent has not collected yet still
// has an entry under /proc; it runs nothing and must not pass for a game.
TEST_F(RealProcesses, AnEndedProcessAwaitingItsParentIsNotListed) {
    auto child = platform::spawnChild({.program = game_, .args = {"exit"}, .workDir = folder_});
    ASSERT_TRUE(child) << child.error().message;
    const std::int64_t pid = child->pid();
    const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
    ASSERT_TRUE(test::waitUntil([&] {
        std::string text = test::readText(stat);
        auto close = text.rfind(')');
        return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
    }, 10s));
    EXPECT_FALSE(listed(pid));
    EXPECT_FALSE(platform::killProcessTree(pid));
    child->waitFor(1s);
}
#endif

}  // namespace
}  // namespace corvane
