// Launching, following and closing real games through the launcher's API.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

#include "integration/launcher_harness.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "platform/processes.h"
#include "support/text.h"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

#ifdef _WIN32
// Launches, follows and closes copies of a small test program through the launcher's HTTP API. The
// programs log their pid and arguments in the game folder, and the tests hold what /api/runtime
// reports against that log and the system's process list. SetUp only puts the programs in place; a
// test calls startWith() first, which writes the library and starts the launcher, before it uses
// post() or runtime(). TearDown ends whatever the log names, since games outlive the launcher.
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

std::string exe(const std::string& name) { return kWindows ? name + ".exe" : name; }

class RuntimeOverHTTP : public ::testing::Test {
protected:
    void SetUp() override {
        // Processes match games by executable name wherever they run, so the
        // programs of tests that run side by side must not share names.
        const std::string& dir = launcher_.dir().path();
        // Needs a path of at least 8 characters. A folder ending in 1a2b3c4d gives "Space Game
        // 1a2b3c4d", with .exe added on Windows.
        const std::string tag = dir.substr(dir.size() - 8);  // random hex digits of the test's folder
        // The blank in the folder name takes paths with blanks through launching, matching and
        // opening.
        folder_ = launcher_.dir().sub("Games/Space Game");
        platform::makeDirs(folder_);
        game_ = platform::joinNative(folder_, exe("Space Game " + tag));
        stub_ = platform::joinNative(folder_, exe("Space Stub " + tag));
        handedName_ = exe("handed-game-" + tag);
        handed_ = platform::joinNative(folder_, handedName_);
        // One program under three names: what each copy does depends on its arguments. A copy that
        // fails throws and ends the test here.
        for (const auto& to : {game_, stub_, handed_})
            std::filesystem::copy_file(platform::fsPath(programPath("corvane-test-game")), platform::fsPath(to));
    }
    void TearDown() override {
        // Taken from the log because it also names programs the launcher did not start itself,
        // such as the one behind the stub. The log can still be read, as the fixture's members are
        // destroyed after this.
        for (std::int64_t pid : logPids()) platform::killProcessTree(pid);
    }

    // The library: the game itself, the game behind a stub, an owned title
    // that the store can install, and one that nothing can install.
    void startWith(const std::string& gameArgs = "run 90") {
        Json games = Json::array();
        // Launch target and executable are the same file here, so the process that is started is
        // also the one to follow.
        games.push_back({{"id", "drive:space"}, {"name", "Space Game"}, {"kind", "game"},
                         {"install_location", folder_}, {"launch_target", game_}, {"launch_args", gameArgs},
                         {"executable", game_}, {"installed", true}});
        // Here the two differ: the stub is started, but the entry counts as running by the handed
        // program. Off Windows the arguments become handoff, ./handed-game-1a2b3c4d, run and 90.
        games.push_back({{"id", "drive:stub"}, {"name", "Stub Game"}, {"kind", "game"},
                         {"install_location", folder_}, {"launch_target", stub_},
                         // Launch arguments are split at blanks: the stub names the game without any.
                         {"launch_args", std::string(kWindows ? "handoff .\\" : "handoff ./") + handedName_ + " run 90"},
                         {"executable", handed_},
                         {"installed", true}});
        // Not installed, but its target is a store address, so a launch turns into an install
        // request.
        games.push_back({{"id", "steam:620"}, {"name", "Portal 2"}, {"kind", "game"}, {"store_app_id", "620"},
                         {"source", "Steam"}, {"launch_target", "steam://install/620"}, {"owned", true},
                         {"installed", false}});
        // Not installed either, and its target is a plain path without a store id, so nothing is
        // left to try. The folder Old is never created.
        games.push_back({{"id", "drive:gone"}, {"name", "Gone Game"}, {"kind", "game"},
                         {"launch_target", launcher_.dir().sub("Old/gone.exe")}, {"owned", true},
                         {"installed", false}});
        // Written before the start, so that the launcher comes up with these games already in its
        // library.
        launcher_.putDataFile("library.json", games.dump());
        launcher_.start();
        ASSERT_TRUE(launcher_.waitForPage()) << launcher_.stderrText();
    }

    std::pair<int, Json> post(const std::string& path, const Json& body) {
        auto res = launcher_.client().Post(path, launcher_.auth(), body.dump(), "application/json");
        // Status 0 stands for no answer at all. An answer that is not JSON keeps its status and
        // comes with a null document.
        if (!res) return {0, Json()};
        return {res->status, parseJSONDocument(res->body).value_or(Json())};
    }
    Json runtime() {
        auto res = launcher_.client().Get("/api/runtime", launcher_.auth());
        // A failed request gives a null document, whose text is "null", so it cannot pass for the
        // "{}" of a launcher with nothing running.
        return res && res->status == 200 ? parseJSONDocument(res->body).value_or(Json()) : Json();
    }
    bool waitForRuntime(const std::function<bool(const Json&)>& test, std::chrono::milliseconds timeout = 15s) {
        // Each poll asks the launcher anew, so the test function may see a different state every
        // time, or a null document when a request fails.
        return waitUntil([&] { return test(runtime()); }, timeout);
    }
    std::vector<Json> logLines() const {
        std::vector<Json> lines;
        std::string log = readText(platform::joinNative(folder_, "test-game.log"));
        // Takes only lines that already end in a newline. A record still being written is left for
        // the next call, and a line that does not parse is skipped.
        for (std::size_t at = 0, nl; (nl = log.find('\n', at)) != std::string::npos; at = nl + 1)
            if (auto line = parseJSONDocument(log.substr(at, nl - at))) lines.push_back(*line);
        return lines;
    }
    std::vector<std::int64_t> logPids() const {
        std::vector<std::int64_t> pids;
        // The order is that of the log, so index 0 is the program that wrote first; the stub test
        // relies on this.
        for (const auto& l : logLines()) pids.push_back(l["pid"].get<std::int64_t>());
        return pids;
    }
    // The desktop opener runs on its own: its record appears a little later.
    bool waitForOpenerCall(const std::vector<std::string>& call, std::chrono::milliseconds timeout = 10s) {
        return waitUntil([&] {
            for (const auto& c : launcher_.openerCalls())
                if (c == call) return true;
            return false;
        }, timeout);
    }
    static bool listed(std::int64_t pid) {
        // Asks the system and not the launcher, so it can confirm or contradict what /api/runtime
        // says.
        for (const auto& p : platform::processSnapshot())
            if (p.PID == pid) return true;
        return false;
    }

    LauncherHarness launcher_;
    std::string folder_, game_, stub_, handed_, handedName_;
};

TEST_F(RuntimeOverHTTP, LaunchRunCloseAndIdle) {
    startWith();
    auto [status, reply] = post("/api/launch", {{"id", "drive:space"}});
    EXPECT_EQ(status, 200);
    // The answer comes before the game has been seen running: it has no pid yet and cannot be
    // closed. Comparing the text also fixes the order of the members.
    EXPECT_EQ(reply.dump(), R"({"ok":true,"state":{"state":"launching","can_close":false}})");
    // The program's own record supplies the pid that the launcher must then report.
    ASSERT_TRUE(waitUntil([&] { return logPids().size() == 1; }, 15s));
    const std::int64_t pid = logPids()[0];
    // While the state is still "launching" there is no pid, so value() gives 0 and the wait goes
    // on.
    ASSERT_TRUE(waitForRuntime([&](const Json& r) { return r.contains("drive:space") && r["drive:space"].value("pid", 0) == pid; }));
    EXPECT_EQ(runtime()["drive:space"].dump(), R"({"state":"running","pid":)" + std::to_string(pid) + R"(,"can_close":true})");

    // A second launch starts nothing and reports the running game.
    auto [again, againReply] = post("/api/launch", {{"id", "drive:space"}});
    EXPECT_EQ(again, 200);
    EXPECT_EQ(againReply["state"]["pid"], pid);
    EXPECT_EQ(logPids().size(), 1u);

    const Json config = parseJSONDocument(readText(platform::joinNative(launcher_.dataDir(), "config.json"))).value_or(Json());
    // A missing entry reads as 0 and fails, so this shows that the launch itself stored a time in
    // seconds.
    EXPECT_GT(config["last_played"].value("drive:space", 0), 1700000000);

    auto [closed, closeReply] = post("/api/close", {{"id", "drive:space"}});
    EXPECT_EQ(closed, 200);
    EXPECT_EQ(closeReply.dump(), R"({"ok":true})");
    // The reply to the close may arrive before the process has left the system's list.
    EXPECT_TRUE(waitUntil([&] { return !listed(pid); }, 10s));
    // No waiting here: once the process is gone, the state must already be empty.
    EXPECT_EQ(runtime().dump(), "{}");
    auto [closeAgain, closeAgainReply] = post("/api/close", {{"id", "drive:space"}});
    // A known game that is not running gives 500, an unknown id 404.
    EXPECT_EQ(closeAgain, 500);
    EXPECT_EQ(closeAgainReply["error"], "Unable to close the running game.");
    EXPECT_EQ(post("/api/close", {{"id", "nope"}}).first, 404);
}

TEST_F(RuntimeOverHTTP, OverlappingLaunchesStartTheGameOnce) {
    startWith();
    std::vector<std::future<int>> replies;
    // launch::async gives each request its own thread. With the default policy they could be put
    // off until get() and then run one after the other, without overlapping.
    for (int i = 0; i < 8; ++i)
        replies.push_back(std::async(std::launch::async, [&] { return post("/api/launch", {{"id", "drive:space"}}).first; }));
    for (auto& r : replies) EXPECT_EQ(r.get(), 200);
    ASSERT_TRUE(waitForRuntime([](const Json& r) { return r.contains("drive:space") && r["drive:space"]["state"] == "running"; }));
    // Time for a wrongly started second program to write its record; counting at once could miss
    // it.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(logPids().size(), 1u);
}

TEST_F(RuntimeOverHTTP, AStubHandsTheRunningStateToTheRealGame) {
    startWith();
    EXPECT_EQ(post("/api/launch", {{"id", "drive:stub"}}).first, 200);
    // Two records: the stub's own and that of the game it starts.
    ASSERT_TRUE(waitUntil([&] { return logPids().size() == 2; }, 15s));
    // The stub has to run before it can start the game, so the second record is the game's.
    const std::int64_t gamePid = logPids()[1];
    // The stub keeps "handoff" and the program name for itself and passes on the rest.
    EXPECT_EQ(logLines()[1]["args"], Json::array({"run", "90"}));
    // It is not enough that the entry is running: its pid must have moved from the stub to the
    // game.
    ASSERT_TRUE(waitForRuntime([&](const Json& r) { return r.contains("drive:stub") && r["drive:stub"].value("pid", 0) == gamePid; }))
        << runtime().dump();
    // Ended behind the launcher's back, so the entry can only disappear because the launcher
    // notices. The entry sharing the folder must not appear in its place.
    ASSERT_TRUE(platform::killProcessTree(gamePid));
    EXPECT_TRUE(waitForRuntime([](const Json& r) { return !r.contains("drive:stub") && !r.contains("drive:space"); }))
        << runtime().dump();
}

TEST_F(RuntimeOverHTTP, TheWatcherSeesGamesStartedAndEndedOutsideTheLauncher) {
    startWith();
    // Started directly, without a request to the launcher, but from the very file the entry names
    // as its executable.
    auto outside = platform::startProcess({.program = game_, .args = {"run", "90"}, .workDir = folder_});
    ASSERT_TRUE(outside) << outside.error().message;
    // One watcher pass every 3 s: found within a pass or two.
    ASSERT_TRUE(waitForRuntime([&](const Json& r) { return r.contains("drive:space") && r["drive:space"].value("pid", 0) == *outside; }, 10s))
        << runtime().dump();
    ASSERT_TRUE(platform::killProcessTree(*outside));
    EXPECT_TRUE(waitForRuntime([](const Json& r) { return r.dump() == "{}"; }, 10s)) << runtime().dump();
}

TEST_F(RuntimeOverHTTP, NotInstalledTitlesAndFailedStarts) {
    startWith();
    auto [installing, installReply] = post("/api/launch", {{"id", "steam:620"}});
    // Handing the title to the store counts as success, yet it is reported as installing and
    // leaves no running state.
    EXPECT_EQ(installing, 200);
    EXPECT_EQ(installReply.dump(), R"({"installing":true,"ok":true})");
    if (!kWindows) {
        EXPECT_TRUE(waitForOpenerCall({"steam://install/620"}));
    }

    auto [conflict, conflictReply] = post("/api/launch", {{"id", "drive:gone"}});
    EXPECT_EQ(conflict, 409);
    EXPECT_EQ(conflictReply["error"], "This owned title is not installed and no launcher install action is available.");
    EXPECT_EQ(post("/api/launch", {{"id", "nope"}}).first, 404);
    // The body is a JSON string and so parses well; it is refused for not being an object.
    EXPECT_EQ(post("/api/launch", Json("not an object")).first, 400);
    EXPECT_EQ(runtime().dump(), "{}");

    // The program vanished after the scan: the system's error reaches the page.
    std::filesystem::remove(platform::fsPath(game_));
    // The entry still says installed, so the launcher really tries to start the missing file.
    auto [failed, failedReply] = post("/api/launch", {{"id", "drive:space"}});
    EXPECT_EQ(failed, 500);
    // The wording comes from the system and differs between platforms, so only its presence is
    // checked.
    EXPECT_FALSE(failedReply.value("error", "").empty());
    // A failed start must also take back the "launching" state, or the game would seem to be
    // starting for good.
    EXPECT_EQ(runtime().dump(), "{}");
}

TEST_F(RuntimeOverHTTP, FoldersAndOutsideAddresses) {
    startWith();
    EXPECT_EQ(post("/api/open-folder", {{"id", "drive:space"}}).first, 200);
    auto [gone, goneReply] = post("/api/open-folder", {{"id", "drive:gone"}});
    EXPECT_EQ(gone, 500);
    EXPECT_EQ(goneReply["error"], "The installation folder no longer exists.");

    auto [allowed, allowedReply] = post("/api/open-url", {{"url", "http://discord.corvanedevelopment.com/"}});
    EXPECT_EQ(allowed, 200);
    // This host merely begins with the allowed one. Comparing only the start of the address would
    // let it through, so the host has to match as a whole.
    auto [refused, refusedReply] = post("/api/open-url", {{"url", "http://discord.corvanedevelopment.com.evil.example/"}});
    EXPECT_EQ(refused, 403);
    EXPECT_EQ(refusedReply["error"], "That external URL is not allowed.");
    if (!kWindows) {
        EXPECT_TRUE(waitForOpenerCall({folder_}));
        EXPECT_TRUE(waitForOpenerCall({"http://discord.corvanedevelopment.com/"}));
        // Expected to run into its timeout, hence the short one. The allowed address was seen just
        // before, so the opener's records do arrive.
        EXPECT_FALSE(waitForOpenerCall({"http://discord.corvanedevelopment.com.evil.example/"}, 300ms));
    }
}

// A game started outside the launcher is measured; still running when the
// launcher ends and starts again, its session is continued, not counted twice.
TEST_F(RuntimeOverHTTP, PlayTimeOfAGameRunningAcrossARestart) {
    startWith();
    auto started = platform::startProcess({.program = game_, .args = {"run", "120"}, .workDir = folder_});
    ASSERT_TRUE(started);
    const std::int64_t pid = *started;
    ASSERT_TRUE(waitForRuntime([&](const Json& r) { return r.contains("drive:space"); }));
    // One heartbeat and no more: the launcher ends by itself with the game still running.
    ASSERT_TRUE(launcher_.client().Post("/api/heartbeat", launcher_.auth(), "", "application/json"));
    // No value would mean that the launcher was still running after 40 seconds.
    ASSERT_TRUE(launcher_.waitForExit(40s).has_value());
    // The rest of the test depends on the game having outlived the launcher.
    ASSERT_TRUE(listed(pid));
    const std::string journal = readText(platform::joinNative(launcher_.dataDir(), "play_sessions.jsonl"));
    // Without a newline find() gives npos, and substr() then takes the whole text.
    const auto first = parseJSONDocument(journal.substr(0, journal.find('\n')));
    ASSERT_TRUE(first) << journal;
    EXPECT_EQ((*first)["open"], true);
    EXPECT_EQ((*first)["pid"], pid);
    const std::int64_t before = (*first)["seconds"].get<std::int64_t>();
    EXPECT_GE(before, 10);

    // Library and journal are handed over as the first run left them, so the second run begins
    // with the session still marked open.
    launcher_.putDataFile("library.json", readText(platform::joinNative(launcher_.dataDir(), "library.json")));
    launcher_.putDataFile("play_sessions.jsonl", journal);
    launcher_.start();
    ASSERT_TRUE(launcher_.waitForPage()) << launcher_.stderrText();
    ASSERT_TRUE(waitForRuntime([&](const Json& r) { return r.contains("drive:space"); }));
    // Long enough for two watcher passes of 3 s, so the continued session grows beyond its earlier
    // length.
    std::this_thread::sleep_for(7s);
    platform::killProcessTree(pid);
    Json history;
    ASSERT_TRUE(waitUntil([&] {
        // Kept outside the lambda, so the checks below and the failure message use the answer of
        // the last poll.
        history = post("/api/play-history", {{"id", "drive:space"}}).second;
        // The journal's line is written first, the entry's total just after.
        return history.contains("sessions") && history["sessions"].size() == 1 &&
               history["sessions"][0]["seconds"].get<std::int64_t>() > before &&
               history["play_time"] == history["sessions"][0]["seconds"];
    }, 15s)) << history.dump();
    const Json session = history["sessions"][0];
    const std::int64_t seconds = session["seconds"].get<std::int64_t>();
    EXPECT_EQ(session["start"], (*first)["start"]) << "one session, seen twice";
    // If the first run measured 30 seconds, 42 is the limit: the 7 seconds of waiting plus some
    // room for finding the game and noticing its end. The pause between the runs would come on top
    // of that.
    EXPECT_LE(seconds, before + 12) << "the time between the two runs is not counted";
    EXPECT_EQ(history["play_time"], seconds);
}

}  // namespace
}  // namespace corvane::test
