// How the Linux build shows its page when no app window can be opened.
#include <gtest/gtest.h>

#include "integration/launcher_harness.h"

namespace corvane::test {
namespace {

TEST(LauncherOnLinux, WithoutADisplayWritesOnlyThePageAddressToStandardError) {
    LauncherHarness launcher;
    launcher.start({.display = false});
    ASSERT_TRUE(launcher.waitForPage()) << launcher.stderrText();
    EXPECT_EQ(launcher.stderrText(), launcher.pageAddress + "\n");
    EXPECT_TRUE(launcher.browserCalls().empty());
    EXPECT_TRUE(launcher.openerCalls().empty());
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
