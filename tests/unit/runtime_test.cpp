// Runtime states, the process matching rule, the launch monitor, closing and
// the watcher, against a scripted process list.
#include <gtest/gtest.h>

#include <mutex>

#include "api/api.h"
#include "runtime/detection.h"
#include "runtime/runtime.h"
#include "support/test_support.h"

namespace corvane {
namespace {

using platform::ProcessInfo;
using namespace std::chrono_literals;

// A process list that the test changes while the code under test looks at it.
class FakeProcesses {
public:
    // Swaps the whole list under the lock, so a monitor on another thread sees either the old list
    // or the new one and never a mix of the two.
    void set(std::vector<ProcessInfo> list) {
        std::lock_guard g(m_);
        list_ = std::move(list);
    }
    // Hands out a copy, so the caller can go through it without the lock while the test already
    // sets the next list. The call is counted under the same lock.
    std::vector<ProcessInfo> get() const {
        std::lock_guard g(m_);
        ++snapshots_;
        return list_;
    }
    int snapshots() const {
        std::lock_guard g(m_);
        return snapshots_;
    }

private:
    mutable std::mutex m_;
    std::vector<ProcessInfo> list_;
    // Counts the get() calls. Tests read it to show that a monitor kept looking, or that a watcher
    // pass took no process list. It is mutable because get() is const.
    mutable int snapshots_ = 0;
};

// The snapshot callback keeps a reference to procs, so procs must outlive the returned services
// and each monitor that uses them. Ending a process fails by default; the tests that expect it
// bring their own killTree.
RuntimeServices fakeServices(FakeProcesses& procs) {
    RuntimeServices s;
    s.snapshot = [&procs] { return procs.get(); };
    s.killTree = [](std::int64_t) -> Result<> { return fail("not expected"); };
    // Short enough for a test, yet far enough apart to tell the phases from each other: 400 ms at
    // one look every 10 ms leaves room for about 40 looks.
    s.timings = {.firstLookDelay = 5ms, .searchWindow = 400ms, .searchInterval = 10ms, .followInterval = 20ms};
    return s;
}

// The launch target and the executable are two programs of one folder, so tests can tell the stub
// that was started from the game it hands over to.
const Game kGame{.ID = "steam:10", .Name = "Foo", .InstallLocation = "D:\\Games\\Foo",
                 .LaunchTarget = "D:\\Games\\Foo\\FooLauncher.exe", .Executable = "D:\\Games\\Foo\\Foo.exe",
                 .Installed = true};

// Idle is the absence of an entry. Setting it removes what was there, and asking for an unknown id
// gives Idle with pid 0 instead of failing.
TEST(RuntimeMap, IdleIsNeverStored) {
    RuntimeTable state;
    state.set("a", RunState::Idle, 0, false);
    EXPECT_TRUE(state.snapshot().empty());
    state.set("a", RunState::Launching, 0, false);
    state.set("b", RunState::Running, 42, true);
    EXPECT_EQ(state.get("b").PID, 42);
    // A pid of 0 is left out of the JSON, while "b" with pid 42 carries it.
    EXPECT_EQ(toJson(state.get("a")).dump(), R"({"state":"launching","can_close":false})");
    EXPECT_EQ(toJson(state.get("b")).dump(), R"({"state":"running","pid":42,"can_close":true})");
    state.set("b", RunState::Idle, 0, false);
    state.set("a", RunState::Idle, 0, false);
    EXPECT_TRUE(state.snapshot().empty());
    const RuntimeState none = state.get("zzz");
    EXPECT_EQ(none.State, RunState::Idle);
    EXPECT_EQ(none.PID, 0);
    EXPECT_FALSE(none.CanClose);
}

// Quotes group text and are dropped, even in the middle of a word: WINEPREFIX="/home/u/My Prefix"
// is one argument without its quotes. An empty pair gives an empty argument, an unclosed quote
// runs to the end of the text, and backslashes stay as they are.
TEST(LaunchArgs, SplitAtRunsOfWhiteSpaceOutsideQuotes) {
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"", {}},
        {"   ", {}},
        {"  -windowed \t  -nosplash ", {"-windowed", "-nosplash"}},
        {R"(-path "C:\My Games")", {"-path", "C:\\My Games"}},
        {R"(run -b "My Bottle" -p "Some Game")", {"run", "-b", "My Bottle", "-p", "Some Game"}},
        {R"(WINEPREFIX="/home/u/My Prefix" wine "x.exe")", {"WINEPREFIX=/home/u/My Prefix", "wine", "x.exe"}},
        {R"("" -a)", {"", "-a"}},
        {R"(-x "unclosed rest)", {"-x", "unclosed rest"}},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(splitLaunchArgs(text), want) << text;
}

// What stands before the colon decides first: a single letter is a drive and a leading digit makes
// no scheme. After a longer scheme both "//" and plain text are accepted, but a single slash, as
// in "ab:/path", is not.
TEST(LaunchGame, AddressesAreSchemesNotDrivesOrPaths) {
    const std::pair<const char*, bool> cases[] = {
        {"steam://rungameid/440", true},
        {"heroic://launch?appName=Fortnite&runner=legendary", true},
        {"lutris:rungameid/3", true},
        {"itch://caves/12/launch", true},
        {"shell:AppsFolder\\Microsoft.624F8B84B80_8wekyb3d8bbwe!Game", true},
        {"C:\\Games\\x.exe", false},
        {"C:/Games/x.exe", false},
        {"/usr/games/x", false},
        {"env", false},
        {"x:", false},
        {"1abc:rest", false},
        {"ab:/path", false},
        {"", false},
    };
    for (const auto& [target, address] : cases)
        EXPECT_EQ(launchesByAddress(Game{.LaunchTarget = target}), address) << target;
}

TEST(LaunchGame, EmptyTargetsAndAddressesNeverStartAProgram) {
    std::vector<std::string> opened;
    int started = 0;
    RuntimeServices s;
    s.openExternal = [&](const std::string& a) -> Result<> {
        opened.push_back(a);
        return {};
    };
    // Used for the first two launches only. It is replaced before the third, so a count still at 0
    // at the end proves that neither the empty target nor the address started a program.
    s.startProgram = [&](const platform::ProcessSpec&) -> Result<std::int64_t> { return ++started; };

    auto empty = launchGame(Game{}, s);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message, "No launch target was detected for this game.");

    auto uri = launchGame(Game{.LaunchTarget = "com.epicgames.launcher://apps/x?action=launch"}, s);
    ASSERT_TRUE(uri);
    // Pid 0 means that the launch worked but left no process to follow. A monitor given 0 has to
    // find the game by the matching rule instead.
    EXPECT_EQ(*uri, 0);
    // Exactly one address was opened, which also shows that the refused empty launch before it
    // opened nothing.
    EXPECT_EQ(opened, std::vector<std::string>{"com.epicgames.launcher://apps/x?action=launch"});

    platform::ProcessSpec seen;
    // Keeps the request for the checks below and answers with a pid that must come back unchanged
    // from launchGame.
    s.startProgram = [&](const platform::ProcessSpec& c) -> Result<std::int64_t> {
        seen = c;
        return 77;
    };
    auto exe = launchGame(Game{.InstallLocation = "C:\\G", .LaunchTarget = "C:\\G\\g.exe", .LaunchArgs = " -a  -b "}, s);
    ASSERT_TRUE(exe);
    EXPECT_EQ(*exe, 77);
    EXPECT_EQ(seen.program, "C:\\G\\g.exe");
    EXPECT_EQ(seen.args, (std::vector<std::string>{"-a", "-b"}));
    EXPECT_EQ(seen.workDir, "C:\\G");
    EXPECT_EQ(started, 0);
}

// The executable's name decides first, then the folder. Folder paths are compared after cleaning:
// d:/games/FOO/bin/../server.exe comes down to the game's own folder and matches, while Foo2 fails
// because the folder name must end where the match ends.
TEST(ProcessMatching, TheRuleCaseByCase) {
    struct Case {
        const char* name;
        const char* path;
        Game game;
        bool want;
    } cases[] = {
        // The executable's name matches wherever it runs, in any letter case.
        {"FOO.EXE", "E:\\Elsewhere\\FOO.EXE", kGame, true},
        {"foo.exe", "", kGame, true},
        // Beside the game: helpers never match, unins000 and other programs do.
        {"gamelauncher.exe", "D:\\Games\\Foo\\gamelauncher.exe", kGame, false},
        {"CrashReporter.exe", "D:\\Games\\Foo\\CrashReporter.exe", kGame, false},
        {"eac_launcher.exe", "D:\\Games\\Foo\\eac_launcher.exe", kGame, false},
        {"UnityCrashHandler64.exe", "D:\\Games\\Foo\\UnityCrashHandler64.exe", kGame, false},
        {"Beacon.exe", "D:\\Games\\Foo\\bin\\Beacon.exe", kGame, false},
        {"unins000.exe", "D:\\Games\\Foo\\unins000.exe", kGame, true},
        {"server.exe", "d:/games/FOO/bin/../server.exe", kGame, true},
        // Not in the folder: a sibling whose name only begins alike, or no path at all.
        {"other.exe", "D:\\Games\\Foo2\\other.exe", kGame, false},
        {"other.exe", "", kGame, false},
        // Install folders written with forward slashes, a closing separator, other case.
        {"other.exe", "D:\\Games\\Foo\\other.exe", Game{.InstallLocation = "d:/games/foo/"}, true},
        {"other.exe", "D:\\Games\\Foo\\other.exe", Game{.InstallLocation = "D:\\\\Games\\Foo\\\\"}, true},
        // A drive root is never a game folder, and no folder is none.
        {"other.exe", "C:\\other.exe", Game{.InstallLocation = "C:\\"}, false},
        {"other.exe", "C:\\x\\other.exe", Game{}, false},
        // Linux paths follow the same rule.
        {"foo-bin", "/home/u/Games/Foo/foo-bin", Game{.InstallLocation = "/home/u/Games/Foo"}, true},
        {"foo-bin", "/foo-bin", Game{.InstallLocation = "/"}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(processMatchesGame(100, c.name, c.path, c.game), c.want) << c.name << " " << c.path;
    // Pids of 0 and below are refused before anything else counts: both name and path would match
    // here.
    EXPECT_FALSE(processMatchesGame(0, "foo.exe", "D:\\Games\\Foo\\foo.exe", kGame));
    EXPECT_FALSE(processMatchesGame(-4, "foo.exe", "D:\\Games\\Foo\\foo.exe", kGame));
}

// The index must give the same first process as testing every process in turn.
TEST(ProcessMatching, TheIndexAgreesWithTestingEveryProcess) {
    std::vector<ProcessInfo> procs;
    const char* folders[] = {"C:\\Games\\A", "C:\\Games\\A\\bin", "C:\\Games\\AB", "D:\\B", "", "C:\\"};
    const char* names[] = {"a.exe", "launcher.exe", "b.exe", "setup.exe", "A.EXE", "c.exe"};
    // Starting at -1 gives the first two of the 36 processes the pids -1 and 0, so the index has
    // to skip them just as the rule does.
    std::int64_t pid = -1;
    for (const char* f : folders)
        for (const char* n : names) {
            std::string path = *f ? std::string(f) + "\\" + n : "";
            procs.push_back({pid++, n, path});
        }
    std::vector<Game> games;
    // Gives 6 x 4 = 24 games. No process is called z.exe, so there the folder alone decides, and
    // with neither folder nor executable nothing may match.
    for (const char* f : folders)
        for (const char* exe : {"", "a.exe", "c.exe", "z.exe"}) games.push_back(Game{.InstallLocation = f, .Executable = exe});

    const ProcessIndex index(procs);
    for (const Game& g : games) {
        // Stays empty when no process matches, so the comparison below also covers games that the
        // index must not find.
        std::optional<std::size_t> linear;
        for (std::size_t i = 0; i < procs.size() && !linear; ++i)
            if (processMatchesGame(procs[i].PID, procs[i].Name, procs[i].Path, g)) linear = i;
        EXPECT_EQ(index.firstMatch(gameMatchKey(g)), linear) << g.InstallLocation << " | " << g.Executable;
    }
}

// The order of preference is the started pid while it is listed, then a new process with the
// executable's name, then a new one in the folder, then 0. Processes in the pre-launch set are
// skipped in the last two searches.
TEST(ProcessMatching, RelatedProcessAfterALaunch) {
    const std::vector<ProcessInfo> snap = {
        {10, "foo.exe", "D:\\Games\\Foo\\Foo.exe"},        // already running before the launch
        {11, "worker.exe", "D:\\Games\\Foo\\worker.exe"},  // matches by folder only
        {12, "foo.exe", "D:\\Games\\Foo\\Foo.exe"},        // the new game process
        {13, "unrelated.exe", "C:\\Other\\unrelated.exe"},
    };
    // Process 13 matches neither the game's name nor its folder; it is taken only because it is
    // the pid that was started.
    EXPECT_EQ(findRelatedProcess(snap, 13, {}, kGame), 13);  // the started process, trusted while it lives
    // Pid 99 is no longer listed and 10 ran before the launch. 12 wins over 11 although 11 comes
    // first in the list.
    EXPECT_EQ(findRelatedProcess(snap, 99, {10}, kGame), 12);  // the executable's name before the folder rule
    EXPECT_EQ(findRelatedProcess(snap, 0, {10, 12}, kGame), 11);
    EXPECT_EQ(findRelatedProcess(snap, 0, {10, 11, 12}, kGame), 0);
    Game noExe = kGame;
    noExe.Executable.clear();
    // Without an executable name only the folder rule is left, so the first process in list order
    // wins.
    EXPECT_EQ(findRelatedProcess(snap, 0, {}, noExe), 10);
}

// Runs real monitors against the scripted list. They work beside the test, so a state that is
// still to come has to be waited for, not read once.
class Monitor : public ::testing::Test {
protected:
    // Returns the reading that ended the wait, so the pid checked by the caller belongs to that
    // same state. On a timeout it returns the last reading without failing, and the caller's own
    // check has to notice.
    RuntimeState waitForState(RunState want, std::chrono::milliseconds timeout = 3s) {
        RuntimeState r;
        test::waitUntil([&] { return (r = state_.get(kGame.ID)).State == want; }, timeout);
        return r;
    }
    RuntimeTable state_;
    FakeProcesses procs_;
    // Built from procs_, which therefore has to be declared before it.
    RuntimeServices services_ = fakeServices(procs_);
    // Last, so its monitors are stopped before what they use goes.
    TaskGroup tasks_;
};

TEST_F(Monitor, FollowsAStubThatHandsOverToTheGame) {
    procs_.set({{500, "foolauncher.exe", "D:\\Games\\Foo\\FooLauncher.exe"}});
    startRuntimeMonitor(tasks_, state_, 500, {}, kGame, services_);
    // Marked before the call returns; the monitor may already have moved it on.
    EXPECT_NE(state_.get(kGame.ID).State, RunState::Idle);
    EXPECT_EQ(waitForState(RunState::Running).PID, 500);

    // One call replaces the stub by the game, so no look can find the list empty in between.
    procs_.set({{501, "Foo.exe", "D:\\Games\\Foo\\Foo.exe"}});  // the stub has gone, the game runs
    // Waits for the pid and not for the state: Running already holds for the stub, and a wait for
    // it could return at once with 500.
    EXPECT_TRUE(test::waitUntil([&] { return state_.get(kGame.ID).PID == 501; }, 3s));
    procs_.set({});
    EXPECT_EQ(waitForState(RunState::Idle).PID, 0);
}

TEST_F(Monitor, AProgramThatExitsAtOnceGoesBackToIdleAfterTheSearch) {
    procs_.set({{7, "foo.exe", "D:\\Games\\Foo\\Foo.exe"}});  // running before, so in the pre-launch set
    // Taken before the start, so the measured time cannot come out shorter than the search window.
    const auto start = std::chrono::steady_clock::now();
    startRuntimeMonitor(tasks_, state_, 800, {7}, kGame, services_);
    // Nothing in the list can make it Running: 800 is not there and 7 belongs to the pre-launch
    // set. Idle is not due before the window of 400 ms ends.
    EXPECT_EQ(state_.get(kGame.ID).State, RunState::Launching);
    waitForState(RunState::Idle);
    EXPECT_GE(std::chrono::steady_clock::now() - start, services_.timings.searchWindow);
    EXPECT_GT(procs_.snapshots(), 5);
}

TEST_F(Monitor, AnAddressLaunchBecomesRunningWhenTheGameAppears) {
    procs_.set({});
    startRuntimeMonitor(tasks_, state_, 0, {}, kGame, services_);
    // Spans several search steps, which shows that looks without a result leave the state at
    // Launching.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(state_.get(kGame.ID).State, RunState::Launching);
    // helper.exe is listed first and lies in the same folder, yet the process with the
    // executable's name must be taken.
    procs_.set({{900, "helper.exe", "D:\\Games\\Foo\\helper.exe"}, {901, "Foo.exe", "D:\\Games\\Foo\\Foo.exe"}});
    EXPECT_EQ(waitForState(RunState::Running).PID, 901);
    procs_.set({});
    waitForState(RunState::Idle);
}

TEST_F(Monitor, AStopEndsTheMonitorAtOnceAndLeavesTheStateToTheExit) {
    // Has to be set before the monitor starts. With ten minutes to search, only the stop can end
    // it within the test.
    services_.timings.searchWindow = 10min;
    procs_.set({});
    startRuntimeMonitor(tasks_, state_, 0, {}, kGame, services_);
    EXPECT_EQ(tasks_.running(), 1u);
    tasks_.stopAll();  // would wait out the search window if the monitor ignored the stop
    // A stopped monitor returns without writing Idle, unlike one whose search has run out.
    EXPECT_EQ(state_.get(kGame.ID).State, RunState::Launching);
    // A group that has stopped starts nothing more.
    EXPECT_FALSE(tasks_.start([](std::stop_token) {}));
}

TEST(Close, OnlyARunningGameWithAPidIsEnded) {
    RuntimeTable state;
    std::vector<std::int64_t> killed;
    bool killWorks = true;
    RuntimeServices s;
    s.killTree = [&](std::int64_t pid) -> Result<> {
        // Recorded before the outcome is decided, so a refused attempt counts too. That is why 321
        // appears twice at the end.
        killed.push_back(pid);
        if (!killWorks) return fail("access denied");
        return {};
    };

    auto none = closeRunningGame(state, kGame, s);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message, "game process is no longer running");
    state.set(kGame.ID, RunState::Launching, 0, false);
    // A launching game has no pid yet, so closing it fails without calling killTree.
    EXPECT_FALSE(closeRunningGame(state, kGame, s));
    EXPECT_TRUE(killed.empty());

    state.set(kGame.ID, RunState::Running, 321, true);
    killWorks = false;
    EXPECT_FALSE(closeRunningGame(state, kGame, s));
    EXPECT_EQ(state.get(kGame.ID).PID, 321);  // unchanged until the watcher or monitor corrects it
    killWorks = true;
    EXPECT_TRUE(closeRunningGame(state, kGame, s));
    EXPECT_EQ(killed, (std::vector<std::int64_t>{321, 321}));
    EXPECT_EQ(state.get(kGame.ID).State, RunState::Idle);
}

// Calls the watcher's single pass directly, so each result can be read at once without waiting.
TEST(Watcher, MarksGamesStartedAndEndedOutsideTheLauncher) {
    RuntimeTable state;
    Game launching = kGame;
    launching.ID = "steam:20";
    launching.InstallLocation = "D:\\Games\\Bar";
    launching.Executable = "bar.exe";
    // Its program runs below and would match by name; it stays Idle because the game is not
    // installed.
    Game notInstalled{.ID = "steam:30", .Executable = "baz.exe", .Installed = false};
    const std::vector<ListedGame> games = *listOf({kGame, launching, notInstalled});
    FakeProcesses procs;
    RuntimeServices s = fakeServices(procs);
    state.set(launching.ID, RunState::Launching, 0, false);

    procs.set({{5, "svchost.exe", "C:\\Windows\\svchost.exe"}, {6, "Foo.exe", "D:\\Games\\Foo\\Foo.exe"},
               {8, "baz.exe", "C:\\baz.exe"}});
    syncDetectedRuntime(state, games, s);
    EXPECT_EQ(toJson(state.get(kGame.ID)).dump(), R"({"state":"running","pid":6,"can_close":true})");
    EXPECT_EQ(state.get(launching.ID).State, RunState::Launching);  // left to its monitor
    EXPECT_EQ(state.get(notInstalled.ID).State, RunState::Idle);

    // One pass does both: Foo has no process left and goes to Idle, and the launching game now has
    // a match and takes pid 9.
    procs.set({{9, "bar.exe", "D:\\Games\\Bar\\bar.exe"}});
    syncDetectedRuntime(state, games, s);
    EXPECT_EQ(state.get(kGame.ID).State, RunState::Idle);
    EXPECT_EQ(state.get(launching.ID).PID, 9);

    // An empty library needs no process list at all.
    const int before = procs.snapshots();
    syncDetectedRuntime(state, {}, s);
    EXPECT_EQ(procs.snapshots(), before);
}

// The community addresses must match letter for letter, including the closing slash. The website
// counts as a beginning without its closing slash, and the host name has to end there: a path or a
// fragment may follow, but not more of a host name or an @.
TEST(OpenURL, OnlyTheCommunityPagesAndTheWebsiteArePassed) {
    AppConfig app;
    app.DiscordURL = "http://chat.example/invite";
    app.WebsiteURL = "https://corvane.example/";
    const std::pair<const char*, bool> cases[] = {
        {"http://chat.example/invite", true},
        {"http://chat.example/invite/", false},
        {"http://discord.corvanedevelopment.com/", true},
        {"https://discord.corvanedevelopment.com/", true},
        {"http://discord.corvanedevelopment.com", false},
        {"HTTP://discord.corvanedevelopment.com/", false},
        {"https://corvane.example/", true},
        {"https://corvane.example", true},
        {"https://corvane.example/store?x=1", true},
        {"https://corvane.example#news", true},
        {"https://CORVANE.example/", false},
        {"https://corvane.exampleevil.example/", false},
        {"https://corvane.example.evil.example/", false},
        {"https://corvane.example@evil.example/", false},
        {"https://user:pw@corvane.example/", false},
        {"", false},
    };
    for (const auto& [url, want] : cases) EXPECT_EQ(api::externalAddressAllowed(url, app), want) << url;
    // A website setting with nothing but slashes, or none at all, must allow nothing. Taken as an
    // empty beginning, it would fit every address.
    app.WebsiteURL = "///";
    EXPECT_FALSE(api::externalAddressAllowed("https://anything.example/", app));
    app.WebsiteURL = "";
    EXPECT_FALSE(api::externalAddressAllowed("https://corvane.example/", app));
}

}  // namespace
}  // namespace corvane
