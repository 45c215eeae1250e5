// The cloud account and library sync through the real launcher, against a
// fake cloud service on 127.0.0.1.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <thread>

#include "fakes/fake_cloud.h"
#include "integration/launcher_harness.h"
#include "platform/native_path.h"

namespace corvane::test {
namespace {

constexpr const char* kBootstrap = "/api/v1/accounts/bootstrap";
constexpr const char* kSync = "/api/v1/library/sync";

std::string cloudAppJson(const FakeCloud& cloud) {
    Json j = parseJSONDocument(offlineAppJson()).value_or(Json::object());
    // Trailing slashes make the same addresses.
    j["api_base_url"] = cloud.baseURL() + "//";
    j["remote_sync_enabled"] = true;
    return indentedJSON(j);
}

// Two entries the page can see.
const char* kLibrary = R"([
  {"id": "drive:alpha", "name": "Alpha", "source": "Drive Scan", "kind": "game"},
  {"id": "drive:beta", "name": "Beta", "source": "Drive Scan", "kind": "game", "developer": "Known Studio"}
])";

Json getJSON(LauncherHarness& launcher, const std::string& path) {
    auto res = launcher.client().Get(path, launcher.auth());
    if (!res || res->status != 200) return Json();
    return parseJSONDocument(res->body).value_or(Json());
}

// Start-up: registration retried 2 s and 4 s after failures, then the first
// sync 350 ms after registration has ended; the secret shows nowhere but in
// the requests to the configured host.
TEST(CloudLauncher, StartupRegistersWithRetriesThenSyncsOnce) {
    FakeCloud cloud;
    cloud.answerNext(kBootstrap, CloudAnswer{.status = 503, .body = "{}"}, 2);
    LauncherHarness launcher;
    launcher.putDataFile("library.json", kLibrary);
    launcher.start({.appJson = cloudAppJson(cloud)});
    ASSERT_TRUE(launcher.waitForPage());
    ASSERT_TRUE(waitUntil([&] { return !cloud.callsTo(kSync).empty(); }, std::chrono::seconds(20)));

    const auto boots = cloud.callsTo(kBootstrap);
    ASSERT_EQ(boots.size(), 3u);
    const auto gap1 = boots[1].at - boots[0].at, gap2 = boots[2].at - boots[1].at;
    EXPECT_GE(gap1, std::chrono::milliseconds(1900));
    EXPECT_LT(gap1, std::chrono::milliseconds(3500));
    EXPECT_GE(gap2, std::chrono::milliseconds(3900));
    EXPECT_LT(gap2, std::chrono::milliseconds(5500));
    const auto syncs = cloud.callsTo(kSync);
    EXPECT_GE(syncs[0].at - boots[2].at, std::chrono::milliseconds(340));
    EXPECT_TRUE(syncs[0].authorised);

    // The status poll shows the registered account, never its secret.
    ASSERT_TRUE(waitUntil([&] { return getJSON(launcher, "/api/status")["account"]["last_sync"] != 0; },
                          std::chrono::seconds(5)));
    const Json account = getJSON(launcher, "/api/account");
    EXPECT_EQ(account["registered"], true);
    EXPECT_EQ(account["sync_error"], "");
    const std::string secret = parseJSONDocument(boots[0].body).value_or(Json())["device_secret"];
    ASSERT_EQ(secret.size(), 96u);
    // Without a keyring the secret stays in the file, but never in the plain
    // hexadecimal form of an older file.
    const Json accountFile = parseJSONDocument(readText(platform::joinNative(launcher.dataDir(), "account.json")))
                                 .value_or(Json());
    EXPECT_NE(accountFile["device_secret"], secret);
    EXPECT_EQ(accountFile["account_id"], account["account_id"]);
    EXPECT_EQ(getJSON(launcher, "/api/status").dump().find(secret), std::string::npos);
    EXPECT_EQ(launcher.stderrText().find(secret), std::string::npos);
    // Only the one start-up sync ran.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(cloud.callsTo(kSync).size(), 1u);
}

// Favourite clicks, a removal and Sync Now: each click asks for a sync, a
// burst runs as at most one sync plus one waiting, and Sync Now answers with
// the outcome.
TEST(CloudLauncher, TriggersCoalesceAndSyncNowAnswersWithTheOutcome) {
    FakeCloud cloud;
    LauncherHarness launcher;
    launcher.putDataFile("library.json", kLibrary);
    launcher.start({.appJson = cloudAppJson(cloud)});
    ASSERT_TRUE(launcher.waitForPage());
    ASSERT_TRUE(waitUntil([&] { return cloud.callsTo(kSync).size() == 1; }, std::chrono::seconds(15)));

    cloud.answer(kSync, CloudAnswer{.mode = CloudAnswer::Mode::Drip, .body = R"({"games":[]})"});
    auto client = launcher.client();
    for (bool on : {true, false, true, false}) {
        auto res = client.Post("/api/favorite", launcher.auth(),
                               compactJSON(Json{{"id", "drive:alpha"}, {"favorite", on}}), "application/json");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
    }
    // The first click's sync is dripping; the other three wait as one.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(cloud.callsTo(kSync).size(), 2u);

    // Sync Now waits for the running sync, then runs its own; the reply names
    // studios, filling Alpha's and leaving Beta's known one.
    Json ids = Json::object();
    const Json sent = parseJSONDocument(cloud.callsTo(kSync)[0].body).value_or(Json());
    for (const Json& g : sent["games"])
        ids[g["local_id"].get<std::string>()] = g["game_id"];
    ASSERT_EQ(ids.size(), 2u);
    cloud.answer(kSync, CloudAnswer{.body = compactJSON(Json{
                                        {"games", Json::array({Json{{"game_id", ids["drive:alpha"]}, {"studio", "Cloud Studio"}},
                                                               Json{{"game_id", ids["drive:beta"]}, {"studio", "Other"}}})}})});
    client.set_read_timeout(std::chrono::seconds(60));
    auto now = client.Post("/api/account/sync", launcher.auth(), "", "application/json");
    ASSERT_TRUE(now);
    EXPECT_EQ(now->status, 200);
    const Json view = parseJSONDocument(now->body).value_or(Json());
    EXPECT_EQ(view["sync_error"], "");
    EXPECT_NE(view["last_sync"], 0);
    std::map<std::string, std::string> developers;
    const Json status = getJSON(launcher, "/api/status");
    for (const Json& g : status["games"])
        developers[g["id"].get<std::string>()] = g.value("developer", "");
    EXPECT_EQ(developers["drive:alpha"], "Cloud Studio");
    EXPECT_EQ(developers["drive:beta"], "Known Studio");

    // Every sync of the burst has ended by now: one ran, one waited.
    ASSERT_TRUE(waitUntil([&] { return cloud.callsTo(kSync).size() >= 4; }, std::chrono::seconds(30)));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(cloud.callsTo(kSync).size(), 4u);  // start-up, the burst's two, Sync Now
}

}  // namespace
}  // namespace corvane::test
