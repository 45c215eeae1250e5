// The taskbar task's rules that hold on every system: its loop against a
// clock that only moves when the task sleeps, the rule that picks the
// browser's window, the icon file and the relaunch values. The real windows
// are in taskbar_win_test.cpp (Windows build, under Wine with a display).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>
#include <vector>

#include "host/embedded_resources.h"
#include "host/taskbar_icon.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "platform/paths.h"
#include "support/test_support.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Runs the loop with the real schedule, each attempt answering from the list
// (the last answer repeats), and time moving only by the task's own sleeps.
struct FakeRun {
    TaskbarTries tries;
    std::vector<std::chrono::milliseconds> attemptTimes;  // since the start
    std::chrono::milliseconds elapsed{0};
};

FakeRun runWithAnswers(std::vector<bool> answers, TaskbarSchedule schedule = {}) {
    FakeRun run;
    const Clock::time_point start{};
    Clock::time_point now = start;
    std::size_t next = 0;
    run.tries = runTaskbarAttempts(
        schedule,
        [&] {
            run.attemptTimes.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(now - start));
            const bool answer = answers[std::min(next, answers.size() - 1)];
            ++next;
            return answer;
        },
        [&] { return now; }, [&](std::chrono::milliseconds pause) { now += pause; });
    run.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - start);
    return run;
}

TEST(TaskbarLoop, AWindowFoundEveryTimeIsTreatedEightTimesHalfASecondApart) {
    const FakeRun run = runWithAnswers({true});
    EXPECT_EQ(run.tries.attempts, 8);
    EXPECT_EQ(run.tries.successes, 8);
    // No wait after the eighth: the task ends 3.5 s after it began.
    EXPECT_EQ(run.elapsed, 3500ms);
    for (std::size_t i = 0; i < run.attemptTimes.size(); ++i) EXPECT_EQ(run.attemptTimes[i], 500ms * i);
}

TEST(TaskbarLoop, NoWindowGivesUpAtTheDeadlineAfterSixtyAttempts) {
    const FakeRun run = runWithAnswers({false});
    EXPECT_EQ(run.tries.attempts, 60);
    EXPECT_EQ(run.tries.successes, 0);
    EXPECT_EQ(run.attemptTimes.back(), 29500ms);
    EXPECT_EQ(run.elapsed, 30000ms);
}

TEST(TaskbarLoop, CountsOnlySuccessesWhicheverAttemptsTheyComeFrom) {
    // The window shows up late, goes away for a while, and comes back.
    std::vector<bool> answers(4, false);
    answers.insert(answers.end(), 3, true);
    answers.insert(answers.end(), 5, false);
    answers.push_back(true);
    const FakeRun run = runWithAnswers(answers);
    EXPECT_EQ(run.tries.attempts, 4 + 3 + 5 + 5);
    EXPECT_EQ(run.tries.successes, 8);

    // A window that shows up too late for eight successes: the deadline wins.
    std::vector<bool> late(57, false);
    late.push_back(true);
    const FakeRun lateRun = runWithAnswers(late);
    EXPECT_EQ(lateRun.tries.attempts, 60);
    EXPECT_EQ(lateRun.tries.successes, 3);
}

TEST(TaskbarLoop, ASlowAttemptUsesUpTheDeadlineToo) {
    // Attempts that each take 2 s (a hung window's time-outs, say) leave room
    // for fewer of them: the deadline is wall time, not a count.
    TaskbarTries tries;
    Clock::time_point now{};
    tries = runTaskbarAttempts(
        {}, [&] { now += 2s; return false; }, [&] { return now; },
        [&](std::chrono::milliseconds pause) { now += pause; });
    EXPECT_EQ(tries.attempts, 12);  // 2.5 s per round, 30 s
}

TEST(TaskbarWindowRule, MatchesTheBrowsersWindowWithTheProductInItsTitle) {
    struct Case {
        const char* title;
        const char* className;
        bool matches;
    };
    const Case cases[] = {
        {"Corvane Library", "Chrome_WidgetWin_1", true},
        {"Corvane Library - Home", "Chrome_WidgetWin_1", true},
        {"  CORVANE LIBRARY  ", "Chrome_WidgetWin_0", true},
        {"My corvane library settings", "Chrome_WidgetWin_2", true},
        {"Corvane Library", "Chrome_WidgetWin", true},
        // A text editor with a file of that name open.
        {"Corvane Library", "Notepad", false},
        {"Corvane Library.txt - Editor", "Chrome_RenderWidgetHostHWND", false},
        {"Corvane Library", "chrome_widgetwin_1", false},
        {"Corvane  Library", "Chrome_WidgetWin_1", false},
        {"Corvane", "Chrome_WidgetWin_1", false},
        {"", "Chrome_WidgetWin_1", false},
        {"Corvane Library", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(looksLikeLauncherWindow(c.title, c.className), c.matches) << c.title << " / " << c.className;
}

class TaskbarFiles : public ::testing::Test {
protected:

    static std::string_view builtInIcon() {
        for (const auto& f : embeddedFiles())
            if (f.path == kEmbeddedIconPath) return f.data;
        return {};
    }
    std::string expectedIconPath() const { return platform::joinNative(dataDir_, "CorvaneLibrary.ico"); }

    test::TempDir dir_;
    const std::string dataDir_ = dir_.path();
};

TEST_F(TaskbarFiles, TheIconFileIsTheBuiltInIconAndReplacesAnOlderCopy) {
    const std::string_view icon = builtInIcon();
    // An icon file: reserved 0, type 1, then seven images (16 to 256 pixels).
    ASSERT_GE(icon.size(), 6u);
    EXPECT_EQ(icon.substr(0, 4), std::string_view("\0\0\1\0", 4));
    EXPECT_EQ(static_cast<unsigned char>(icon[4]), 7);

    test::writeText(expectedIconPath(), "an older, different icon");
    const std::string path = ensureCorvaneWindowIconFile(dataDir_);
    EXPECT_EQ(path, expectedIconPath());
    EXPECT_EQ(test::readText(path), icon);
    if (platform::kNativePathStyle == PathStyle::Posix) {
        const auto perms = std::filesystem::status(platform::fsPath(path)).permissions();
        EXPECT_EQ(perms & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
}

TEST_F(TaskbarFiles, AFailedWriteStillGivesThePath) {
    // A folder where the file should be: the write fails, silently.
    platform::makeDirs(expectedIconPath());
    EXPECT_EQ(ensureCorvaneWindowIconFile(dataDir_), expectedIconPath());
    EXPECT_TRUE(platform::isDir(expectedIconPath()));
}

TEST_F(TaskbarFiles, RelaunchValuesNameTheProgramAndTheIconFile) {
    const platform::TaskbarProperties p = corvaneTaskbarProperties(dataDir_);
    EXPECT_EQ(p.appUserModelId, "CorvaneDevelopment.CorvaneLibrary");
    EXPECT_EQ(p.relaunchIconResource, expectedIconPath() + ",0");
    EXPECT_EQ(p.relaunchCommand, "\"" + platform::executablePath().value() + "\"");
    EXPECT_EQ(p.relaunchDisplayName, "Corvane Library");
    EXPECT_TRUE(platform::isFile(expectedIconPath()));
}

TEST_F(TaskbarFiles, OnLinuxTheTaskHasNothingToDo) {
    if (platform::hasTaskbarIdentity()) GTEST_SKIP() << "Windows: the real task runs in corvane_taskbar_tests";
    const auto start = Clock::now();
    const TaskbarTries tries = applyCorvaneTaskbarIcon(dataDir_);
    EXPECT_LT(Clock::now() - start, 1s);
    EXPECT_EQ(tries.attempts, 0);
    TaskGroup tasks;
    startCorvaneTaskbarIcon(tasks, dataDir_);
    EXPECT_EQ(tasks.running(), 0u);
    // Neither wrote the icon file, as the first attempt would have.
    EXPECT_FALSE(platform::isFile(expectedIconPath()));
    EXPECT_FALSE(setCorvaneIconOnLauncherWindow(dataDir_));
    EXPECT_FALSE(setCorvaneTaskbarIdentity(nullptr, dataDir_));
}

}  // namespace
}  // namespace corvane
