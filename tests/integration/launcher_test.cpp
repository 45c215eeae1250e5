// The real launcher, started as a process, over real HTTP.
#include <gtest/gtest.h>

#include <thread>

#include "host/http_date.h"
#include "integration/launcher_harness.h"
#include "platform/fs.h"
#include "platform/native_path.h"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

// Runs the launcher as a separate process for each test and judges it by its HTTP replies, the
// calls its fake browser received, its data files and its exit. A test first queues data files or
// builds an install folder, then calls startLauncher, because the harness writes queued files only
// at launch. From then on the port, token and page address in launcher_ are known, and requests go
// through its client, either directly or through getJSON. The fixture is built afresh for every
// test, so no state passes from one test to the next.
class Launcher : public ::testing::Test {
protected:
    // Waits until the page address is known, since the port and token that later requests need
    // come with it. On failure the launcher's standard error goes into the message.
    void startLauncher(LauncherHarness::Options options = {}) {
        launcher_.start(options);
        ASSERT_TRUE(launcher_.waitForPage()) << launcher_.stderrText();
    }
    // Sends the token with a GET on a new client. A wrong status is recorded but the body is still
    // parsed, so error replies can be examined too; no reply or unreadable text gives an empty
    // Json.
    Json getJSON(const std::string& path, int expectedStatus = 200) {
        auto res = launcher_.client().Get(path, launcher_.auth());
        EXPECT_TRUE(res);
        if (!res) return {};
        EXPECT_EQ(res->status, expectedStatus) << path;
        return parseJSONDocument(res->body).value_or(Json());
    }
    LauncherHarness launcher_;
};

// A working app browser must be the only way the page is shown: one browser call, no desktop
// opener and nothing on standard error.
TEST_F(Launcher, OpensTheAppWindowWithThePrivateProfile) {
    startLauncher();
    auto calls = launcher_.browserCalls();
    ASSERT_EQ(calls.size(), 1u);
    std::vector<std::string> expected{"--app=" + launcher_.pageAddress,
                                      "--user-data-dir=" + platform::joinNative(launcher_.dataDir(), "BrowserProfile"),
                                      "--no-first-run", "--disable-session-crashed-bubble",
                                      "--disable-features=msEdgeSidebarV2,msEdgeShoppingAssistant"};
    // Linux desktops match the window to the desktop entry by this class.
    if (platform::kNativePathStyle != PathStyle::Windows)
        expected.insert(expected.begin() + 2, "--class=com.corvanedevelopment.CorvaneLibrary");
    // Compares whole vectors, so the order of the arguments counts as well as their text. On
    // systems other than Windows the class argument therefore has to be inserted at index 2, right
    // behind the profile folder.
    EXPECT_EQ(calls[0], expected);
    EXPECT_TRUE(platform::isDir(launcher_.dataDir()));
    EXPECT_TRUE(launcher_.openerCalls().empty());
    EXPECT_EQ(launcher_.stderrText(), "");
}

// Gathers one reply for each kind of outcome, among them a page file, a missing file, an unknown
// API path, a missing token and a wrong method. Statuses are not compared here, only the headers
// they must share.
TEST_F(Launcher, EveryReplyCarriesTheSecurityHeaders) {
    startLauncher();
    auto c = launcher_.client();
    std::vector<httplib::Result> replies;
    replies.push_back(c.Get("/"));
    replies.push_back(c.Get("/js/app.js"));
    replies.push_back(c.Get("/no/such/file"));
    replies.push_back(c.Get("/api/unknown", launcher_.auth()));
    replies.push_back(c.Get("/api/bootstrap"));
    replies.push_back(c.Get("/api/bootstrap", launcher_.auth()));
    replies.push_back(c.Post("/api/bootstrap", launcher_.auth(), "", "application/json"));
    // An open-ended range that starts at byte 900000. Range handling takes its own path to a
    // reply, and the headers must be present whichever status comes out.
    replies.push_back(c.Get("/", {{"Range", "bytes=900000-"}}));
    for (const auto& res : replies) {
        ASSERT_TRUE(res);
        EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff");
        EXPECT_EQ(res->get_header_value("X-Frame-Options"), "DENY");
        EXPECT_EQ(res->get_header_value("Referrer-Policy"), "no-referrer");
        EXPECT_EQ(res->get_header_value("Content-Security-Policy"),
                  "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
                  "script-src 'self'; connect-src 'self'");
    }
}

// Each request breaks the token rule and most break a second rule too, so the 403 shows which
// check runs first. With a good token, GET on /api/heartbeat would get 405 instead, as
// MethodRuleAndBodies expects.
TEST_F(Launcher, TokenGuardComesBeforeMethodAndBody) {
    startLauncher();
    auto c = launcher_.client();
    const std::string badBody = "{not json";
    for (const char* path : {"/api/heartbeat", "/api/bootstrap", "/api/status"}) {
        std::vector<httplib::Result> replies;
        replies.push_back(c.Get(path));
        replies.push_back(c.Post(path, badBody, "application/json"));
        // These paths take the token from the header only; a correct one in the query string does
        // not count.
        replies.push_back(c.Get(std::string(path) + "?token=" + launcher_.token));
        // A correct beginning is not enough: the first 47 characters alone must be refused, so the
        // comparison has to cover the full length.
        replies.push_back(c.Delete(path, {{"X-Corvane-Token", launcher_.token.substr(0, 47)}}));
        std::string upper = launcher_.token;
        // The cast to unsigned char is needed because std::toupper is undefined for negative
        // values, which a plain char may hold.
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        replies.push_back(c.Put(path, {{"x-corvane-token", upper}}, "", "text/plain"));
        for (const auto& res : replies) {
            ASSERT_TRUE(res) << path;
            EXPECT_EQ(res->status, 403) << path;
            EXPECT_EQ(res->body, "{\"error\":\"Forbidden\"}\n") << path;
            EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
        }
    }
    // Header names are matched without regard to case.
    auto ok = c.Get("/api/status", {{"x-CORVANE-token", launcher_.token}});
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
}

TEST_F(Launcher, MethodRuleAndBodies) {
    startLauncher();
    auto c = launcher_.client();
    auto h = launcher_.auth();
    struct Case {
        std::string method;
        std::string path;
        int status;
    };
    // Heartbeat takes only POST and bootstrap only GET, while status answers every method tried
    // here. Paths must match exactly: a trailing slash or a capital letter already gives 404.
    const Case cases[] = {
        {"GET", "/api/heartbeat", 405},   {"POST", "/api/heartbeat", 200}, {"POST", "/api/bootstrap", 405},
        {"HEAD", "/api/bootstrap", 405},  {"GET", "/api/bootstrap", 200},  {"POST", "/api/status", 200},
        {"DELETE", "/api/status", 200},   {"GET", "/api/status/", 404},    {"GET", "/api/Status", 404},
    };
    for (const auto& tc : cases) {
        httplib::Request req;
        req.method = tc.method;
        req.path = tc.path;
        req.headers = h;
        // The method is data in this table, so a hand-built request is sent instead of calling Get
        // or Post.
        auto res = c.send(req);
        ASSERT_TRUE(res) << tc.method << " " << tc.path;
        EXPECT_EQ(res->status, tc.status) << tc.method << " " << tc.path;
        // A reply to HEAD carries no body, so the error text can be compared only for the other
        // methods.
        if (tc.status == 405 && tc.method != "HEAD") {
            EXPECT_EQ(res->body, "{\"error\":\"Method not allowed.\"}\n");
        }
    }
    // A body far past the decoder's limit is drained, and the connection still serves.
    std::string big(3 << 20, ' ');
    // The body is 3 << 20 = 3,145,728 spaces. Heartbeat must still answer 200, so neither the size
    // nor the lack of any JSON value counts as an error.
    auto res = c.Post("/api/heartbeat", h, big, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    auto after = c.Get("/api/status", h);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 200);
}

TEST_F(Launcher, ABodilessPostIsAnsweredAtOnce) {
    startLauncher();
    // A raw request without Content-Length: HTTP says it has no body.
    httplib::Client c = launcher_.client();
    httplib::Request req;
    req.method = "POST";
    req.path = "/api/heartbeat";
    req.headers = launcher_.auth();
    // The clock starts after the launcher is up, so the 3 s limit covers the request alone. A
    // server that sat waiting for a body would overrun it.
    auto started = std::chrono::steady_clock::now();
    auto res = c.send(req);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
}

TEST_F(Launcher, BootstrapAndStatusReportTheStartUpState) {
    launcher_.putDataFile("config.json",
              R"({"consent":true,"show_launchers":true,"hidden":{"reg:a":true,"reg:b":false},"scanner_revision":8})");
    startLauncher();
    Json boot = getJSON("/api/bootstrap");
    std::vector<std::string> keys;
    for (const auto& [k, v] : boot.items()) keys.push_back(k);
    // Json keeps members in the order of the received text, as the unsorted scan string below
    // shows, so this comparison fixes the order of the keys as well as their names.
    EXPECT_EQ(keys, (std::vector<std::string>{"account", "consent", "games", "scan", "settings", "update", "version"}));
    EXPECT_EQ(boot["consent"], true);
    EXPECT_EQ(boot["games"], Json::array());
    EXPECT_EQ(boot["version"], "1.5.2");
    EXPECT_EQ(boot["update"].dump(), R"({"available":false})");
    EXPECT_EQ(boot["scan"].dump(),
              R"({"scanning":false,"percent":0,"phase":"Ready","detail":"Library cache loaded.","current":"Ready","games_found":0})");
    // removed_count is 2 although reg:b is stored as false: it counts the entries under hidden,
    // not just the true ones.
    EXPECT_EQ(boot["settings"].dump(), R"({"show_launchers":true,"show_external_apps":false,"removed_count":2,"last_scan":0})");
    // The account is made at start-up; with cloud sync off it stays unregistered.
    const std::string accountID = boot["account"]["account_id"];
    // The prefix CL-Acc-ID has 9 characters, which leaves 15 for the part that differs between
    // accounts.
    EXPECT_TRUE(accountID.starts_with("CL-Acc-ID") && accountID.size() == 24) << accountID;
    EXPECT_EQ(boot["account"]["registered"], false);
    EXPECT_EQ(boot["account"]["website_url"], "https://library.corvanedevelopment.com");

    Json status = getJSON("/api/status");
    keys.clear();
    for (const auto& [k, v] : status.items()) keys.push_back(k);
    // Compared with bootstrap, the polled status leaves out consent and version.
    EXPECT_EQ(keys, (std::vector<std::string>{"account", "games", "scan", "settings", "update"}));
    EXPECT_EQ(status["settings"], boot["settings"]);
}

TEST_F(Launcher, LoadsTheStoredLibraryIntoTheViews) {
    const std::string present = launcher_.dir().sub("games/Present Game");
    platform::makeDirs(present);
    // Five entries are stored and two should remain visible: the Steam launcher, the hidden game
    // and Unreal Engine, though stored as a game, all drop out. The folder path goes through
    // Json's dump so that backslashes in a Windows path are escaped.
    launcher_.putDataFile("library.json",
              R"([{"id":"steam:440","name":"Team Fortress 2","publisher":"Valve","store_app_id":"440","source":"Steam","kind":"game",)"
              R"("install_location":)" + Json(present).dump() + R"(,"installed":false,"owned":false},)"
              R"({"id":"reg:ue","name":"Unreal Engine 5.3","kind":"game"},)"
              R"({"id":"reg:steam","name":"Steam","kind":"launcher"},)"
              R"({"id":"drive:hidden","name":"Hidden Game"},)"
              R"({"id":"drive:gone","name":"Gone Game","install_location":"/no/such/folder","installed":true}])");
    launcher_.putDataFile("config.json", R"({"hidden":{"drive:hidden":true}})");
    startLauncher();
    Json boot = getJSON("/api/bootstrap");
    ASSERT_EQ(boot["games"].size(), 2u) << boot["games"].dump();
    const Json& tf2 = boot["games"][0];
    EXPECT_EQ(tf2["id"], "steam:440");
    EXPECT_EQ(tf2["corvane_game_id"], "CL-Game-ID157268930018930");
    // Stored as not installed and not owned, yet shown as both, because the folder made above
    // exists.
    EXPECT_EQ(tf2["installed"], true);
    EXPECT_EQ(tf2["owned"], true);
    EXPECT_EQ(tf2["manufacturer"], "Valve");
    EXPECT_EQ(tf2["launch_state"], "idle");
    EXPECT_FALSE(tf2.contains("store_app_id"));
    EXPECT_EQ(boot["scan"]["games_found"], 2);
    // The stored library is shown at once; whether each entry's folder is
    // still there is looked at right after, and the next poll shows it.
    Json gone;
    // Polls every 20 ms for at most 10 s. The loop itself never fails; it leaves the last seen
    // entry in gone for the checks that follow.
    for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
        gone = getJSON("/api/status")["games"][1];
        if (gone["installed"] == false) break;
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(gone["id"], "drive:gone");
    EXPECT_EQ(gone["installed"], false);
    // Loading repairs nothing on disk.
    EXPECT_NE(readText(platform::joinNative(launcher_.dataDir(), "library.json")).find("\"owned\":false"),
              std::string::npos);
}

TEST_F(Launcher, DamagedConfigurationReadsAsDefaultsAndIsLeftAlone) {
    // The text breaks off inside the word true, so the consent it seems to grant must not be taken
    // over.
    launcher_.putDataFile("config.json", "{\"consent\": tru");
    startLauncher();
    const std::string config = platform::joinNative(launcher_.dataDir(), "config.json");
    Json boot = getJSON("/api/bootstrap");
    EXPECT_EQ(boot["consent"], false);
    EXPECT_EQ(boot["settings"]["removed_count"], 0);
    // Start-up must not write defaults over the damaged file; its text has to be the same as
    // before.
    EXPECT_EQ(readText(config), "{\"consent\": tru");
}

TEST_F(Launcher, ServesTheEmbeddedPageWithConditionalAndRangeAnswers) {
    startLauncher();
    auto c = launcher_.client();
    auto index = c.Get("/");
    ASSERT_TRUE(index);
    EXPECT_EQ(index->status, 200);
    EXPECT_EQ(index->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(index->body.find("<title>Corvane Library</title>"), std::string::npos);
    const std::string modified = index->get_header_value("Last-Modified");
    ASSERT_TRUE(parseHTTPDate(modified).has_value()) << modified;

    // Sending back the exact Last-Modified value means nothing has changed since, so the answer is
    // 304 without a body.
    auto same = c.Get("/", {{"If-Modified-Since", modified}});
    ASSERT_TRUE(same);
    EXPECT_EQ(same->status, 304);
    EXPECT_EQ(same->body, "");

    auto part = c.Get("/", {{"Range", "bytes=0-14"}});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206);
    // Both ends of a byte range are inclusive, so 0-14 means 15 bytes, while Content-Range still
    // states the full size.
    EXPECT_EQ(part->body, index->body.substr(0, 15));
    EXPECT_EQ(part->get_header_value("Content-Range"), "bytes 0-14/" + std::to_string(index->body.size()));

    auto js = c.Get("/js/app.js");
    ASSERT_TRUE(js);
    EXPECT_EQ(js->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
    auto app = c.Get("/config/app.json");
    ASSERT_TRUE(app);
    EXPECT_EQ(parseJSONDocument(app->body).value_or(Json())["version"], "1.5.2");

    // %2e is a dot and %2f a slash, so the parent-folder steps are tried both plain and
    // percent-encoded. The unknown API path is sent without a token and still gives 404, not 403.
    for (const char* path : {"/missing.css", "/../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd", "/js/..%2f..%2fsecret",
                             "/api/nothing"}) {
        auto res = c.Get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 404) << path;
        EXPECT_EQ(res->body, "404 page not found") << path;
    }
}

TEST_F(Launcher, AResourcesFolderBesideTheExecutableReplacesTheEmbeddedCopy) {
    const std::string install = launcher_.dir().sub("install");
    writeText(platform::joinNative(install, "resources", "index.html"), "<title>Local copy</title>");
    // Starting from the offline settings keeps the outside services at dead local ports; the
    // harness adds no app.json of its own when an executable is given. Version 9.9.9 then shows
    // which copy was read.
    Json appJson = parseJSONDocument(offlineAppJson()).value_or(Json::object());
    appJson["version"] = "9.9.9";
    writeText(platform::joinNative(install, "resources", "config", "app.json"), appJson.dump());
    // This file really exists one level above the served folder, so a 404 below cannot be
    // explained by a missing file.
    writeText(platform::joinNative(install, "secret.txt"), "outside the served folder");
    startLauncher({.executable = launcher_.installCopy(install)});
    auto c = launcher_.client();
    auto index = c.Get("/");
    ASSERT_TRUE(index);
    EXPECT_EQ(index->body, "<title>Local copy</title>");
    EXPECT_EQ(getJSON("/api/bootstrap")["version"], "9.9.9");
    auto js = c.Get("/js/app.js");  // only in the embedded copy
    ASSERT_TRUE(js);
    // The local folder replaces the embedded copy as a whole; a file it lacks is not looked up in
    // the embedded one.
    EXPECT_EQ(js->status, 404);
    // %5c is a backslash, which separates folders on Windows.
    for (const char* path : {"/../secret.txt", "/%2e%2e/secret.txt", "/..%5csecret.txt", "/config/../../secret.txt"}) {
        auto res = c.Get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 404) << path;
    }
}

TEST_F(Launcher, EndsByItselfOnceTheHeartbeatsStop) {
    startLauncher();
    auto c = launcher_.client();
    for (int i = 0; i < 3; ++i) {
        auto res = c.Post("/api/heartbeat", launcher_.auth(), "", "application/json");
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200);
        std::this_thread::sleep_for(2s);
    }
    // Taken before the request is sent, so the measured silence can be slightly longer than what
    // the launcher sees, never shorter.
    const auto lastBeat = std::chrono::steady_clock::now();
    ASSERT_TRUE(c.Post("/api/heartbeat", launcher_.auth(), "", "application/json"));
    // Alive well past the first heartbeat; gone on the first tick after 15 s of silence.
    EXPECT_FALSE(launcher_.waitForExit(12s).has_value());
    auto code = launcher_.waitForExit(15s);
    ASSERT_TRUE(code.has_value()) << "still running 27 s after the last heartbeat";
    EXPECT_EQ(*code, 0);
    const auto silence = std::chrono::steady_clock::now() - lastBeat;
    EXPECT_GT(silence, 15s);
    // Leaves up to 5 s beyond the 15 s of silence for the next tick and for the process to end.
    EXPECT_LT(silence, 20s);
}

}  // namespace
}  // namespace corvane::test
