/*
 * Checks that FolderListings, which remembers what folders contain, gives the same answers as
 * asking the system for each path. One object is asked repeatedly, because the first lookup in a
 * folder and later ones can be answered in different ways. The tests compare it with
 * platform::isDir and platform::isFile, then pin down where a remembered listing differs from the
 * disk: after files were added or removed. The last test finds an entry whose name differs in
 * case.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "discovery/folder_listings.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "support/test_support.h"

namespace corvane {
namespace {

using platform::joinNative;
namespace fs = std::filesystem;

// Whatever a listing holds, every answer is the one the system gives: asked
// twice, so that the second answer comes from the folder's listing.
TEST(FolderListings, AnswersAsTheSystemDoes) {
    test::TempDir dir;
    const std::string games = joinNative(dir.path(), "Games");
    platform::makeDirs(joinNative(games, "Space Game"));
    platform::makeDirs(joinNative(dir.path(), "Empty"));
    test::writeText(joinNative(games, "notes.txt"), "x");
    // Besides a folder, a file and an absent name, this holds two that are not plain entry names:
    // a path below an entry, and ".".
    std::vector<std::string> names = {"Space Game", "notes.txt", "missing", "Space Game/inside", "."};
    if (platform::kNativePathStyle == PathStyle::Posix) {
        // Errors from making the links are collected instead of thrown. The comparisons hold even
        // without a link, as the expected answers also come from the system.
        std::error_code ec;
        fs::create_directory_symlink(platform::fsPath(joinNative(games, "Space Game")),
                                     platform::fsPath(joinNative(games, "folder link")), ec);
        // The target "gone" is not created, so the system calls this link neither file nor folder,
        // and a listing that went by the bare name would be wrong.
        fs::create_symlink(platform::fsPath(joinNative(games, "gone")), platform::fsPath(joinNative(games, "broken")), ec);
        fs::create_symlink(platform::fsPath(joinNative(games, "notes.txt")), platform::fsPath(joinNative(games, "file link")),
                           ec);
        names.insert(names.end(), {"folder link", "broken", "file link"});
    }
    std::vector<std::string> paths;
    for (const auto& name : names) paths.push_back(joinNative(games, name));
    // Adds a folder that does not exist and one without entries, each asked for a direct child and
    // a deeper path.
    for (const auto* name : {"anything", "x/y"}) {
        paths.push_back(joinNative(dir.path(), "No Such Folder", name));
        paths.push_back(joinNative(dir.path(), "Empty", name));
    }

    // Shared by both rounds on purpose: what the first round learns is what the second is answered
    // from.
    FolderListings listings;
    for (int round = 0; round < 2; ++round) {
        for (const auto& path : paths) {
            EXPECT_EQ(listings.isDir(path), platform::isDir(path)) << path << ", round " << round;
            EXPECT_EQ(listings.isFile(path), platform::isFile(path)) << path << ", round " << round;
        }
        for (const auto& name : names) {
            const std::string path = joinNative(games, name);
            EXPECT_EQ(listings.exists(games, name, path), platform::isDir(path) || platform::isFile(path))
                << path << ", round " << round;
        }
    }
    // Answers kept from the system, asked in the other orders: a path found
    // to exist, then asked which it is; one half known, then the other.
    for (int order = 0; order < 2; ++order) {
        // Each order starts with nothing remembered. Order 0 asks exists first and then which kind
        // it is; order 1 asks for the kinds first, so exists can be answered from them.
        FolderListings fresh;
        for (int round = 0; round < 2; ++round)
            for (const auto& name : names) {
                const std::string path = joinNative(games, name);
                const bool isDir = platform::isDir(path), isFile = platform::isFile(path);
                if (order == 0) {
                    EXPECT_EQ(fresh.exists(games, name, path), isDir || isFile) << path;
                }
                EXPECT_EQ(fresh.isFile(path), isFile) << path << ", order " << order;
                EXPECT_EQ(fresh.isDir(path), isDir) << path << ", order " << order;
                if (order == 1) {
                    EXPECT_EQ(fresh.exists(games, name, path), isDir || isFile) << path;
                }
            }
    }
}

// A yes only from a listing: a file made after the folder was listed is no
// listed file, and a file removed since still is.
TEST(FolderListings, ListsAsFileOnlyWhatItsListingNames) {
    test::TempDir dir;
    const std::string art = joinNative(dir.path(), "art");
    platform::makeDirs(joinNative(art, "sub"));
    test::writeText(joinNative(art, "a.jpg"), "x");
    test::writeText(joinNative(art, "b.jpg"), "x");
    FolderListings listings;
    // The same question gets a different answer the second time, since the first lookup does not
    // yet list the folder. A caller must therefore read a no as "not known", not as "not there".
    EXPECT_FALSE(listings.listsAsFile(joinNative(art, "a.jpg"))) << "one lookup lists nothing";
    EXPECT_TRUE(listings.listsAsFile(joinNative(art, "a.jpg")));
    // Both changes come after the listing was taken. The new file stays unknown to it, and the
    // removed b.jpg still gets a yes.
    test::writeText(joinNative(art, "new.jpg"), "x");
    fs::remove(platform::fsPath(joinNative(art, "b.jpg")));
    EXPECT_FALSE(listings.listsAsFile(joinNative(art, "new.jpg")));
    EXPECT_TRUE(listings.listsAsFile(joinNative(art, "b.jpg")));
    for (const auto* name : {"sub", "missing.jpg", ""})
        EXPECT_FALSE(listings.listsAsFile(joinNative(art, name))) << name;
    EXPECT_FALSE(listings.listsAsFile(""));
}

TEST(FolderListings, OtherSpellingsFirstInByteOrder) {
    test::TempDir dir;
    platform::makeDirs(joinNative(dir.path(), "Beta"));
    // Where names differ by case, both spellings can exist side by side. "BETA" comes first
    // because "E" is byte 0x45 and "e" is 0x65.
    if (platform::kNativePathStyle == PathStyle::Posix) platform::makeDirs(joinNative(dir.path(), "BETA"));
    const std::string first = platform::kNativePathStyle == PathStyle::Posix ? "BETA" : "Beta";
    FolderListings listings;
    EXPECT_EQ(listings.entryOfAnyCase(dir.path(), "beta"), first);
    EXPECT_EQ(listings.entryOfAnyCase(dir.path(), "bEtA"), first);
    EXPECT_EQ(listings.entryOfAnyCase(dir.path(), "gamma"), std::nullopt);
    // A folder that does not exist gives the same empty answer as a name without a match.
    EXPECT_EQ(listings.entryOfAnyCase(joinNative(dir.path(), "missing"), "beta"), std::nullopt);
}

}  // namespace
}  // namespace corvane
