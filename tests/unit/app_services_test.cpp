#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "app/app_services.h"
#include "fakes/fake_cloud.h"
#include "support/test_support.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
constexpr const char* kSync = "/api/v1/library/sync";

// The services over an app context on a temporary folder, the cloud side
// pointed at a fake cloud service.
class AppServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        app_.session.app.RemoteSyncEnabled = true;
        app_.session.app.APIBaseURL = cloud_.baseURL();
        services_.emplace(app_, "/nowhere/CorvaneLibrary");
    }

    bool waitForSyncCall() {
        for (auto until = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < until;) {
            if (!cloud_.callsTo(kSync).empty()) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    test::FakeCloud cloud_;
    test::TempDir dir_;
    AppContext app_{dir_.path()};
    std::optional<AppServices> services_;
};

TEST_F(AppServicesTest, TheAppsHooksAndTheAPIContextReachTheMembers) {
    const api::ApiContext& api = services_->api;
    EXPECT_EQ(api.selfUpdate, &services_->updates);
    EXPECT_EQ(api.cloud, &services_->cloud.sync);
    EXPECT_EQ(api.dataDir, app_.dataDir);
    EXPECT_EQ(services_->updates.services.launcherPath, "/nowhere/CorvaneLibrary");

    // The library sync hook runs a sync through the queue, the cloud context
    // and its client.
    app_.requestLibrarySync();
    EXPECT_TRUE(waitForSyncCall());

    // The first exit request wins.
    app_.requestExit(3);
    app_.requestExit(4);
    EXPECT_EQ(services_->exitSignal.wait(), 3);
}

TEST_F(AppServicesTest, EndingStopsTheTasksFirstCuttingACloudRequestShort) {
    cloud_.answer(kSync, test::CloudAnswer{.mode = test::CloudAnswer::Mode::Silent});
    app_.requestLibrarySync();
    ASSERT_TRUE(waitForSyncCall());

    // The sync waits on an answer that never comes; the request's own time-out
    // is 10 s, the stop ends it at once.
    const auto started = std::chrono::steady_clock::now();
    services_.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    EXPECT_EQ(app_.tasks.running(), 0u);
    EXPECT_FALSE(app_.tasks.start([](std::stop_token) {}));

    // The hooks no longer lead into what is gone.
    app_.requestLibrarySync();
    app_.requestScan();
    app_.requestExit(1);
}

}  // namespace
}  // namespace corvane
