// How the Linux build shows its page when no app window can be opened.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "host/http_date.h"
#include "integration/launcher_harness.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/native_path.h"

namespace corvane::test {
namespace {

// Every outside service of these launchers is a port where nothing listens:
// the scan's last line says so.
constexpr std::string_view kOffline = " Pictures could not be fetched: the picture services could not be reached.";

TEST(LauncherOnLinux, WithoutADisplayWritesOnlyThePageAddressToStandardError) {
    LauncherHarness launcher;
    launcher.start({.display = false});
    ASSERT_TRUE(launcher.waitForPage()) << launcher.stderrText();
    EXPECT_EQ(launcher.stderrText(), launcher.pageAddress + "\n");
    EXPECT_TRUE(launcher.browserCalls().empty());
    EXPECT_TRUE(launcher.openerCalls().empty());
}

// Chromium refuses to start for root without its sandbox and ends at once.
TEST(LauncherOnLinux, ABrowserThatEndsAtOnceLeavesThePageToTheOpenerOrTheTerminal) {
    LauncherHarness launcher;
    launcher.start({.browserExitCode = 1});
    ASSERT_TRUE(launcher.waitForPage()) << launcher.stderrText();
    EXPECT_EQ(launcher.browserCalls().size(), 1u);
    // The browser's record comes first; what the launcher does next follows it.
    waitUntil([&] { return !launcher.stderrText().empty() || !launcher.openerCalls().empty(); }, std::chrono::seconds(10));
    if (::geteuid() == 0) {
        // The opener would start the same browser for the same user.
        EXPECT_TRUE(launcher.openerCalls().empty());
        const std::string err = launcher.stderrText();
        EXPECT_NE(err.find("running as root"), std::string::npos) << err;
        EXPECT_TRUE(err.ends_with("\n" + launcher.pageAddress + "\n")) << err;
    } else {
        EXPECT_EQ(launcher.openerCalls(), (std::vector<std::vector<std::string>>{{launcher.pageAddress}}));
        EXPECT_EQ(launcher.stderrText(), "");
    }
}

TEST(LauncherOnLinux, TheDataFolderAndItsFilesAreForTheirUserOnlyAndLeftoversGo) {
    namespace fs = std::filesystem;
    LauncherHarness launcher;
    // What saves cut off by a killed launcher leave: a process id that no
    // system hands out.
    launcher.putDataFile("config.json.tmp-4294967290-4", "{\"consent\":");
    launcher.putDataFile("library.json.tmp-4294967290-0", "[");
    launcher.start({.display = false});
    ASSERT_TRUE(launcher.waitForPage()) << launcher.stderrText();
    auto saved = launcher.client().Post("/api/consent", launcher.auth(), R"({"allow":true})", "application/json");
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->status, 200);
    auto perms = [](const std::string& path) { return fs::status(platform::fsPath(path)).permissions() & fs::perms::mask; };
    EXPECT_EQ(perms(launcher.dataDir()), fs::perms(0700));
    EXPECT_EQ(perms(platform::joinNative(launcher.dataDir(), "config.json")), fs::perms(0600));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(platform::fsPath(launcher.dataDir())))
        names.push_back(platform::pathText(entry.path().filename()));
    for (const auto& name : names) EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
}

TEST(LauncherOnLinux, WithoutAnAppBrowserHandsThePageToTheDesktopOpener) {
    LauncherHarness launcher;
    launcher.start({.appBrowser = false, .searchPathOnlyFakes = true});
    ASSERT_TRUE(launcher.waitForPage()) << launcher.stderrText();
    EXPECT_EQ(launcher.openerCalls(), (std::vector<std::vector<std::string>>{{launcher.pageAddress}}));
    EXPECT_EQ(launcher.stderrText(), "");
}

}  // namespace
}  // namespace corvane::test

namespace corvane::test {
namespace {

// A whole scan through the page's requests: Steam for Linux keeps its library
// under ~/.steam/steam, in the same files as on Windows.
TEST(LauncherOnLinux, ScansASteamLibraryOverHTTP) {
    LauncherHarness launcher;
    TempDir& dir = launcher.dir();
    const std::string steam = dir.sub("home/.steam/steam");
    writeText(platform::joinNative(steam, "steamapps", "appmanifest_620.acf"),
              "\"AppState\"\n{\n\t\"appid\"\t\t\"620\"\n\t\"name\"\t\t\"Portal 2\"\n\t\"installdir\"\t\t\"Portal 2\"\n"
              "\t\"SizeOnDisk\"\t\t\"0\"\n}\n");
    writeText(platform::joinNative(steam, "steamapps", "common", "Portal 2", "portal2.sh"), "#!/bin/sh\n");
    writeText(platform::joinNative(steam, "steamapps", "common", "Portal 2", "data.bin"), std::string(1000, 'x'));
    launcher.putDataFile("library.json",
                         R"([{"id":"steam:400","name":"Portal","store_app_id":"400","source":"Steam","kind":"game",)"
                         R"("install_location":")" + platform::joinNative(dir.path(), "deleted") + R"(","installed":true}])");
    const std::string savedHome = platform::getEnv("HOME");
    platform::setEnv("HOME", platform::joinNative(dir.path(), "home"));
    launcher.start({.display = false, .appJson = offlineAppJson()});
    platform::setEnv("HOME", savedHome);
    ASSERT_TRUE(launcher.waitForPage());
    auto c = launcher.client();
    auto h = launcher.auth();
    auto refused = c.Post("/api/scan", h, "", "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    ASSERT_EQ(c.Post("/api/consent", h, R"({"allow":true})", "application/json")->status, 200);
    auto started = c.Post("/api/scan", h, "", "application/json");
    ASSERT_TRUE(started);
    EXPECT_EQ(started->status, 202);
    Json status;
    ASSERT_TRUE(waitUntil(
        [&] {
            auto res = c.Get("/api/status", h);
            if (!res) return false;
            status = parseJSONDocument(res->body).value_or(Json());
            return status["scan"]["percent"] == 100 && status["scan"]["scanning"] == false;
        },
        std::chrono::seconds(60)));
    EXPECT_EQ(status["scan"]["detail"], "Library saved. 2 entries are currently visible." + std::string(kOffline));
    ASSERT_EQ(status["games"].size(), 2u);
    EXPECT_EQ(status["games"][0]["name"], "Portal");
    EXPECT_EQ(status["games"][0]["installed"], false);
    EXPECT_EQ(status["games"][1]["name"], "Portal 2");
    EXPECT_EQ(status["games"][1]["installed"], true);
    EXPECT_GT(status["games"][1]["size_bytes"].get<std::int64_t>(), 1000);

    const Json library = parseJSONDocument(readText(platform::joinNative(launcher.dataDir(), "library.json"))).value_or(Json());
    ASSERT_EQ(library.size(), 2u);
    EXPECT_EQ(library[0]["launch_target"], "steam://install/400");
    EXPECT_EQ(library[1]["launch_target"], "steam://rungameid/620");
    const Json cfg = parseJSONDocument(readText(platform::joinNative(launcher.dataDir(), "config.json"))).value_or(Json());
    EXPECT_EQ(cfg["scanner_revision"], 8);
    EXPECT_EQ(cfg["consent"], true);
}

}  // namespace
}  // namespace corvane::test

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

constexpr int kStormGames = 1000;

// A launcher whose home holds a Steam installation under ~/.steam/steam.
class LinuxLauncher : public ::testing::Test {
protected:
    std::string steamRoot() { return launcher_.dir().sub("home/.steam/steam"); }
    void addSteamGame(int appID, const std::string& name, std::string_view sizeOnDisk) {
        const std::string id = std::to_string(appID);
        writeText(platform::joinNative(steamRoot(), "steamapps", "appmanifest_" + id + ".acf"),
                  "\"AppState\"\n{\n\t\"appid\"\t\t\"" + id + "\"\n\t\"name\"\t\t\"" + name + "\"\n\t\"installdir\"\t\t\"" +
                      name + "\"\n\t\"SizeOnDisk\"\t\t\"" + std::string(sizeOnDisk) + "\"\n}\n");
        const std::string folder = platform::joinNative(steamRoot(), "steamapps", "common", name);
        writeText(platform::joinNative(folder, "game.sh"), "#!/bin/sh\n");
        writeText(platform::joinNative(folder, "data", "level0.pak"), std::string(256, 'x'));
    }
    // offline: every outside service at a dead local port, for tests that scan.
    void start(bool offline = false) {
        const std::string savedHome = platform::getEnv("HOME");
        platform::setEnv("HOME", platform::joinNative(launcher_.dir().path(), "home"));
        launcher_.start({.display = false, .appJson = offline ? offlineAppJson() : std::string()});
        platform::setEnv("HOME", savedHome);
        ASSERT_TRUE(launcher_.waitForPage()) << launcher_.stderrText();
    }
    Json status() {
        auto res = launcher_.client().Get("/api/status", launcher_.auth());
        return res ? parseJSONDocument(res->body).value_or(Json()) : Json();
    }
    Json dataFile(const std::string& name) {
        return parseJSONDocument(readText(platform::joinNative(launcher_.dataDir(), name))).value_or(Json());
    }
    LauncherHarness launcher_;
};

// Pictures go to <img> elements by their entry's id; the request never names
// a file, and only the pictures of visible entries are served.
TEST_F(LinuxLauncher, AssetsServeTheStoredPicturesOfVisibleEntriesWithConditionalAndRangeAnswers) {
    TempDir& dir = launcher_.dir();
    const std::string banner = dir.sub("art/alpha-banner.png"), logo = dir.sub("art/alpha-logo.png");
    const std::string hiddenBanner = dir.sub("art/hidden.png"), notes = dir.sub("art/notes.txt");
    writeText(banner, "\x89PNG banner bytes");
    writeText(logo, "\x89PNG logo");
    writeText(hiddenBanner, "\x89PNG hidden");
    writeText(notes, "not a picture");
    auto entry = [](const std::string& id, const std::string& name, const std::string& bannerPath,
                    const std::string& logoPath) {
        return Json{{"id", id}, {"name", name}, {"kind", "game"}, {"banner_path", bannerPath}, {"logo_path", logoPath}};
    };
    launcher_.putDataFile("library.json", Json::array({entry("steam:10", "Alpha", banner, logo),
                                                       entry("steam:11", "Hidden", hiddenBanner, hiddenBanner),
                                                       entry("steam:12", "Notes", notes, "")})
                                              .dump());
    launcher_.putDataFile("config.json", R"({"hidden":{"steam:11":true}})");
    start();
    auto c = launcher_.client();
    auto asset = [&](const std::string& query, const httplib::Headers& headers = {}) {
        auto res = c.Get("/api/asset?" + query, headers);
        EXPECT_TRUE(res) << query;
        return res;
    };
    const std::string t = "token=" + launcher_.token;

    auto whole = asset(t + "&id=steam:10&kind=banner");
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200);
    EXPECT_EQ(whole->body, "\x89PNG banner bytes");
    EXPECT_EQ(whole->get_header_value("Content-Type"), "image/png");
    const std::string modified = whole->get_header_value("Last-Modified");
    EXPECT_EQ(parseHTTPDate(modified), platform::fileModTime(banner)) << modified;
    EXPECT_EQ(asset(t + "&id=steam:10&kind=logo")->body, "\x89PNG logo");
    EXPECT_EQ(asset(t + "&id=steam:10&kind=LOGO")->body, "\x89PNG banner bytes");

    auto same = asset(t + "&id=steam:10", {{"If-Modified-Since", modified}});
    EXPECT_EQ(same->status, 304);
    EXPECT_EQ(same->body, "");
    auto older = asset(t + "&id=steam:10", {{"If-Modified-Since", formatHTTPDate(*parseHTTPDate(modified) - 60)}});
    EXPECT_EQ(older->status, 200);
    auto part = asset(t + "&id=steam:10&kind=banner", {{"Range", "bytes=1-3"}});
    EXPECT_EQ(part->status, 206);
    EXPECT_EQ(part->body, "PNG");
    EXPECT_EQ(part->get_header_value("Content-Range"), "bytes 1-3/17");

    struct Refusal {
        std::string query;
        httplib::Headers headers;
        int status;
        std::string body;
    };
    const Refusal refusals[] = {
        {t + "&id=steam:11", {}, 404, "404 page not found\n"},                 // hidden by the user
        {t + "&id=steam:11&kind=logo", {}, 404, "404 page not found\n"},
        {t + "&id=steam:12", {}, 404, "404 page not found\n"},                 // stored, but no picture
        {t + "&id=" + banner, {}, 404, "404 page not found\n"},                // a path is no id
        {t + "&id=steam:99", {}, 404, "404 page not found\n"},
        {"id=steam:10", {{"X-Corvane-Token", launcher_.token}}, 403, "Forbidden\n"},
        {"token=" + launcher_.token.substr(1) + "&id=steam:10", {}, 403, "Forbidden\n"},
    };
    for (const auto& r : refusals) {
        auto res = asset(r.query, r.headers);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, r.status) << r.query;
        EXPECT_EQ(res->body, r.body) << r.query;
        EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain; charset=utf-8") << r.query;
    }
}

// Hundreds of scan requests at once, from many connections: one scan starts,
// every other request hears that one runs, and a setting saved while the scan
// runs outlives the scan's own write of config.json.
TEST_F(LinuxLauncher, AStormOfScanRequestsStartsOneScanAndASettingSavedMeanwhileSurvives) {
    // Enough unknown games, each measured for its size, to keep the scan busy
    // for well over the time the requests below take.
    for (int i = 0; i < kStormGames; ++i) addSteamGame(1000 + i, "Storm Game " + std::to_string(i), "0");
    start(true);
    ASSERT_EQ(launcher_.client().Post("/api/consent", launcher_.auth(), R"({"allow":true})", "application/json")->status,
              200);

    // Four connections at a time: the server's listen queue holds five, and a
    // connection attempt beyond it waits a second for its retry, long enough
    // for the scan to end and the storm to start a second one legitimately.
    constexpr int kThreads = 4, kPerThread = 80;
    std::atomic<int> accepted{0}, refused{0}, other{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            auto c = launcher_.client();
            c.set_keep_alive(true);
            while (!go) std::this_thread::yield();
            for (int i = 0; i < kPerThread; ++i) {
                auto res = c.Post("/api/scan", launcher_.auth(), "", "application/json");
                if (res && res->status == 202 && res->body == "{\"started\":true}\n") ++accepted;
                else if (res && res->status == 200 && res->body == "{\"started\":false}\n") ++refused;
                else ++other;
            }
        });
    go = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(refused, kThreads * kPerThread - 1);
    EXPECT_EQ(other, 0);

    auto saved = launcher_.client().Post("/api/settings", launcher_.auth(),
                                         R"({"show_launchers":true,"show_external_apps":true})", "application/json");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->status, 200);
    // The storm and the setting both met the running scan; otherwise this
    // test proves nothing and the fixture needs more games.
    ASSERT_EQ(status()["scan"]["scanning"], true) << "the scan ended before the requests did";

    Json last;
    ASSERT_TRUE(waitUntil(
        [&] {
            last = status();
            return last["scan"]["scanning"] == false && last["scan"]["percent"] == 100;
        },
        120s));
    EXPECT_EQ(last["scan"]["detail"], "Library saved. " + std::to_string(kStormGames) + " entries are currently visible." + std::string(kOffline));
    EXPECT_EQ(last["settings"]["show_launchers"], true);
    const Json cfg = dataFile("config.json");
    EXPECT_EQ(cfg["show_launchers"], true);
    EXPECT_EQ(cfg["show_external_apps"], true);
    EXPECT_EQ(cfg["consent"], true);
    EXPECT_EQ(cfg["scanner_revision"], 8);
    EXPECT_EQ(dataFile("library.json").size(), static_cast<std::size_t>(kStormGames));

    // The server is still there, and idle again: the next request starts a scan.
    EXPECT_EQ(launcher_.client().Post("/api/scan", launcher_.auth(), "", "application/json")->status, 202);
}

}  // namespace
}  // namespace corvane::test
