/*
 * Checks the byte count that dirSize gives for a game folder. Each test builds a small tree in a
 * temporary folder, mostly through makeFile, and compares the result with a sum worked out by
 * hand. The sizes are chosen so that a file counted wrongly or missed changes the total visibly.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "discovery/dir_size.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "support/test_support.h"

namespace corvane {
namespace {

// The file is created empty and then stretched to the wanted length, so large sizes need no
// content to be written. It relies on writeText to make missing parent folders.
void makeFile(const std::string& root, std::string_view relative, std::uint64_t size) {
    const std::string path = platform::joinNative(root, relative);
    test::writeText(path, "");
    std::filesystem::resize_file(platform::fsPath(path), size);
}

TEST(DirSize, AddsFileSizesAndLeavesOutWorkingDataFolders) {
    test::TempDir dir;
    const std::string game = platform::joinNative(dir.path(), "Game");
    makeFile(game, "game.exe", 1000);
    makeFile(game, "data/level1.pak", 20000);
    makeFile(game, "data/deep/er/still/counted.bin", 300);
    makeFile(game, "data/empty.txt", 0);
    platform::makeDirs(platform::joinNative(game, "empty-folder"));
    makeFile(game, "Logs/run.log", 1 << 20);
    makeFile(game, "data/CACHE/shader.bin", 1 << 20);
    makeFile(game, "data/Temp/x.tmp", 1 << 20);
    makeFile(game, "crashdumps/dump.dmp", 1 << 20);
    makeFile(game, "cachefiles/kept.bin", 4);  // only exact names are left out
    // 1000 + 20000 + 300 + 0 + 4 = 21304. The four files of 1 << 20 bytes lie in working data
    // folders, matched in any letter case and below the top level too; counting a single one would
    // add 1048576.
    EXPECT_EQ(dirSize(game), 21304u);
    EXPECT_EQ(dirSize(game + std::string(1, preferredSeparator(platform::kNativePathStyle))), 21304u);

    EXPECT_EQ(dirSize(platform::joinNative(game, "data", "CACHE")), 0u) << "the starting folder is left out too";
    EXPECT_EQ(dirSize(platform::joinNative(game, "data")), 20300u);
    EXPECT_EQ(dirSize(platform::joinNative(dir.path(), "missing")), 0u);
    // A path that is missing or names a plain file has no folder to walk, so the answer is 0, not
    // the file's 1000 bytes.
    EXPECT_EQ(dirSize(platform::joinNative(game, "game.exe")), 0u);

    // Stopped: the walk takes no further entry.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(dirSize(game, stop.get_token()), 0u);
}

// Deep trees are walked past the depth where folders stop being opened
// relative to their parent, and a folder too large for one read of its
// listing is read whole.
TEST(DirSize, DeepTreesAndLargeFoldersAreCountedWhole) {
    test::TempDir dir;
    std::string deep = "game";
    for (int level = 0; level < 24; ++level) {
        deep += "/d" + std::to_string(level);
        makeFile(dir.path(), deep + "/f", 1);
    }
    for (int i = 0; i < 1500; ++i)
        makeFile(dir.path(), "game/many/a-file-name-long-enough-to-fill-the-listing-" + std::to_string(i), 2);
    // The 24 nested folders hold one byte each, and the 1500 files hold two bytes each, which
    // makes 3000. A walk that gave up at some depth, or read just part of the long listing, would
    // fall short.
    EXPECT_EQ(dirSize(platform::joinNative(dir.path(), "game")), 24u + 3000u);
}

TEST(DirSize, LinksAreCountedByThemselvesAndNeverFollowed) {
    if (platform::kNativePathStyle == PathStyle::Windows) GTEST_SKIP() << "links need privileges on Windows";
    namespace fs = std::filesystem;
    test::TempDir dir;
    makeFile(dir.path(), "game/a.bin", 100);
    makeFile(dir.path(), "elsewhere/big.bin", 1 << 20);
    const auto game = platform::fsPath(platform::joinNative(dir.path(), "game"));
    fs::create_directory_symlink(platform::fsPath(platform::joinNative(dir.path(), "elsewhere")), game / "linked");
    // This link leads back to the folder being measured, so a walk that followed it would meet the
    // same tree again and again. Following the other link would add the 1 << 20 bytes stored
    // outside the game.
    fs::create_directory_symlink(game, game / "loop");
    // A link's own size is the length of the path it holds.
    const auto linkSizes = fs::read_symlink(game / "linked").native().size() + fs::read_symlink(game / "loop").native().size();
    EXPECT_EQ(dirSize(platform::pathText(game)), 100 + linkSizes);
}

}  // namespace
}  // namespace corvane
