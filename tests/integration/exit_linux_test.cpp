// The launcher ends on time whatever it is doing: once the page's heartbeats
// stop, the lifetime rule fires on the first tick more than 15 s later (at
// most 17 s), and the process must be gone within 2 s of that, even while a
// scan measures a huge folder, walks the drives, waits on slow web services,
// or an update package is still coming in.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "fakes/fake_server.h"
#include "fakes/fake_update_server.h"
#include "integration/launcher_harness.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/native_path.h"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The rule's latest moment (15 s and one 2 s tick) plus the exit's bound.
constexpr auto kLatestEnd = 17s + 2s;

// What remains of `span` since `from`.
std::chrono::milliseconds left(Clock::time_point from, Clock::duration span) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(span - (Clock::now() - from));
}

class ExitDuringLongWork : public ::testing::Test {
protected:
    void TearDown() override { platform::setEnv("HOME", savedHome_); }

    // A Steam library under a private home, one title per install folder.
    void steamTitle(const std::string& appID, const std::string& name, const std::string& linkTo = "") {
        const std::string steam = launcher_.dir().sub("home/.steam/steam/steamapps");
        writeText(platform::joinNative(steam, "appmanifest_" + appID + ".acf"),
                  "\"AppState\"\n{\n\t\"appid\"\t\t\"" + appID + "\"\n\t\"name\"\t\t\"" + name +
                      "\"\n\t\"installdir\"\t\t\"" + name + "\"\n}\n");
        const std::string folder = platform::joinNative(steam, "common", name);
        if (linkTo.empty()) {
            writeText(platform::joinNative(folder, "game.sh"), "#!/bin/sh\n");
        } else {
            platform::makeDirs(platform::joinNative(steam, "common"));
            std::filesystem::create_directory_symlink(linkTo, folder);
        }
    }

    void start(const std::string& appJson) {
        launcher_.putDataFile("config.json", R"({"consent":true,"scanner_revision":8})");
        platform::setEnv("HOME", platform::joinNative(launcher_.dir().path(), "home"));
        launcher_.start({.display = false, .appJson = appJson});
        platform::setEnv("HOME", savedHome_);
        ASSERT_TRUE(launcher_.waitForPage()) << launcher_.stderrText();
    }

    Json status() {
        auto res = launcher_.client().Get("/api/status", launcher_.auth());
        return res ? parseJSONDocument(res->body).value_or(Json()) : Json();
    }

    // Heartbeats every second, as the page does, until the work is under way;
    // the time the last one was sent. The launcher hears it later than that,
    // so its 15 s of silence never end before 15 s from this time.
    Clock::time_point beatUntil(const std::function<bool()>& underWay, std::chrono::seconds limit = 90s) {
        auto c = launcher_.client();
        const auto end = Clock::now() + limit;
        Clock::time_point last{};
        for (;;) {
            if (Clock::now() - last >= 1s) {
                last = Clock::now();
                auto beat = c.Post("/api/heartbeat", launcher_.auth(), "", "application/json");
                EXPECT_TRUE(beat && beat->status == 200);
            }
            // Looked at often: a phase may last only a second or two.
            if (underWay()) return last;
            if (Clock::now() > end) {
                ADD_FAILURE() << "the work never got under way: " << status().dump();
                return last;
            }
            std::this_thread::sleep_for(100ms);
        }
    }

    bool inPhase(std::string_view phase) {
        const Json s = status();
        return s.contains("scan") && s["scan"].is_object() &&
               s["scan"].value("phase", std::string()).find(phase) != std::string::npos;
    }

    // The page is gone since lastBeat; the work is still under way when the
    // rule fires, and the process ends within the bound all the same.
    void expectEndsOnTime(Clock::time_point lastBeat, std::string_view stillRunning) {
        std::this_thread::sleep_for(left(lastBeat, 14s));
        EXPECT_TRUE(inPhase(stillRunning)) << "the work ended before the page's silence did: " << status().dump();
        const auto code = launcher_.waitForExit(left(lastBeat, kLatestEnd + 3s));
        ASSERT_TRUE(code.has_value()) << "still running long after the last heartbeat";
        const auto silence = Clock::now() - lastBeat;
        EXPECT_EQ(*code, 0);
        EXPECT_GT(silence, 15s);
        EXPECT_LT(silence, kLatestEnd) << std::chrono::duration<double>(silence).count() << " s";
        RecordProperty("silence_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(silence).count()));
    }

    LauncherHarness launcher_;
    std::string savedHome_ = platform::getEnv("HOME");
};

// How many links to /usr the size phase needs to outlast the page's silence
// several times on this machine: one walk of /usr is timed here (the same
// stat of every entry the measurement makes), so a fast machine with a warm
// cache gets more titles, never a phase that ends too soon.
int titlesToOutlast(std::chrono::seconds span) {
    namespace fs = std::filesystem;
    auto walk = [] {
        std::error_code ec;
        for (fs::recursive_directory_iterator it("/usr", fs::directory_options::skip_permission_denied, ec), end;
             !ec && it != end; it.increment(ec))
            (void)it->symlink_status(ec);
    };
    // Timed with the cache as warm as the scan's walks find it: a first,
    // cold walk can take several times as long and give too few titles.
    walk();
    const auto start = Clock::now();
    walk();
    const double once = std::max(0.05, std::chrono::duration<double>(Clock::now() - start).count());
    return std::clamp(static_cast<int>(std::chrono::duration<double>(span).count() / once) + 1, 12, 400);
}

// Each install folder is a link to /usr, tens of thousands of files that take
// a while to measure: the size phase outlasts the page's silence many times.
TEST_F(ExitDuringLongWork, WhileMeasuringHugeFolders) {
    const int titles = titlesToOutlast(60s);
    for (int i = 0; i < titles; ++i) steamTitle(std::to_string(900 + i), "Huge Game " + std::to_string(i), "/usr");
    start(offlineAppJson());
    auto started = launcher_.client().Post("/api/scan", launcher_.auth(), "", "application/json");
    ASSERT_TRUE(started && started->status == 202);
    const auto lastBeat = beatUntil([&] { return inPhase("Calculating installation sizes"); });
    expectEndsOnTime(lastBeat, "Calculating installation sizes");
}

// The walk of every drive for older installs; the heartbeats stop as soon as
// it begins, so the rule fires during the walk or the work that follows it.
TEST_F(ExitDuringLongWork, WhileWalkingTheDrives) {
    for (int i = 0; i < 12; ++i) steamTitle(std::to_string(900 + i), "Huge Game " + std::to_string(i), "/usr");
    start(offlineAppJson());
    auto started = launcher_.client().Post("/api/scan", launcher_.auth(), "", "application/json");
    ASSERT_TRUE(started && started->status == 202);
    const auto lastBeat = beatUntil([&] { return inPhase("Finding legacy"); });
    expectEndsOnTime(lastBeat, "");
}

// Every request to the web services takes 5 s to answer, and each new title
// asks them tens of times.
TEST_F(ExitDuringLongWork, WhileEnrichingAgainstSlowServices) {
    FakeServer web;
    web.latency(5s);
    for (int i = 0; i < 4; ++i) steamTitle(std::to_string(700 + i), "Slow Game " + std::to_string(i));
    start(servicesAppJson(web.base()));
    auto started = launcher_.client().Post("/api/scan", launcher_.auth(), "", "application/json");
    ASSERT_TRUE(started && started->status == 202);
    const auto lastBeat = beatUntil([&] { return inPhase("metadata & artwork") && web.total() > 0; });
    expectEndsOnTime(lastBeat, "metadata & artwork");
}

// An automatic update whose package never ends: the download is abandoned,
// its file deleted, and the updater never started.
TEST_F(ExitDuringLongWork, WhileDownloadingAnUpdate) {
    FakeUpdateServer updates;
    updates.publish({.version = "1.6.0", .packagePath = "", .sha256 = std::string(64, 'a')});
    updates.packageMode(PackageMode::Trickling);
    Json app = parseJSONDocument(offlineAppJson()).value_or(Json::object());
    app["update_manifest_url"] = updates.manifestURL();
    app["auto_check_updates"] = true;
    app["auto_download_updates"] = true;
    app["auto_install_updates"] = true;
    const std::string temp = launcher_.dir().sub("temp");
    ScopedEnv tmpdir("TMPDIR", temp);
    // An updater beside the launcher that records being started.
    const std::string install = platform::joinNative(launcher_.dir().path(), "install");
    writeText(platform::joinNative(install, "placeholder"), "");
    std::filesystem::copy_file(platform::fsPath(programPath("corvane-fake-browser")),
                               platform::fsPath(platform::joinNative(install, "CorvaneLibraryUpdater")));
    start(app.dump());

    const std::string work = platform::joinNative(temp, "CorvaneLibraryUpdate");
    const std::string package = platform::joinNative(work, "update.zip");
    const auto lastBeat = beatUntil([&] { return updates.packageRequests() > 0; });
    std::this_thread::sleep_for(left(lastBeat, 14s));
    ASSERT_EQ(updates.packageRequests(), 1);
    const Json now = status();
    EXPECT_TRUE(now.contains("update") && now["update"].is_object() && now["update"].value("installing", false))
        << "the download ended by itself: " << now.dump();
    const auto code = launcher_.waitForExit(left(lastBeat, kLatestEnd + 3s));
    ASSERT_TRUE(code.has_value()) << "still running long after the last heartbeat";
    const auto silence = Clock::now() - lastBeat;
    EXPECT_GT(silence, 15s);
    EXPECT_LT(silence, kLatestEnd) << std::chrono::duration<double>(silence).count() << " s";
    RecordProperty("silence_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(silence).count()));

    EXPECT_FALSE(platform::isFile(package)) << "a package cut short is left behind";
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(platform::isFile(platform::joinNative(work, "CorvaneLibraryUpdater-runner.calls")))
        << "the updater was started";
}

}  // namespace
}  // namespace corvane::test
