#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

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

// Cleaning by the book, for paths whose volume the caller names: the parts
// between separators, "." dropped, ".." taking back the part before it (or
// kept when nothing is left to take back on a relative path).
std::string cleanByParts(const std::string& volume, std::string_view rest, PathStyle style) {
    const char sep = style == PathStyle::Windows ? '\\' : '/';
    auto isSep = [&](char c) { return c == '/' || c == sep; };
    std::string out = volume;
    for (char& c : out) if (c == '/') c = sep;
    if (rest.empty()) return out + ".";
    const bool rooted = isSep(rest[0]);
    std::vector<std::string> parts;
    std::string part;
    for (std::size_t i = 0; i <= rest.size(); ++i) {
        if (i < rest.size() && !isSep(rest[i])) {
            part += rest[i];
            continue;
        }
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..") parts.pop_back();
            else if (!rooted) parts.push_back(part);
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        part.clear();
    }
    if (rooted) out += sep;
    for (std::size_t k = 0; k < parts.size(); ++k) out += (k ? std::string(1, sep) : "") + parts[k];
    return out == volume && !rooted ? out + "." : out;
}

// Clean paths come back as they are without being taken apart; this holds
// that shortcut to the same answers as taking them apart, on many generated
// paths, clean and not.
TEST(PathText, CleanGivesTheSameAnswerForCleanAndUncleanPaths) {
    const std::vector<std::string> pieces = {"a", "Games", ".", "..", "/", "\\", "x y", ".hidden", "...", "b.exe"};
    const std::vector<std::string> volumes = {"", "C:", "d:", "\\\\srv\\share", "//srv/share", "E:/"};
    std::mt19937 random(7);
    for (int n = 0; n < 20000; ++n) {
        const auto style = n % 2 ? PathStyle::Windows : PathStyle::Posix;
        std::string rest;
        for (int k = random() % 7; k > 0; --k) rest += pieces[random() % pieces.size()];
        std::string volume = style == PathStyle::Windows ? volumes[random() % volumes.size()] : "";
        if (volume == "E:/") {  // a drive root written with a forward slash
            volume = "E:";
            rest = "/" + rest;
        }
        // A share name runs on to the next separator.
        if (!volume.empty() && (volume[0] == '/' || volume[0] == '\\') && !rest.empty() && rest[0] != '/' &&
            rest[0] != '\\')
            rest = "\\" + rest;
        // Two leading separators without a volume would make one of their own.
        if (volume.empty() && rest.size() > 1 && (rest[0] == '/' || rest[0] == '\\') &&
            (rest[1] == '/' || rest[1] == '\\'))
            continue;
        const std::string path = volume + rest;
        ASSERT_EQ(cleanPath(path, style), cleanByParts(volume, rest, style))
            << path << (style == PathStyle::Windows ? " (Windows)" : " (POSIX)");
    }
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
