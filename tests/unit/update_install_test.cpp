/*
 * Runs the download, verification and start of an update against a fake server and temporary
 * folders, with program starts recorded. UpdateInstall supplies the paths, the served package and
 * the services, and its tests call downloadAndApplyUpdate directly. UpdateCheck builds on it and
 * goes in through checkForUpdates, which may hand the installation to a background thread. Such a
 * thread writes to members the test reads too, so the tests clear threads before they look at
 * started.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <functional>
#include <thread>

#include "fakes/fake_update_server.h"
#include "platform/crypto.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "platform/system.h"
#include "support/test_support.h"
#include "support/text.h"
#include "update/updates.h"

namespace corvane {
namespace {

using test::FakeUpdateServer;
using test::PackageMode;

// A launcher installation and a temporary folder, with the program start
// recorded instead of made.
class UpdateInstall : public ::testing::Test {
protected:
    // Lays out what an installation needs: the updater program beside the launcher and the package
    // the fake serves. The lambdas capture this, so they see the members as they are when called.
    UpdateInstall() {
        platform::makeDirs(installDir);
        platform::makeDirs(tempDir);
        test::writeText(launcher, "launcher");
        test::writeText(platform::joinNative(installDir, updaterProgramName()), "updater program");
        test::writeText(package, packageBytes);
        services.fetch = [this](const http::Request& r) { return client.fetch(r); };
        services.startProgram = [this](const platform::ProcessSpec& start) -> Result<std::int64_t> {
            started.push_back(start);
            return 4242;
        };
        services.tempFolder = tempDir;
        services.launcherPath = launcher;
        services.launcherPid = 777;
        fake.publish({.packagePath = package, .sha256 = digest});
    }

    UpdateState available() const {
        return {.Available = true, .Version = "1.6.0", .URL = fake.packageURL(), .SHA256 = digest};
    }
    std::string work(std::string_view file) const {
        return platform::joinNative(tempDir, kUpdateWorkFolder, file);
    }

    // Members are built in this order: the paths need dir, launcher needs installDir, and digest
    // needs packageBytes. Moving one above what it reads would use that value before it is built.
    test::TempDir dir;
    std::string installDir = platform::joinNative(dir.path(), "install");
    std::string tempDir = platform::joinNative(dir.path(), "tmp");
    std::string launcher = platform::joinNative(installDir, std::string("CorvaneLibrary") + platform::kProgramSuffix);
    std::string package = platform::joinNative(dir.path(), "served.zip");
    std::string packageBytes = std::string(300000, 'p') + "end";
    std::string digest = hexLower(platform::sha256(packageBytes));
    FakeUpdateServer fake;
    http::Client client;
    std::vector<platform::ProcessSpec> started;
    UpdateServices services;
};

TEST_F(UpdateInstall, DownloadsVerifiesCopiesTheUpdaterAndStartsTheCopy) {
    test::writeText(work("stale-from-last-time"), "old");
    UpdateState update = available();
    update.SHA256 = "  " + digest + " ";
    // The digest ends up padded and in upper case, so the comparison must ignore both. toupper
    // needs a value in the unsigned char range, hence the inner cast.
    for (char& c : update.SHA256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto done = downloadAndApplyUpdate(update, services);
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_EQ(test::readText(work(kUpdatePackageFile)), packageBytes);
    EXPECT_EQ(test::readText(work(updaterRunnerName())), "updater program");
    EXPECT_FALSE(platform::isFile(work("stale-from-last-time")));
    ASSERT_EQ(started.size(), 1u);
    // The copy in the work folder is started, not the installed updater, while --target and
    // --restart still point at the installation.
    EXPECT_EQ(started[0].program, work(updaterRunnerName()));
    EXPECT_EQ(started[0].args, (std::vector<std::string>{"--package", work(kUpdatePackageFile), "--target", installDir,
                                                         "--pid", "777", "--restart", launcher}));
    EXPECT_TRUE(started[0].hideFirstWindow);
}

TEST_F(UpdateInstall, NothingStartsUnlessTheWholePackageMatchesItsDigest) {
    struct Case {
        const char* what;
        PackageMode mode;
        std::string sha;
        std::string url;
        std::string message;  // exact, or a prefix when it ends in "*"
    };
    const std::string wrong = hexLower(platform::sha256("something else"));
    // An empty url keeps the address from available(), "-" clears it and other text replaces it;
    // the separate mark is needed because empty already means no change. An empty sha is passed on
    // as it is and must fail just as a mismatch does.
    const Case cases[] = {
        {"wrong digest", PackageMode::Whole, wrong, "", "update package failed SHA-256 verification"},
        {"no digest", PackageMode::Whole, "", "", "update package failed SHA-256 verification"},
        {"not found", PackageMode::NotFound, digest, "", "update download returned HTTP 404"},
        {"cut short", PackageMode::Truncated, digest, "", "*"},
        {"no address", PackageMode::Whole, digest, "-", "The update package URL is missing."},
        {"plain http elsewhere", PackageMode::Whole, digest, "http://example.invalid/p.zip", "*"},
    };
    for (const auto& c : cases) {
        fake.packageMode(c.mode);
        UpdateState update = available();
        update.SHA256 = c.sha;
        if (c.url == "-") update.URL.clear();
        else if (!c.url.empty()) update.URL = c.url;
        auto done = downloadAndApplyUpdate(update, services);
        ASSERT_FALSE(done) << c.what;
        // A message of "*" asks just for some non-empty text; anything else is compared in full.
        if (c.message != "*") EXPECT_EQ(done.error().message, c.message) << c.what;
        else EXPECT_FALSE(done.error().message.empty()) << c.what;
        EXPECT_TRUE(started.empty()) << c.what;
    }
    EXPECT_EQ(test::readText(launcher), "launcher");
}

TEST_F(UpdateInstall, APackageOverTheCapIsRefusedWhileItStreams) {
    fake.packageMode(PackageMode::Endless);
    services.maxPackageBytes = 8 << 20;
    auto done = downloadAndApplyUpdate(available(), services);
    ASSERT_FALSE(done);
    EXPECT_TRUE(started.empty());
    // Streamed to disk up to the cap, never further.
    std::error_code ec;
    // When file_size fails it returns the largest uintmax_t value, so a package file that is not
    // there would fail this check too.
    EXPECT_LE(std::filesystem::file_size(platform::fsPath(work(kUpdatePackageFile)), ec), services.maxPackageBytes);
}

TEST_F(UpdateInstall, ADrippingPackageStillArrivesWhole) {
    packageBytes = std::string(2000, 'd');
    digest = hexLower(platform::sha256(packageBytes));
    test::writeText(package, packageBytes);
    fake.publish({.packagePath = package, .sha256 = digest});
    fake.packageMode(PackageMode::Dripping);
    auto done = downloadAndApplyUpdate(available(), services);
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_EQ(test::readText(work(kUpdatePackageFile)), packageBytes);
}

TEST_F(UpdateInstall, AMissingUpdaterOrFailedStartIsReported) {
    std::filesystem::remove(platform::fsPath(platform::joinNative(installDir, updaterProgramName())));
    auto missing = downloadAndApplyUpdate(available(), services);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, updaterProgramName() + " is missing from the installation folder");

    // The updater is put back so that the second run gets as far as the start, whose own error
    // must come through unchanged.
    test::writeText(platform::joinNative(installDir, updaterProgramName()), "updater program");
    services.startProgram = [](const platform::ProcessSpec&) -> Result<std::int64_t> { return fail("no start"); };
    auto notStarted = downloadAndApplyUpdate(available(), services);
    ASSERT_FALSE(notStarted);
    EXPECT_EQ(notStarted.error().message, "no start");
}

TEST_F(UpdateInstall, CopyFileCopiesEveryByteAndReportsFailures) {
    std::string big;
    // 3 * (1 << 20) / 7 is 449,389 in whole numbers, so big is 3,145,723 bytes, five short of 3
    // MiB. Seven never divides a power of two, so neighbouring blocks of such a size differ, and
    // swapping or repeating one would show.
    for (int i = 0; i < 3 * (1 << 20) / 7; ++i) big += "0123456";
    const std::string from = platform::joinNative(dir.path(), "from.bin");
    const std::string to = platform::joinNative(dir.path(), "to.bin");
    test::writeText(from, big);
    test::writeText(to, std::string(5 << 20, 'x'));  // longer: truncated
    ASSERT_TRUE(copyFile(from, to));
    EXPECT_EQ(test::readText(to), big);
    EXPECT_FALSE(copyFile(platform::joinNative(dir.path(), "missing"), to));
    EXPECT_FALSE(copyFile(from, platform::joinNative(dir.path(), "no-folder", "to.bin")));
}

// The automatic path and the endpoint rule share one test-and-set.
class UpdateCheck : public UpdateInstall {
protected:
    // The running version is 1.5.2, the fake offers 1.6.0 and both automatic switches are on, so a
    // single checkForUpdates call goes through to an installation unless a test changes ctx first.
    UpdateCheck() {
        ctx.services = services;
        ctx.settings = {"1.5.2", fake.manifestURL(), true, true};
        // Each job gets a jthread of its own and that thread's stop token. Destroying a jthread
        // requests a stop and then joins, so threads.clear() both signals the work to end and
        // waits for it.
        ctx.runInBackground = [this](std::function<void(std::stop_token)> work) {
            threads.emplace_back([work = std::move(work)](std::stop_token stop) { work(stop); });
        };
        ctx.exitLauncher = [this](int status) { exitStatus = status; };
        ctx.autoInstallDelay = std::chrono::milliseconds(10);
        ctx.exitDelayAfterAutoInstall = std::chrono::milliseconds(1);
    }
    // Workers can reach ctx, status and the fixture itself, so they are joined before any of these
    // is destroyed.
    ~UpdateCheck() override { threads.clear(); }

    UpdateState current() { return status.get(); }

    UpdateStatus status;
    // -1 means exitLauncher was not called. It is atomic because a worker may store the value
    // while the test polls it.
    std::atomic<int> exitStatus{-1};
    UpdateContext ctx{.status = status};
    std::vector<std::jthread> threads;
};

TEST_F(UpdateCheck, AHigherVersionIsInstalledAutomaticallyAndEndsTheLauncher) {
    checkForUpdates(ctx);
    EXPECT_EQ(fake.lastUserAgent(), "CorvaneLibrary/1.5.2");
    ASSERT_TRUE(test::waitUntil([&] { return exitStatus != -1; }, std::chrono::seconds(10)));
    // started has no lock, so the worker is joined before its size is read. A changed exitStatus
    // alone would not prove that the worker has finished.
    threads.clear();
    EXPECT_EQ(exitStatus, 0);
    EXPECT_EQ(started.size(), 1u);
    EXPECT_TRUE(current().Installing);
}

TEST_F(UpdateCheck, SwitchesDecideWhetherAnythingIsDownloaded) {
    // One switch on its own is not enough: the update is announced either way, but its package is
    // not requested.
    for (auto [download, install] : {std::pair{true, false}, std::pair{false, true}}) {
        ctx.settings.AutoDownload = download;
        ctx.settings.AutoInstall = install;
        checkForUpdates(ctx);
        threads.clear();
        EXPECT_TRUE(current().Available);
        EXPECT_EQ(fake.packageRequests(), 0);
    }
    EXPECT_EQ(exitStatus, -1);
}

TEST_F(UpdateCheck, AFailedAutomaticInstallationLeavesItsErrorAndAllowsAnother) {
    // Publishes the digest of other content, so the comparison after the download fails.
    // Installing must be dropped again, since beginInstall refuses while it is set.
    fake.publish({.packagePath = package, .sha256 = hexLower(platform::sha256("other"))});
    checkForUpdates(ctx);
    ASSERT_TRUE(test::waitUntil([&] { return !current().Error.empty(); }, std::chrono::seconds(10)));
    threads.clear();
    const UpdateState after = current();
    EXPECT_EQ(after.Error, "update package failed SHA-256 verification");
    EXPECT_FALSE(after.Installing);
    EXPECT_TRUE(after.Available);
    EXPECT_EQ(exitStatus, -1);
    EXPECT_TRUE(started.empty());
}

TEST_F(UpdateCheck, UnusableAnswersChangeNothingAndTransportFailuresOnlyTheError) {
    ctx.settings.AutoDownload = false;
    checkForUpdates(ctx);
    // The baseline for the rest of the test. Downloading is off, so no installation alters the
    // state between the comparisons, and comparing the JSON covers every field that toJson writes.
    const UpdateState found = current();
    ASSERT_TRUE(found.Available);
    // The 500 answer is ignored although its body names a higher version, so a good body does not
    // make up for a bad HTTP status.
    for (auto [status, body] : {std::pair{500, std::string(R"({"version":"9.9.9","url":"u"})")},
                                std::pair{200, std::string("not json")}, std::pair{200, std::string(R"({"url":"u"})")}}) {
        fake.manifestOverride(status, body);
        checkForUpdates(ctx);
        EXPECT_EQ(toJson(current()), toJson(found)) << body;
    }
    ctx.settings.ManifestURL = "http://127.0.0.1:1/latest.json";  // nobody listens
    checkForUpdates(ctx);
    UpdateState failed = current();
    EXPECT_FALSE(failed.Error.empty());
    // With Error cleared the state must equal the baseline, which shows that the failed request
    // changed nothing else and the update stays on offer.
    failed.Error.clear();
    EXPECT_EQ(toJson(failed), toJson(found));

    ctx.settings.ManifestURL.clear();
    const int before = fake.manifestRequests();
    checkForUpdates(ctx);
    EXPECT_EQ(fake.manifestRequests(), before);
}

TEST_F(UpdateCheck, APackageManagedLauncherReportsTheUpdateButNeverFetchesIt) {
    ctx.settings.PackageManaged = true;  // every automatic switch stays on
    checkForUpdates(ctx);
    threads.clear();
    const UpdateState found = current();
    EXPECT_TRUE(found.Available);
    EXPECT_EQ(found.Version, "1.6.0");
    EXPECT_EQ(toJson(found).value("package_managed", false), true);
    UpdateState copy;
    // Taking the installation through beginInstall is refused as well, so the rule does not depend
    // on the automatic path alone.
    EXPECT_FALSE(beginInstall(ctx.status, copy));
    EXPECT_FALSE(current().Installing);
    EXPECT_EQ(fake.packageRequests(), 0);
    EXPECT_TRUE(started.empty());
    EXPECT_EQ(exitStatus, -1);
    EXPECT_FALSE(platform::isDir(platform::joinNative(tempDir, kUpdateWorkFolder)));
}

TEST(PackageManagedMarker, OnlyARegularFileBesideTheLauncherCounts) {
    test::TempDir dir;
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
        bool managed;
    };
    const Case cases[] = {
        {"nothing", [](const std::string&) {}, false},
        {"the marker", [](const std::string& d) { test::writeText(platform::joinNative(d, kPackageManagedMarker), ""); },
         true},
        {"a folder of that name",
         [](const std::string& d) { platform::makeDirs(platform::joinNative(d, kPackageManagedMarker)); }, false},
        {"the marker one level down",
         [](const std::string& d) { test::writeText(platform::joinNative(d, "sub", kPackageManagedMarker), ""); },
         false},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Every case gets a numbered folder of its own, so a marker made by one cannot count for
        // the next.
        const std::string launcherDir = platform::joinNative(dir.path(), std::to_string(n++));
        platform::makeDirs(launcherDir);
        c.make(launcherDir);
        EXPECT_EQ(isPackageManaged(launcherDir), c.managed) << c.what;
    }
    EXPECT_FALSE(isPackageManaged(""));
}

TEST_F(UpdateCheck, OnlyOneInstallationAtATime) {
    // beginInstall sets Installing and hands out the state; the second call fails because the flag
    // is already set. failInstall clears it and stores the message, and the last call shows that a
    // failed attempt does not block another.
    status.set(available());
    UpdateState copy;
    ASSERT_TRUE(beginInstall(ctx.status, copy));
    EXPECT_TRUE(copy.Installing);
    EXPECT_FALSE(beginInstall(ctx.status, copy));
    // A check that lands meanwhile keeps the flag.
    ctx.settings.AutoDownload = false;
    checkForUpdates(ctx);
    EXPECT_TRUE(current().Installing);
    failInstall(ctx.status, "boom");
    EXPECT_FALSE(current().Installing);
    EXPECT_EQ(current().Error, "boom");
    EXPECT_TRUE(beginInstall(ctx.status, copy));
}

}  // namespace
}  // namespace corvane
