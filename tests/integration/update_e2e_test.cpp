// The whole self-update with real programs: an installed 1.5.2 launcher finds
// 1.6.0 at a fake update service, downloads and verifies the package, hands
// it to the updater and ends; the updater puts it in place and starts the
// new launcher.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <thread>

#include "fakes/fake_update_server.h"
#include "integration/launcher_harness.h"
#include "platform/crypto.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "platform/processes.h"
#include "support/text.h"
#include "support/zip_writer.h"
#include "update/updates.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

// Runs a complete self-update in a temporary folder, from the check to the restarted launcher,
// against a fake update server. SetUp builds an installation that reports version 1.5.2; a test
// publishes a package, starts that launcher and asks it to install. The updater starts the next
// launcher on its own, so the tests find it by the page address it hands to the browser, and
// waitForNewPage() then points the harness at it. Comparing tree() before and after shows whether
// a refused or broken update touched the installation.
bool onWindows() { return platform::kNativePathStyle == PathStyle::Windows; }
std::string exe(std::string name) { return onWindows() ? name + ".exe" : name; }

std::string packageDir() { return CORVANE_UPDATE_PACKAGE_DIR; }
std::string releasePackage() {
    // On Linux this gives CorvaneLibrary-1.6.0-linux-x64.zip.
    return platform::joinNative(packageDir(), std::string("CorvaneLibrary-1.6.0-") + (onWindows() ? "windows" : "linux") +
                                                  "-x64.zip");
}

// Every file under the folder with its content.
std::map<std::string, std::string> tree(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(platform::fsPath(folder))) {
        // Only files are recorded, so a folder left empty does not show in a comparison.
        if (e.is_directory()) continue;
        // The generic form uses forward slashes on Windows too, so a key such as
        // resources/config/app.json is the same everywhere.
        auto rel = fs::relative(e.path(), platform::fsPath(folder)).generic_u8string();
        files[std::string(rel.begin(), rel.end())] = readText(platform::pathText(e.path()));
    }
    return files;
}

class SelfUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping leaves install empty, and TearDown still runs after it.
        if (!platform::isFile(releasePackage())) GTEST_SKIP() << "no package: run the update_package_1_6_0 test first";
        install = platform::joinNative(root.path(), "Corvane Library");
        // The work folder lies in the temporary folder; tests that run side by
        // side each have their own.
        const std::string temp = platform::joinNative(root.path(), "temp");
        platform::makeDirs(temp);
        // Set for the rest of the test, so the launcher and the updater it starts inherit them.
        // TMPDIR is read on Linux, TEMP and TMP on Windows.
        for (const char* name : {"TMPDIR", "TEMP", "TMP"}) tempEnv.push_back(std::make_unique<ScopedEnv>(name, temp));
        // Comes first, since the copies below need the installation folder to exist.
        launcher = harness.installCopy(install);
        fs::copy_file(platform::fsPath(programPath("CorvaneLibraryUpdater")),
                      platform::fsPath(platform::joinNative(install, exe("CorvaneLibraryUpdater"))));
        fs::copy(platform::fsPath(platform::joinNative(CORVANE_SOURCE_DIR, "resources")),
                 platform::fsPath(platform::joinNative(install, "resources")), fs::copy_options::recursive);
        // Replaces the app.json just copied, so it has to follow the copy. The version written
        // here is the one the launcher gives as its own. With automatic checks on and downloads
        // off, it finds the update by itself but fetches the package only when asked to install.
        writeText(platform::joinNative(install, "resources", "config", "app.json"),
                  R"({"version":"1.5.2","update_manifest_url":")" + fake.manifestURL() +
                      R"(","remote_sync_enabled":false,"auto_check_updates":true,"auto_download_updates":false})");
    }

    void TearDown() override { endInstalledLaunchers(); }

    // A launcher that the updater started is nobody's child: ended by its path.
    void endInstalledLaunchers() {
        // With an empty path starts_with() would be true of every process on the machine, and all
        // of them would be ended. This happens when SetUp skipped the test.
        if (install.empty()) return;
        for (const auto& p : platform::processSnapshot())
            if (p.Path.starts_with(install)) (void)platform::killProcessTree(p.PID);
    }

    void publish(const std::string& packagePath, std::string sha = "") {
        // Without a given digest the package's true one is published; a test passes its own to
        // make the check fail.
        if (sha.empty()) sha = hexLower(platform::sha256(readText(packagePath)));
        fake.publish({.version = "1.6.0", .packagePath = packagePath, .sha256 = sha});
    }

    // The newest page address handed to the browser, once it differs from the known one.
    bool waitForNewPage(const std::string& known, std::chrono::milliseconds timeout) {
        static const std::regex pattern(R"(^--app=http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{48})$)");
        return waitUntil(
            [&] {
                auto calls = harness.browserCalls();
                // Goes from the newest call back and passes over those that are not page
                // addresses. If the first page found is the known one, nothing newer has been
                // opened and the wait goes on.
                for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
                    std::smatch m;
                    if (it->empty() || !std::regex_match((*it)[0], m, pattern)) continue;
                    if ((*it)[0] == "--app=" + known) return false;
                    // Drops the 6 characters of "--app=". With address, port and token replaced,
                    // client(), auth() and get() talk to the new launcher.
                    harness.pageAddress = (*it)[0].substr(6);
                    harness.port = std::stoi(m[1]);
                    harness.token = m[2];
                    return true;
                }
                return false;
            },
            timeout);
    }

    Json get(const char* path) {
        auto res = harness.client().Get(path, harness.auth());
        if (!res || res->status != 200) return Json();
        return parseJSONDocument(res->body).value_or(Json());
    }

    void startOldLauncherAndSeeTheUpdate() {
        harness.start({.executable = launcher});
        ASSERT_TRUE(harness.waitForPage(std::chrono::seconds(60)));
        // The launcher looks for updates on its own after the start, so the result may come some
        // time after the page.
        ASSERT_TRUE(waitUntil([&] { return get("/api/status")["update"].value("available", false); },
                              std::chrono::seconds(20)));
        const Json update = get("/api/bootstrap")["update"];
        EXPECT_EQ(update.value("version", ""), "1.6.0");
        EXPECT_EQ(fake.lastUserAgent(), "CorvaneLibrary/1.5.2");
    }

    // Declared first and so destroyed last: the harness, the server and the environment settings
    // are gone before this folder is.
    TempDir root;
    std::vector<std::unique_ptr<ScopedEnv>> tempEnv;
    FakeUpdateServer fake;
    LauncherHarness harness;
    std::string install, launcher;
};

TEST_F(SelfUpdate, InstallsTheNewVersionAndStartsIt) {
    publish(releasePackage());
    startOldLauncherAndSeeTheUpdate();
    // Noted now, because waitForNewPage() overwrites the harness's address and needs the old one
    // to tell the two launchers apart.
    const std::string oldPage = harness.pageAddress;
    auto res = harness.client().Post("/api/update/install", harness.auth(), "", "application/json");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    EXPECT_EQ(res->body, "{\"restarting\":true}\n");
    // The launcher ends by itself after its answer, which leaves its files free for the updater to
    // replace.
    EXPECT_EQ(harness.waitForExit(std::chrono::seconds(20)), 0);

    ASSERT_TRUE(waitForNewPage(oldPage, std::chrono::seconds(90))) << "the new launcher never opened its page";
    EXPECT_EQ(get("/api/bootstrap").value("version", ""), "1.6.0");
    const auto files = tree(install);
    for (const auto& [name, content] : files) {
        // Neither the updater's temporary files nor the old ones it set aside may be left once the
        // new launcher runs.
        EXPECT_FALSE(name.ends_with(".update-temp")) << name;
        EXPECT_FALSE(name.ends_with(".update-old")) << name;
    }
    EXPECT_NE(files.at("resources/config/app.json").find("1.6.0"), std::string::npos);
}

TEST_F(SelfUpdate, AWrongDigestStartsNothingAndReportsTheError) {
    // A well-formed digest of other content, so the download itself succeeds and the comparison
    // fails.
    publish(releasePackage(), hexLower(platform::sha256("another package")));
    startOldLauncherAndSeeTheUpdate();
    // Taken while the launcher is running, so files it writes at its start do not count as
    // changes.
    const auto before = tree(install);
    auto res = harness.client().Post("/api/update/install", harness.auth(), "", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 500);
    EXPECT_EQ(res->body, "{\"error\":\"update package failed SHA-256 verification\"}\n");
    // The error is also kept in the status, where a later request still finds it.
    const Json update = get("/api/status")["update"];
    EXPECT_EQ(update.value("error", ""), "update package failed SHA-256 verification");
    EXPECT_FALSE(update.value("installing", false));
    EXPECT_FALSE(harness.waitForExit(std::chrono::seconds(2)).has_value());  // still running
    EXPECT_EQ(tree(install), before);
}

TEST_F(SelfUpdate, AnUnsafePackageLeavesTheInstallationAndRestartsTheOldLauncher) {
    const std::string unsafe = platform::joinNative(root.path(), "unsafe.zip");
    // The second name leads out of the installation into root, where the last check of this test
    // looks for it. The digest is published correctly, so the launcher accepts the download with
    // 200 and the refusal comes after it has ended.
    ASSERT_TRUE(writeZip(unsafe, {{exe("CorvaneLibrary"), "not a program"}, {"../escaped.txt", "x"}}));
    publish(unsafe);
    startOldLauncherAndSeeTheUpdate();
    const std::string oldPage = harness.pageAddress;
    const auto before = tree(install);
    auto res = harness.client().Post("/api/update/install", harness.auth(), "", "application/json");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    EXPECT_EQ(harness.waitForExit(std::chrono::seconds(20)), 0);
    // The old version comes back as a new process with a new page address, so the wait is the same
    // as after a successful update.
    ASSERT_TRUE(waitForNewPage(oldPage, std::chrono::seconds(90)));
    EXPECT_EQ(get("/api/bootstrap").value("version", ""), "1.5.2");
    EXPECT_EQ(tree(install), before);
    EXPECT_FALSE(platform::isFile(platform::joinNative(root.path(), "escaped.txt")));
}

TEST_F(SelfUpdate, APackageManagedLauncherReportsTheUpdateAndLeavesItToThePackageManager) {
    // The marker has to be in place before the launcher starts.
    writeText(platform::joinNative(install, kPackageManagedMarker), "deb\n");
    publish(releasePackage());
    startOldLauncherAndSeeTheUpdate();
    EXPECT_TRUE(get("/api/status")["update"].value("package_managed", false));
    const auto before = tree(install);
    auto res = harness.client().Post("/api/update/install", harness.auth(), "", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 409);
    EXPECT_NE(res->body.find("package manager"), std::string::npos) << res->body;
    EXPECT_FALSE(harness.waitForExit(std::chrono::seconds(2)).has_value());  // still running
    // The refusal comes before the download: the package was never asked for.
    EXPECT_EQ(fake.packageRequests(), 0);
    EXPECT_EQ(tree(install), before);
}

TEST_F(SelfUpdate, ALauncherKilledMidDownloadLeavesTheInstallationAndTheNextAttemptStartsClean) {
    publish(releasePackage());
    fake.packageMode(PackageMode::Dripping);
    startOldLauncherAndSeeTheUpdate();
    const auto before = tree(install);
    // Post() blocks until the launcher answers, so it needs a thread of its own. Client and
    // headers are copied into it, which keeps the thread apart from the harness that the test goes
    // on using.
    std::thread request([client = harness.client(), auth = harness.auth()]() mutable {
        (void)client.Post("/api/update/install", auth, "", "application/json");
    });
    // Waiting for the package request, and a little longer, puts the kill inside the download and
    // not before it.
    ASSERT_TRUE(waitUntil([&] { return fake.packageRequests() > 0; }, std::chrono::seconds(20)));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    endInstalledLaunchers();
    // Joined after the kill, because the lost connection is what ends the request.
    request.join();
    // Any exit code will do here, since the launcher was killed.
    ASSERT_TRUE(harness.waitForExit(std::chrono::seconds(10)).has_value());
    EXPECT_EQ(tree(install), before);

    fake.packageMode(PackageMode::Whole);
    // Same installation and same temporary folder as before, so whatever the broken download left
    // behind is still there and must not disturb this attempt.
    startOldLauncherAndSeeTheUpdate();
    const std::string oldPage = harness.pageAddress;
    auto res = harness.client().Post("/api/update/install", harness.auth(), "", "application/json");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    ASSERT_TRUE(waitForNewPage(oldPage, std::chrono::seconds(90)));
    EXPECT_EQ(get("/api/bootstrap").value("version", ""), "1.6.0");
}

}  // namespace
}  // namespace corvane::test
