// The parts of the user's own entries below the routes: the pictures the
// user uploads and the folder browser.
#include <gtest/gtest.h>

#include <filesystem>

#include "artwork/artwork_store.h"
#include "artwork/user_pictures.h"
#include "platform/browse.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "support/test_support.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace corvane {
namespace {

// The PNG signature padded with zeros to the wanted size. It is no decodable picture, so it only
// serves checks that look at the signature and the size. A size below 8 would cut the signature
// itself.
std::string pngBytes(std::size_t size) {
    std::string bytes("\x89PNG\r\n\x1a\n", 8);
    bytes.resize(size, '\0');
    return bytes;
}

// An upload goes through three calls that share the data folder: storeUpload checks the bytes and
// returns a file name, claimUpload turns that name into a path once, and removeUserPicture deletes
// the file behind the path.
TEST(UserPictures, UploadsAreCheckedLikeDownloadsAndEachIsUsedOnce) {
    test::TempDir dir;
    const std::string data = dir.path();
    struct Row {
        const char* what;
        std::string bytes;
        std::string error;
    };
    // Both text rows are far longer than the 100 bytes of the short PNG, so it is their content
    // that gets them refused and not their size. Messages are compared word for word: rewording
    // one means changing this table too.
    const Row refused[] = {
        {"text", std::string(4096, 'a'), "This file is not a JPEG, PNG, WebP or GIF picture."},
        {"markup named as a picture", "<html><script>alert(1)</script>" + std::string(2000, ' '),
         "This file is not a JPEG, PNG, WebP or GIF picture."},
        {"too small", pngBytes(100), "The picture is too small to show."},
        {"over the cap", pngBytes(kPictureLimit + 1), "The picture is larger than 16 MB."},
    };
    for (const Row& row : refused) {
        auto stored = storeUpload(data, row.bytes);
        ASSERT_FALSE(stored) << row.what;
        EXPECT_EQ(stored.error().kind, ErrorKind::BadInput) << row.what;
        EXPECT_EQ(stored.error().message, row.error) << row.what;
    }

    // The limit is inclusive: exactly kPictureLimit bytes are stored, while one byte more is
    // refused in the table above.
    auto name = storeUpload(data, pngBytes(kPictureLimit));
    ASSERT_TRUE(name) << name.error().message;
    EXPECT_TRUE(name->ends_with(".png"));
    auto path = claimUpload(data, *name);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, platform::joinNative(data, "artwork", "user", *name));
    EXPECT_EQ(platform::readFile(*path)->size(), kPictureLimit);
    // An upload becomes one entry's picture only; names that are not an
    // upload's are refused before any file is looked at.
    EXPECT_FALSE(claimUpload(data, *name));
    // Both long names have the 32 hexadecimal digits, but one ends in .exe and the other is
    // written in capitals, so each shows one rule by itself.
    for (const char* bad : {"", "../library.json", "upload-x.png", "0123456789abcdef0123456789abcdef.exe",
                            "0123456789ABCDEF0123456789ABCDEF.png", "/etc/passwd"})
        EXPECT_EQ(claimUpload(data, bad).error().kind, ErrorKind::BadInput) << bad;

    // Only the user's own pictures are ever removed.
    const std::string cached = dir.sub("artwork/0123_banner.png");
    // This file lies in artwork itself, one level above the artwork/user folder of claimed
    // pictures. Being inside the data folder is therefore not enough for a file to be removed.
    test::writeText(cached, "png");
    removeUserPicture(data, cached);
    EXPECT_TRUE(platform::isFile(cached));
    removeUserPicture(data, *path);
    EXPECT_FALSE(platform::isFile(*path));
}

TEST(FolderBrowser, ListsFoldersThenProgramsAndResolvesLinks) {
    test::TempDir dir;
    const std::string root = dir.sub("root");
    platform::makeDirs(platform::joinNative(root, "Games", "Zeta"));
    platform::makeDirs(platform::joinNative(root, "apps"));
    platform::makeDirs(platform::joinNative(root, ".hidden"));
    const std::string outside = dir.sub("outside");
    platform::makeDirs(outside);
#ifdef _WIN32
    // Both kinds of Windows program are expected in the listing, while readme.txt is not.
    const std::string program = "run.exe", script = "setup.bat";
    test::writeText(platform::joinNative(root, program), "MZ");
    test::writeText(platform::joinNative(root, script), "@echo off");
    test::writeText(platform::joinNative(root, "readme.txt"), "text");
    const std::vector<std::string> expected = {"apps", "Games", ".hidden", "run.exe", "setup.bat"};
#else
    const std::string program = "run.sh";
    test::writeText(platform::joinNative(root, program), "#!/bin/sh\n");
    ::chmod(platform::joinNative(root, program).c_str(), 0755);
    test::writeText(platform::joinNative(root, "readme.txt"), "text");
    // A link to a folder outside, and a loop of links back to the folder itself.
    std::filesystem::create_directory_symlink(outside, platform::fsPath(platform::joinNative(root, "linked")));
    std::filesystem::create_directory_symlink(root, platform::fsPath(platform::joinNative(root, "Games", "loop")));
    std::filesystem::create_symlink(platform::joinNative(root, "nowhere"),
                                    platform::fsPath(platform::joinNative(root, "dangling")));
    // Folders sort without regard to case, so apps comes before Games, where byte order would put
    // the capital first. The dotted folder follows the other folders and programs come last. A
    // link to a folder counts as a folder; readme.txt and the dangling link are left out.
    const std::vector<std::string> expected = {"apps", "Games", "linked", ".hidden", "run.sh"};
#endif
    auto listing = platform::browseFolder(root, 100);
    ASSERT_TRUE(listing) << listing.error().message;
    std::vector<std::string> names;
    for (const auto& e : listing->Entries) names.push_back(e.Name);
    EXPECT_EQ(names, expected);
    EXPECT_FALSE(listing->Truncated);
    // The listing reports resolved paths, and the temporary folder may itself be reached through a
    // link, so the expected parent has to be resolved as well.
    EXPECT_EQ(listing->Parent, platform::pathText(std::filesystem::canonical(platform::fsPath(root)).parent_path()));
    EXPECT_FALSE(listing->Entries.back().IsFolder);
    EXPECT_TRUE(platform::isRunnableProgram(listing->Entries.back().Path));
    EXPECT_FALSE(platform::isRunnableProgram(platform::joinNative(root, "readme.txt")));
    // Folders normally carry execute bits on Linux, so the permission alone must not make one a
    // program.
    EXPECT_FALSE(platform::isRunnableProgram(platform::joinNative(root, "apps")));
#ifndef _WIN32
    // Each link is listed under its target: going through the loop lands
    // back on the folder itself, never on a path that grows.
    auto games = platform::browseFolder(platform::joinNative(root, "Games"), 100);
    ASSERT_TRUE(games);
    ASSERT_EQ(games->Entries.size(), 2u);
    EXPECT_EQ(games->Entries[0].Name, "loop");
    EXPECT_EQ(games->Entries[0].Path, listing->Path);
    auto through = platform::browseFolder(platform::joinNative(root, "Games", "loop", "Games", "loop"), 100);
    ASSERT_TRUE(through);
    EXPECT_EQ(through->Path, listing->Path);
    // Root reads a folder whatever its mode, so with mode 0 both expectations below would fail for
    // that user.
    if (::geteuid() != 0) {
        ::chmod(platform::joinNative(root, "apps").c_str(), 0);
        auto again = platform::browseFolder(root, 100);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->Entries.front().Name, "Games");  // a folder this user cannot read is not offered
        EXPECT_EQ(platform::browseFolder(platform::joinNative(root, "apps"), 100).error().kind, ErrorKind::Forbidden);
        ::chmod(platform::joinNative(root, "apps").c_str(), 0755);
    }
#endif
    // The limit cuts the listing short and says so.
    auto cut = platform::browseFolder(root, 2);
    ASSERT_TRUE(cut);
    // The full listing above has five entries, so a limit of 2 has to leave some out.
    EXPECT_EQ(cut->Entries.size(), 2u);
    EXPECT_TRUE(cut->Truncated);

    EXPECT_EQ(platform::browseFolder("relative/path", 10).error().kind, ErrorKind::BadInput);
    EXPECT_EQ(platform::browseFolder(platform::joinNative(root, "missing"), 10).error().kind, ErrorKind::NotFound);
    // The program exists, but it is not a folder, and that gives the same error as a missing path.
    EXPECT_EQ(platform::browseFolder(platform::joinNative(root, program), 10).error().kind, ErrorKind::NotFound);
    EXPECT_FALSE(platform::browseRoots().empty());
}

}  // namespace
}  // namespace corvane
