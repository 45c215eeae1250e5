// The launcher starts its taskbar task once the app window is open. Every
// attempt of the task writes the icon file into the data folder first, so
// the file shows that the task runs: under Wine it appears (no Edge window
// turns up there, so the task keeps trying); on Linux there is nothing to
// do and it never does.
#include <gtest/gtest.h>

#include <thread>

#include "host/embedded_resources.h"
#include "integration/launcher_harness.h"
#include "platform/fs.h"
#include "platform/native_path.h"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

TEST(LauncherTaskbar, TheAppWindowStartsTheTaskWhereTheSystemHasATaskbarIdentity) {
    LauncherHarness launcher;
    launcher.start();
    ASSERT_TRUE(launcher.waitForPage()) << launcher.stderrText();
    ASSERT_EQ(launcher.browserCalls().size(), 1u);
    const std::string icon = platform::joinNative(launcher.dataDir(), "CorvaneLibrary.ico");
    if (platform::kNativePathStyle == PathStyle::Windows) {
        std::string_view builtIn;
        for (const auto& f : embeddedFiles())
            if (f.path == "assets/corvane-library.ico") builtIn = f.data;
        ASSERT_FALSE(builtIn.empty());
        EXPECT_TRUE(waitUntil([&] { return readText(icon) == builtIn; }, 20s));
    } else {
        std::this_thread::sleep_for(1500ms);
        EXPECT_FALSE(platform::isFile(icon));
    }
    EXPECT_EQ(launcher.stderrText(), "");
}

}  // namespace
}  // namespace corvane::test
