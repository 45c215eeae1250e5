// Windows build only: a whole scan through the page's requests, against the
// real (Wine) registry: installed-program records in both views of the local
// machine and under the current user, and Steam found through "SteamPath".
#include <gtest/gtest.h>

#include <algorithm>

#include "integration/launcher_harness.h"
#include "platform/native_path.h"
#include "support/registry_seed_win.h"
#include "support/text.h"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;
using platform::joinNative;

class WindowsScan : public ::testing::Test {
protected:
    Json post(const std::string& path, const std::string& body, int expectedStatus) {
        auto res = launcher_.client().Post(path, launcher_.auth(), body, "application/json");
        EXPECT_TRUE(res) << path;
        if (!res) return {};
        EXPECT_EQ(res->status, expectedStatus) << path << " " << res->body;
        return parseJSONDocument(res->body).value_or(Json());
    }
    // Starts a scan and waits for its final row.
    Json scan() {
        post("/api/scan", "", 202);
        Json status;
        EXPECT_TRUE(waitUntil(
            [&] {
                auto res = launcher_.client().Get("/api/status", launcher_.auth());
                if (!res) return false;
                status = parseJSONDocument(res->body).value_or(Json());
                return status["scan"]["scanning"] == false && status["scan"]["percent"] == 100;
            },
            90s));
        return status;
    }
    // Our entries of a games list or of library.json, by name: the prefix may
    // hold installed programs of its own.
    std::vector<Json> ours(const Json& list) {
        std::vector<Json> out;
        for (const auto& g : list)
            if (g.value("name", std::string()).ends_with(tag_) || g.value("name", std::string()) == "Portal 2")
                out.push_back(g);
        std::sort(out.begin(), out.end(), [](const Json& a, const Json& b) { return a["name"] < b["name"]; });
        return out;
    }
    Json library() {
        return parseJSONDocument(readText(joinNative(launcher_.dataDir(), "library.json"))).value_or(Json());
    }

    LauncherHarness launcher_;
    const std::string tag_ = uniqueSuffix();
};

TEST_F(WindowsScan, RegistryRecordsAndSteamPathMeetInOneLibrary) {
    TempDir& dir = launcher_.dir();
    const std::string games = dir.sub("Games");
    const std::string steam = dir.sub("Steam");
    writeText(joinNative(steam, "steamapps", "appmanifest_620.acf"),
              "\"AppState\"\n{\n\t\"appid\"\t\"620\"\n\t\"name\"\t\"Portal 2\"\n\t\"installdir\"\t\"Portal 2\"\n"
              "\t\"SizeOnDisk\"\t\"4096\"\n}\n");
    const std::string portal = joinNative(steam, "steamapps", "common", "Portal 2");
    writeText(joinNative(portal, "portal2.exe"), "MZ");
    for (auto file : {"Alpha\\Alpha.exe", "Beta\\Beta.exe", "Steam\\steam.exe"})
        writeText(joinNative(games, file), "MZ");
    const std::string alpha = "Corvane Alpha " + tag_, beta = "Corvane Beta " + tag_;

    // Steam writes its folder in lower case with forward slashes.
    std::string steamPath = toLowerASCII(steam);
    std::replace(steamPath.begin(), steamPath.end(), '\\', '/');
    RegistrySeed steamKey(HKEY_CURRENT_USER, 0, "Software\\Valve\\Steam");
    steamKey.text("SteamPath", steamPath);
    RegistrySeed a(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, kUninstallKey + "CorvaneA-" + tag_);
    a.text("DisplayName", alpha);
    a.text("InstallLocation", joinNative(games, "Alpha"));
    RegistrySeed b(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, kUninstallKey + "CorvaneB-" + tag_);
    b.text("DisplayName", beta);
    b.text("DisplayIcon", "\"" + joinNative(games, "Beta", "Beta.exe") + "\",0");
    // Steam's own record of the game it installed: the same folder, found twice.
    RegistrySeed p(HKEY_CURRENT_USER, 0, kUninstallKey + "Steam App 620");
    p.text("DisplayName", "Portal 2");
    p.text("InstallLocation", portal);
    p.text("Publisher", "Valve");
    RegistrySeed l(HKEY_CURRENT_USER, 0, kUninstallKey + "CorvaneSteam-" + tag_);
    l.text("DisplayName", "Steam " + tag_);
    l.text("InstallLocation", joinNative(games, "Steam"));

    launcher_.start({.appJson = offlineAppJson()});
    ASSERT_TRUE(launcher_.waitForPage()) << launcher_.stderrText();
    post("/api/consent", R"({"allow":true})", 200);
    Json status = scan();

    const auto visible = ours(status["games"]);
    ASSERT_EQ(visible.size(), 3u) << status["games"].dump();
    EXPECT_EQ(visible[0]["name"], alpha);
    EXPECT_EQ(visible[1]["name"], beta);
    EXPECT_EQ(visible[2]["name"], "Portal 2");
    EXPECT_EQ(visible[1]["install_location"], joinNative(games, "Beta"));

    const auto stored = ours(library());
    ASSERT_EQ(stored.size(), 3u) << "the launcher record stays out while launchers are not shown";
    const Json& portal2 = stored[2];
    EXPECT_EQ(portal2["store_app_id"], "620");
    // Either record's spelling of the folder may stay; Windows compares paths in any case.
    EXPECT_EQ(toLowerASCII(portal2.value("install_location", std::string())), toLowerASCII(portal));
    EXPECT_EQ(portal2["installed"], true);
    EXPECT_EQ(stored[0]["executable"], joinNative(games, "Alpha", "Alpha.exe"));

    // Shown launchers: the next scan asks the records for them too.
    post("/api/settings", R"({"show_launchers":true,"show_external_apps":false})", 200);
    status = scan();
    const auto withLauncher = ours(status["games"]);
    ASSERT_EQ(withLauncher.size(), 4u) << status["games"].dump();
    EXPECT_EQ(withLauncher[3]["name"], "Steam " + tag_);
    EXPECT_EQ(withLauncher[3]["kind"], "launcher");
    const Json cfg = parseJSONDocument(readText(joinNative(launcher_.dataDir(), "config.json"))).value_or(Json());
    EXPECT_EQ(cfg["show_launchers"], true);
    EXPECT_EQ(cfg["scanner_revision"], 8);
}

}  // namespace
}  // namespace corvane::test
