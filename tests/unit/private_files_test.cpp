// The program's own files: readable by their user only, and no temporary
// files of cut-off saves left behind.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/fs.h"
#include "platform/native_path.h"
#include "platform/process.h"
#include "support/test_support.h"

namespace corvane::platform {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

bool modesExist() { return kNativePathStyle != PathStyle::Windows; }

fs::perms permsOf(const std::string& path) { return fs::status(fsPath(path)).permissions() & fs::perms::mask; }

TEST(PrivateFiles, SavesAndTheDataFolderAreForTheirUserOnly) {
    if (!modesExist()) GTEST_SKIP() << "no file modes on this system";
    TempDir dir;
    const std::string folder = joinNative(dir.path(), "Data");
    ASSERT_TRUE(makeDirs(folder));
    fs::permissions(fsPath(folder), fs::perms(0755));
    ASSERT_TRUE(makePrivateDir(folder));
    EXPECT_EQ(permsOf(folder), fs::perms(0700));

    const std::string file = joinNative(folder, "config.json");
    ASSERT_TRUE(writeFileAtomic(file, "{}"));
    EXPECT_EQ(permsOf(file), fs::perms(0600));
    // A file an older version left readable to all becomes private with its next save.
    fs::permissions(fsPath(file), fs::perms(0644));
    ASSERT_TRUE(writeFileAtomic(file, "{ }"));
    EXPECT_EQ(permsOf(file), fs::perms(0600));
}

TEST(PrivateFiles, LeftoversOfEndedSavesAreRemovedAndNothingElse) {
    TempDir dir;
    // A process id no system hands out (above every pid_max), and this test's
    // own process, which is running.
    const std::string gone = "4294967290";
    const std::string running = std::to_string(currentProcessId());
    const std::vector<std::string> leftovers = {"config.json.tmp-" + gone + "-0", "library.json.tmp-" + gone + "-17"};
    const std::vector<std::string> kept = {"config.json",          "config.json.tmp-" + running + "-3",
                                           "notes.tmp-1-x",        "library.json.tmp-",
                                           ".tmp-" + gone + "-1",  "config.json.tmp-" + gone};
    for (const auto& name : leftovers) test::writeText(joinNative(dir.path(), name), "x");
    for (const auto& name : kept) test::writeText(joinNative(dir.path(), name), "x");

    EXPECT_EQ(removeSaveLeftovers(dir.path()), 2);
    for (const auto& name : leftovers) EXPECT_FALSE(isFile(joinNative(dir.path(), name))) << name;
    for (const auto& name : kept) EXPECT_TRUE(isFile(joinNative(dir.path(), name))) << name;
    EXPECT_EQ(removeSaveLeftovers(joinNative(dir.path(), "missing")), 0);
}

}  // namespace
}  // namespace corvane::platform
