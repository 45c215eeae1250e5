#include <gtest/gtest.h>

#include "support/path_text.h"

namespace corvane {
namespace {

struct PathCase {
    std::string in;
    std::string out;
};

TEST(PathText, CleanWindows) {
    const PathCase cases[] = {
        {"", "."},
        {"C:\\Games\\Foo\\", "C:\\Games\\Foo"},
        {"C:/Games/Foo/", "C:\\Games\\Foo"},
        {"C:\\", "C:\\"},
        {"C:", "C:."},
        {"c:\\games\\..\\..\\x", "c:\\x"},
        {"D:\\SteamLibrary\\.\\steamapps\\\\common", "D:\\SteamLibrary\\steamapps\\common"},
        {"\\\\server\\share\\dir\\..\\file", "\\\\server\\share\\file"},
        {"a\\b\\..\\..\\..\\c", "..\\c"},
    };
    for (const auto& c : cases) EXPECT_EQ(cleanPath(c.in, PathStyle::Windows), c.out) << c.in;
}

TEST(PathText, CleanPosix) {
    const PathCase cases[] = {
        {"", "."},        {"/", "/"},           {"/a/b/../c/", "/a/c"}, {"/../x", "/x"},
        {"a/./b//c", "a/b/c"}, {"../../a", "../../a"}, {"C:\\x", "C:\\x"},
    };
    for (const auto& c : cases) EXPECT_EQ(cleanPath(c.in, PathStyle::Posix), c.out) << c.in;
}

TEST(PathText, JoinBaseDirAndAbsolute) {
    EXPECT_EQ(joinPath("C:\\Program Files", "Microsoft\\Edge", PathStyle::Windows), "C:\\Program Files\\Microsoft\\Edge");
    EXPECT_EQ(joinPath("/home/u/.local/share", "CorvaneLibrary", PathStyle::Posix), "/home/u/.local/share/CorvaneLibrary");
    EXPECT_EQ(joinPath("", "a", PathStyle::Posix), "a");
    EXPECT_EQ(joinPath("a", "", PathStyle::Posix), "a");

    EXPECT_EQ(baseName("C:\\Games\\Foo\\", PathStyle::Windows), "Foo");
    EXPECT_EQ(baseName("C:\\", PathStyle::Windows), "\\");
    EXPECT_EQ(baseName("/usr/bin/", PathStyle::Posix), "bin");
    EXPECT_EQ(baseName("", PathStyle::Posix), ".");

    EXPECT_EQ(dirName("C:\\Games\\Foo\\Foo.exe", PathStyle::Windows), "C:\\Games\\Foo");
    EXPECT_EQ(dirName("C:\\Foo.exe", PathStyle::Windows), "C:\\");
    EXPECT_EQ(dirName("/opt/corvane/CorvaneLibrary", PathStyle::Posix), "/opt/corvane");
    EXPECT_EQ(dirName("file", PathStyle::Posix), ".");

    EXPECT_TRUE(isAbsolutePath("C:\\x", PathStyle::Windows));
    EXPECT_TRUE(isAbsolutePath("\\\\srv\\share\\x", PathStyle::Windows));
    EXPECT_FALSE(isAbsolutePath("C:x", PathStyle::Windows));
    EXPECT_FALSE(isAbsolutePath("\\x", PathStyle::Windows));
    EXPECT_TRUE(isAbsolutePath("/x", PathStyle::Posix));
    EXPECT_FALSE(isAbsolutePath("x/y", PathStyle::Posix));
}

}  // namespace
}  // namespace corvane
