/*
 * Runs hashing, file, folder-walk and process calls for real and checks what they leave on disk or
 * hand back. Every test but the hashing one works in a TempDir of its own, so entry counts and
 * path lists can be exact. The calls lean on each other: atomic writes make the files that the
 * read and comparison checks use, and the walk tests compare one way of walking a tree with
 * another over the same tree. Where Windows gives another result, kNativePathStyle picks the
 * expected one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "host/session.h"
#include "platform/crypto.h"
#include "platform/dir_walk.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "platform/process.h"
#include "support/json_text.h"
#include "support/test_support.h"
#include "support/text.h"

namespace corvane {
namespace {

TEST(Crypto, Sha256KnownVectorsAndRandomToken) {
    EXPECT_EQ(hexLower(platform::sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hexLower(platform::sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // Sixteen hex digits are the leading 8 bytes of the digest, so this row checks a prefix only.
    EXPECT_EQ(hexLower(platform::sha256("steam|store:440")).substr(0, 16), "7e8a33b9dcb83e72");
    const std::string a = randomToken(), b = randomToken();
    // regex_match must cover the whole string, so 47 or 49 digits, or a single capital letter,
    // would fail.
    EXPECT_TRUE(std::regex_match(a, std::regex("[0-9a-f]{48}"))) << a;
    EXPECT_NE(a, b);
}

TEST(FileSystem, AtomicWriteReplacesWholeAndLeavesNoTemporaryFile) {
    test::TempDir dir;
    const std::string file = platform::joinNative(dir.path(), "data.json");
    ASSERT_TRUE(platform::writeFileAtomic(file, "first"));
    // An append in place of a replacement would leave "firstsecond, longer" in the file.
    ASSERT_TRUE(platform::writeFileAtomic(file, "second, longer"));
    EXPECT_EQ(test::readText(file), "second, longer");
    EXPECT_TRUE(platform::isFile(file));
    EXPECT_FALSE(platform::isDir(file));
    EXPECT_TRUE(platform::isDir(dir.path()));
    EXPECT_FALSE(platform::isFile(dir.path()));
    EXPECT_FALSE(platform::isFile(file + ".missing"));
    // The parent folder does not exist, so the write must fail; the count below also shows that no
    // folder was made for it.
    EXPECT_FALSE(platform::writeFileAtomic(platform::joinNative(dir.path(), "no-such-folder", "x"), "x"));
    // After two good writes and a failed one, data.json must be the single entry; a temporary file
    // left behind would make it 2.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(platform::fsPath(dir.path()))) ++entries;
    EXPECT_EQ(entries, 1);
}

// A folder listed inside the visitor of another folder's listing (a walk of
// folders within folders) leaves the outer listing whole.
TEST(FileSystem, ListingsInsideListingsKeepEachOthersNames) {
    test::TempDir dir;
    std::set<std::string> folders, files;
    // Gives 24 folders of 24 files, 576 paths in all. File names repeat from folder to folder, so
    // each path carries its folder's name; without it the set would shrink to 24.
    for (int i = 0; i < 24; ++i) {
        const std::string folder = "folder-" + std::to_string(i);
        folders.insert(folder);
        for (int j = 0; j < 24; ++j) {
            test::writeText(platform::joinNative(dir.path(), folder, "file-" + std::to_string(j)), "x");
            files.insert(folder + "/file-" + std::to_string(j));
        }
    }
    std::set<std::string> outer, inner;
    ASSERT_TRUE(platform::listNames(dir.path(), [&](std::string_view folder) {
        outer.emplace(folder);
        // The view in folder is read again by the inner visitor, after the inner listing has
        // begun. A name buffer shared by both listings would change it there and put wrong
        // prefixes into inner.
        platform::listNames(platform::joinNative(dir.path(), folder), [&](std::string_view name) {
            inner.insert(std::string(folder) + "/" + std::string(name));
        });
    }));
    EXPECT_EQ(outer, folders);
    EXPECT_EQ(inner, files);
}

TEST(FileSystem, NonASCIIPathsRoundTrip) {
    test::TempDir dir;
    // The escapes spell out UTF-8 bytes, a character of two bytes and one of three, so the name
    // does not depend on the encoding of the source file.
    const std::string folder = platform::joinNative(dir.path(), "Spiele \xC3\xBC\xE6\x97\xA5");
    ASSERT_TRUE(platform::makeDirs(folder));
    // The dot ends the hex escape; a hex digit in its place would be taken as part of it.
    const std::string file = platform::joinNative(folder, "caf\xC3\xA9.txt");
    ASSERT_TRUE(platform::writeFileAtomic(file, "ok"));
    EXPECT_EQ(platform::readFile(file).value_or(""), "ok");
    EXPECT_TRUE(platform::fileModTime(file).has_value());
}

TEST(FileSystem, ReadsAreWholeOrCutAndNeverThrow) {
    test::TempDir dir;
    const std::string file = platform::joinNative(dir.path(), "data.txt");
    ASSERT_TRUE(platform::writeFileAtomic(file, std::string(200000, 'x') + "end"));
    EXPECT_EQ(platform::readFile(file).value_or("").size(), 200003u);
    EXPECT_EQ(platform::readFilePrefix(file, 70000).value_or(""), std::string(70000, 'x'));
    // The fallback "?" tells a missing result from an empty one: a limit of 0 must give text of
    // length zero, not nothing.
    EXPECT_EQ(platform::readFilePrefix(file, 0).value_or("?"), "");
    // A folder, and a missing file, read as nothing.
    EXPECT_FALSE(platform::readFile(dir.path()).has_value());
    EXPECT_FALSE(platform::readFilePrefix(dir.path(), 10).has_value());
    EXPECT_FALSE(platform::readFile(file + ".missing").has_value());
}

// The whole file, mapped or read; the bytes stay readable after the file is
// replaced, as a save by rename does while a load reads.
TEST(FileSystem, FileBytesHoldTheWholeFileAsItWasOpened) {
    test::TempDir dir;
    const std::string file = platform::joinNative(dir.path(), "data.txt");
    const std::string big = std::string(300000, 'x') + "end";
    ASSERT_TRUE(platform::writeFileAtomic(file, big));
    auto bytes = platform::FileBytes::read(file);
    ASSERT_TRUE(bytes);
    ASSERT_TRUE(platform::writeFileAtomic(file, "replaced"));
    EXPECT_EQ(bytes->view(), big);
    // From here on only the new owner is used; its view must still reach all 300003 bytes.
    auto moved = std::move(*bytes);
    EXPECT_EQ(moved.view(), big);
    // The temporary FileBytes lives until the comparison is done, which is what lets its view be
    // used here.
    EXPECT_EQ(platform::FileBytes::read(file)->view(), "replaced");
    // An empty file still gives an object, with a view of length zero, while a folder or a missing
    // path gives none.
    ASSERT_TRUE(platform::writeFileAtomic(file, ""));
    EXPECT_EQ(platform::FileBytes::read(file)->view(), "");
    EXPECT_FALSE(platform::FileBytes::read(dir.path()));
    EXPECT_FALSE(platform::FileBytes::read(file + ".missing"));
}

TEST(FileSystem, FileHoldsComparesEveryByteAndTheLength) {
    test::TempDir dir;
    const std::string file = platform::joinNative(dir.path(), "data.txt");
    const std::string big = std::string(3 * 65536, 'x') + "end";  // more than one piece of the comparison
    ASSERT_TRUE(platform::writeFileAtomic(file, big));
    EXPECT_TRUE(platform::fileHolds(file, big));
    // Against 196611 bytes these are one short, one over, the same length with a wrong last byte,
    // the first 196608 without the tail, and nothing. The third has the right length, so only
    // comparing the last piece can tell it apart.
    for (const std::string& other : {big.substr(0, big.size() - 1), big + "!", big.substr(0, big.size() - 1) + "D",
                                     std::string(3 * 65536, 'x'), std::string()})
        EXPECT_FALSE(platform::fileHolds(file, other)) << other.size();
    ASSERT_TRUE(platform::writeFileAtomic(file, ""));
    EXPECT_TRUE(platform::fileHolds(file, ""));
    EXPECT_FALSE(platform::fileHolds(file, "x"));
    // A path that cannot be read as a file must not pass as equal to empty text.
    EXPECT_FALSE(platform::fileHolds(dir.path(), ""));
    EXPECT_FALSE(platform::fileHolds(file + ".missing", ""));
}

// A walk that leaves sizes and execute bits for later gives, when asked, the
// same facts as one that reads them while listing; an entry gone since the
// listing has none. Deep enough that the walk stops holding folders open.
TEST(DirWalk, FactsOnRequestAreTheFactsOfAFullWalk) {
    namespace fs = std::filesystem;
    const bool windows = platform::kNativePathStyle == PathStyle::Windows;
    test::TempDir dir;
    const std::string root = dir.path();
    test::writeText(platform::joinNative(root, "a.txt"), std::string(123, 'a'));
    test::writeText(platform::joinNative(root, "b.bin"), "gone before it is asked about");
    test::writeText(platform::joinNative(root, "run"), "#!/bin/sh\n");
    fs::permissions(platform::fsPath(platform::joinNative(root, "run")), fs::perms::owner_exec, fs::perm_options::add);
    // The target is relative to the link's own folder, so it names the a.txt beside the link.
    if (!windows) fs::create_symlink("a.txt", platform::fsPath(platform::joinNative(root, "link")));
    std::string deep = platform::joinNative(root, "sub");
    for (int i = 0; i < 18; ++i) deep = platform::joinNative(deep, "d" + std::to_string(i));
    test::writeText(platform::joinNative(deep, "deep.dat"), std::string(4097, 'x'));

    // One row for each entry; the defaulted comparison lets whole maps be compared field by field.
    struct Seen {
        bool folder, regular, executable;
        std::uint64_t size;
        bool operator==(const Seen&) const = default;
    };
    std::map<std::string, Seen> full;
    platform::walkTree(root, platform::WalkOrder::ByName, [&](const platform::WalkEntry& e) {
        full[std::string(e.Path)] = {e.IsFolder, e.IsRegular, e.IsExecutable, e.Size};
        return true;
    });
    // Three files, sub, 18 nested folders and deep.dat make 23; the link, created only outside
    // Windows, makes 24.
    ASSERT_EQ(full.size(), windows ? 23u : 24u);

    std::map<std::string, Seen> asked;
    bool goneHasNoFacts = false;
    platform::walkTree(root, platform::WalkOrder::ByName, [&](const platform::WalkEntry& e) {
        // By name, a.txt comes just before b.bin. Deleting b.bin here puts its removal after the
        // root was listed and before its own visit.
        if (e.Name == "a.txt") fs::remove(platform::fsPath(platform::joinNative(root, "b.bin")));
        const auto facts = platform::entryFacts(e);
        if (e.Name == "b.bin") {
            goneHasNoFacts = !facts;
            return false;
        }
        EXPECT_TRUE(facts.has_value()) << e.Path;
        if (facts) asked[std::string(e.Path)] = {e.IsFolder, facts->IsRegular, facts->IsExecutable, facts->Size};
        return true;
    }, platform::WalkFacts::OnRequest);
    // The first walk saw b.bin, but the second stores no row for it.
    full.erase(platform::joinNative(root, "b.bin"));
    EXPECT_EQ(asked, full);
    if (!windows) {
        // This fails too if b.bin was never visited, since the flag starts as false.
        EXPECT_TRUE(goneHasNoFacts);
        EXPECT_TRUE(full[platform::joinNative(root, "run")].executable);
        // The link is judged by itself and not through its target a.txt, which is a regular file.
        EXPECT_FALSE(full[platform::joinNative(root, "link")].regular);
    }
    EXPECT_EQ(full[platform::joinNative(deep, "deep.dat")].size, 4097u);
}

// In a scope, a walk that reuses listings sees what a walk of its own would:
// the kept folders' entries (facts asked by path) and below them the folders
// no earlier walk listed. A kept folder is seen as first listed until the
// scope ends (on Windows nothing is kept).
TEST(DirWalk, ReusedListingsGiveTheWalkOfItsOwnUntilTheScopeEnds) {
    const bool windows = platform::kNativePathStyle == PathStyle::Windows;
    test::TempDir dir;
    const std::string root = dir.path(), game = platform::joinNative(root, "Game");
    test::writeText(platform::joinNative(game, "game.exe"), "MZ");
    test::writeText(platform::joinNative(game, "data", "level0"), std::string(77, 'x'));
    test::writeText(platform::joinNative(game, "data", "deep", "x.dat"), "x");
    test::writeText(platform::joinNative(root, "Other", "a.txt"), "a");
    // Each entry becomes its path with "/" for a folder or its size for a file, such as " 77"
    // after level0. The fixed name order lets two results be compared as plain vectors.
    auto walk = [&](platform::WalkListings listings) {
        std::vector<std::string> seen;
        platform::walkTree(root, platform::WalkOrder::ByName, [&](const platform::WalkEntry& e) {
            const auto facts = platform::entryFacts(e);
            seen.push_back(std::string(e.Path) + (e.IsFolder ? "/" : " " + std::to_string(facts ? facts->Size : 0)));
            return true;
        }, platform::WalkFacts::OnRequest, listings);
        return seen;
    };
    const std::vector<std::string> before = walk(platform::WalkListings::Own);
    // The eight are Game, data, deep, x.dat, level0, game.exe, Other and a.txt.
    ASSERT_EQ(before.size(), 8u);
    const std::string added = platform::joinNative(game, "added.exe");
    {
        // The visitor's result decides whether a folder is entered. data is at Depth 0 and gets
        // listed; deep, at Depth 1, is refused, so the reusing walk has to list deep from disk to
        // find x.dat.
        platform::ListingScope scope;
        // Keeps the game folder and "data", not "deep".
        platform::walkTree(game, platform::WalkOrder::ByName, [](const platform::WalkEntry& e) { return e.Depth == 0; },
                           platform::WalkFacts::OnRequest, platform::WalkListings::Keep);
        EXPECT_EQ(walk(platform::WalkListings::Reuse), before);
        // This file comes after Game was kept: Reuse still gives 8 entries outside Windows, while
        // Own reads the disk and gives 9 even inside the scope.
        test::writeText(added, "MZ");
        EXPECT_EQ(walk(platform::WalkListings::Reuse).size(), windows ? 9u : 8u);
        EXPECT_EQ(walk(platform::WalkListings::Own).size(), 9u);
        auto names = [&](const std::string& folder, platform::WalkListings listings) {
            std::vector<std::string> out;
            EXPECT_TRUE(platform::listNames(folder, [&](std::string_view n) { out.emplace_back(n); }, listings));
            // The test relies on no order from listNames, so the names are sorted before they are
            // compared.
            std::sort(out.begin(), out.end());
            return out;
        };
        const std::vector<std::string> all{"added.exe", "data", "game.exe"};
        EXPECT_EQ(names(game, platform::WalkListings::Reuse),
                  windows ? all : std::vector<std::string>({"data", "game.exe"}));
        EXPECT_EQ(names(game, platform::WalkListings::Own), all);
        EXPECT_EQ(names(platform::joinNative(root, "Other"), platform::WalkListings::Reuse),
                  std::vector<std::string>{"a.txt"}) << "a folder no walk kept is listed";
    }
    // The same request reads the disk again now that the scope has ended, so the added file
    // appears with its 2 bytes.
    const auto after = walk(platform::WalkListings::Reuse);
    EXPECT_EQ(after.size(), 9u);
    EXPECT_NE(std::find(after.begin(), after.end(), added + " 2"), after.end());
}

TEST(Process, ArgumentsArriveExactlyAsGivenAndMissingProgramsFail) {
    test::TempDir dir;
    const std::string fake = platform::joinNative(dir.path(), "tool with space") +
                             (platform::kNativePathStyle == PathStyle::Windows ? ".exe" : "");
    // The copy puts spaces into the program's own path. Since the calls file is named after the
    // program, it also keeps that file in the temporary folder.
    std::filesystem::copy_file(platform::fsPath(test::programPath("corvane-fake-browser")), platform::fsPath(fake));
    // These are hard cases where arguments are joined into one command line, as on Windows:
    // spaces, a backslash just before a closing quote, a quote inside, an empty argument that
    // could vanish, and bytes beyond ASCII.
    const std::vector<std::string> args{"url.dll,FileProtocolHandler", "https://x.example/?a=1&b=two words",
                                        "C:\\Path With\\Trailing\\", "quote\"inside", "", "caf\xC3\xA9"};
    auto child = platform::spawnChild({.program = fake, .args = args, .workDir = dir.path()});
    ASSERT_TRUE(child) << child.error().message;
    // The child must have ended before its calls file is read, or the file could still be missing
    // or incomplete.
    ASSERT_EQ(child->waitFor(std::chrono::seconds(30)), 0);
    auto line = parseFirstJSONValue(test::readText(fake + ".calls"));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->get<std::vector<std::string>>(), args);

    // A missing program must fail in the spawn itself, not show up later as a child's exit code.
    EXPECT_FALSE(platform::spawnChild({.program = platform::joinNative(dir.path(), "missing-program")}));
}

}  // namespace
}  // namespace corvane
