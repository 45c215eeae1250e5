/*
 * Checks how chooseExecutable picks a game's main program from a folder. The tests lay out real
 * files in a temporary folder, then compare the chosen path with the expected one. Candidates are
 * scored by name, product name, size and depth, while helper programs and certain folders are left
 * out beforehand. A second form of the function also returns the chosen program's version strings.
 * On Linux, native ELF programs compete with .exe files under the same scores.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "discovery/executables.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "platform/version_info.h"
#include "support/test_support.h"

namespace corvane {
namespace {

constexpr std::uint64_t MiB = 1024 * 1024;

// With copyOf set the size is ignored, since the copied fixture brings its own.
struct File {
    std::string path;  // relative, "/" between folders
    std::uint64_t size = 0;
    std::string copyOf = {};  // a PE fixture to copy instead of an empty file
};

// Sizes are set without writing data, so hundreds of MiB cost nothing.
void makeFiles(const std::string& root, const std::vector<File>& files) {
    for (const auto& f : files) {
        const std::string path = platform::joinNative(root, f.path);
        if (f.copyOf.empty()) {
            test::writeText(path, "");
            std::filesystem::resize_file(platform::fsPath(path), f.size);
        } else {
            // copy_file creates no folders, so the parent has to be there first.
            platform::makeDirs(dirName(path, platform::kNativePathStyle));
            std::filesystem::copy_file(platform::fsPath(test::peFixturePath(f.copyOf)), platform::fsPath(path));
        }
    }
}

TEST(ChooseExecutable, ScoresSizeNameProductAndDepth) {
    // The paths are relative to a temporary folder. Start names the folder the search begins in,
    // by default that folder itself.
    struct Case {
        const char* name;
        std::vector<File> files;
        const char* title;
        const char* chosen;  // relative; "" for none
        const char* start = "";
    };
    // The sums in the names add up from parts: an exact name gives 80 and a partial one 40; the
    // top folder adds 20 and one level down adds 10; more than 100 MiB adds 25. So Game.exe gets
    // 80 + 20 + 25 = 125, and the shipping binary two levels down gets 40 + 0 + 25 = 65. In the
    // same way bin/Game.exe beats Game2.exe with 80 + 10 against 40 + 20.
    const Case cases[] = {
        {"exact name at the top beats the bigger shipping binary below (125 to 65)",
         {{"Game.exe", 300 * MiB}, {"Binaries/Win64/Game-Win64-Shipping.exe", 150 * MiB}}, "Game", "Game.exe"},
        {"uninstallers, crash handlers and installers never count, however well they score",
         {{"unins000.exe", 300 * MiB}, {"UnityCrashHandler64.exe", 300 * MiB}, {"setup.exe", 300 * MiB},
          {"Tool.exe", 1}},
         "setup", "Tool.exe"},
        {"only excluded programs: none", {{"unins000.exe"}, {"GameLauncherHelper.exe"}, {"vc_redist.x64.exe"}}, "Game",
         ""},
        {"programs only in _CommonRedist: none", {{"_CommonRedist/DirectX/Game.exe", 200 * MiB}}, "Game", ""},
        {"skipped folder names in any case", {{"ReDist/Game.exe", 200 * MiB}, {"Other.exe"}}, "Game", "Other.exe"},
        {"title and name both normalising to empty score 80",
         {{"Big.exe", 150 * MiB}, {"!!!.exe"}}, "\xE2\x84\xA2", "!!!.exe"},
        {"starting in a Support folder: none", {{"Support/Game.exe"}}, "Game", "", "Support"},
        {"depth: name bonus at depth 1 beats a partial match at the top",
         {{"Game2.exe"}, {"bin/Game.exe"}}, "Game", "bin/Game.exe"},
        {"depth 3 is never looked at", {{"a/b/c/Game.exe", 300 * MiB}, {"a/b/Other.exe"}}, "Game", "a/b/Other.exe"},
        {"equal scores: the first in name order stays", {{"Beta.exe"}, {"Alpha.exe"}}, "zzz", "Alpha.exe"},
        {"depth first: a folder's programs come before later names",
         {{"b/x.exe", 0}, {"c.exe", 0}, {"a/y.exe", 0}}, "zzz", "c.exe"},
        {"size steps are strict: 20 MiB scores 0, one byte more 15",
         {{"A.exe", 20 * MiB}, {"B.exe", 20 * MiB + 1}}, "zzz", "B.exe"},
        {"size steps are strict: 100 MiB scores 15, one byte more 25",
         {{"A.exe", 100 * MiB}, {"B.exe", 100 * MiB + 1}}, "zzz", "B.exe"},
        {"upper-case extension counts", {{"GAME.EXE"}, {"readme.txt", 300 * MiB}}, "Game", "GAME.EXE"},
        {"product name in the version resource (90) beats a partial name (60)",
         {{"sv.exe", 0, "versioned.exe"}, {"Voyage.exe"}}, "Star Voyage", "sv.exe"},
        {"no programs at all", {{"data.pak", 300 * MiB}}, "Game", ""},
    };
    for (const auto& c : cases) {
        // A new folder for each case, so programs from an earlier one cannot compete.
        test::TempDir dir;
        makeFiles(dir.path(), c.files);
        const std::string start = platform::joinNative(dir.path(), c.start);
        platform::makeDirs(start);
        // An empty expectation must stay empty, because joining it would name the folder itself.
        const std::string want = *c.chosen ? platform::joinNative(dir.path(), c.chosen) : "";
        EXPECT_EQ(chooseExecutable(start, c.title), want) << c.name;
        // The scan's form hands back the chosen program's version strings,
        // whether scoring read them or not (an empty title reads none).
        for (const char* title : {c.title, ""}) {
            // Filled beforehand so that strings left untouched by the call fail the comparison,
            // also where no program is chosen.
            VersionStrings strings{"stale", "stale"};
            const std::string chosen = chooseExecutable(start, title, strings);
            // Read from whatever was chosen, as the empty title can lead to a different program
            // than the case expects.
            const VersionStrings direct = platform::versionStrings(chosen);
            EXPECT_EQ(strings.ProductName, direct.ProductName) << c.name;
            EXPECT_EQ(strings.CompanyName, direct.CompanyName) << c.name;
        }
    }
    test::TempDir dir;
    // A start folder that does not exist gives no program.
    EXPECT_EQ(chooseExecutable(platform::joinNative(dir.path(), "missing"), "Game"), "");
}

// On Linux, native programs compete too: plain files with an execute bit and
// the ELF signature, named by their whole file name.
TEST(ChooseExecutable, LinuxTakesExecutableELFFilesByTheirWholeName) {
    if (platform::kNativePathStyle == PathStyle::Windows) GTEST_SKIP() << "native programs are .exe files";
    namespace fs = std::filesystem;
    // A real program is copied under other names, so its ELF signature is genuine and the name,
    // place and execute bit are what vary.
    const std::string elf = test::programPath("corvane-fake-browser");
    // copy_file carries over the permissions of the source, so a copy that must not be executable
    // needs its bits taken away.
    auto addELF = [&](const std::string& path, bool executable) {
        fs::copy_file(platform::fsPath(elf), platform::fsPath(path));
        fs::permissions(platform::fsPath(path), fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                        executable ? fs::perm_options::add : fs::perm_options::remove);
    };
    test::TempDir dir;
    const std::string root = dir.path();
    // This file has the signature but no execute bit, and the script below has the bit but no
    // signature. Neither may be chosen.
    addELF(platform::joinNative(root, "aa_not_executable"), false);
    test::writeText(platform::joinNative(root, "ab_script.sh"), "#!/bin/sh\n");
    fs::permissions(platform::fsPath(platform::joinNative(root, "ab_script.sh")), fs::perms::owner_exec,
                    fs::perm_options::add);
    addELF(platform::joinNative(root, "Game.x86_64"), true);
    addELF(platform::joinNative(root, "crashpad_handler"), true);
    EXPECT_EQ(chooseExecutable(root, "Game"), platform::joinNative(root, "Game.x86_64"));
    // The whole name "gamex8664" only contains the title: 40 + 20 loses to
    // zz/Game.exe's 80 + 10 (without the ".x86_64" it would have won with 100).
    makeFiles(root, {{"zz/Game.exe"}});
    EXPECT_EQ(chooseExecutable(root, "Game"), platform::joinNative(root, "zz", "Game.exe"));

    // The best name does not spare the signature check: a script named like
    // the game loses to any native program.
    test::TempDir other;
    // By name and depth alone the script would get 80 + 20 and Other.x86_64 just 20, so the
    // signature must decide.
    test::writeText(platform::joinNative(other.path(), "Game"), "#!/bin/sh\n");
    fs::permissions(platform::fsPath(platform::joinNative(other.path(), "Game")), fs::perms::owner_exec,
                    fs::perm_options::add);
    addELF(platform::joinNative(other.path(), "Other.x86_64"), true);
    EXPECT_EQ(chooseExecutable(other.path(), "Game"), platform::joinNative(other.path(), "Other.x86_64"));
}

}  // namespace
}  // namespace corvane
