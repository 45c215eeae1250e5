/*
 * Covers the updater from its options to the finished installation. safeEntryPath turns a zip
 * entry name into a relative path or refuses it, installPackage puts a whole archive into the
 * target or leaves the old files as they were, and runUpdate orders the waiting, installing and
 * restarting. The InstallPackage tests mostly compare snapshots of the target folder, while the
 * run test swaps the steps for recorders, so no process is waited for or started.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <filesystem>
#include <map>
#include <set>

#include "platform/fs.h"
#include "platform/native_path.h"
#include "support/test_support.h"
#include "support/zip_writer.h"
#include "updater/entry_names.h"
#include "updater/install_package.h"
#include "updater/updater.h"

namespace corvane::updater {
namespace {

using test::ZipEntry;

TEST(EntryNames, OnlyNamesThatStayInsideTheTargetPass) {
    struct Case {
        std::string name;
        std::optional<std::string> expected;  // nullopt: unsafe
    };
    // The limit is 255 for a single path element, so 256 is refused. It counts characters, not
    // bytes, which longNonASCII shows with two bytes for each character.
    const std::string longElement(255, 'a');
    const std::string tooLong(256, 'a');
    const std::string longNonASCII = [] {  // 255 characters, 510 bytes
        std::string s;
        for (int i = 0; i < 255; ++i) s += "\xC3\xA9";
        return s;
    }();
    // Both slashes separate, and dots are resolved against the depth reached so far. In
    // a/../../outside.txt the depth goes to 1, to 0 and then above the target, so it is refused,
    // while sub/../file.txt returns to 0 and passes. A name that resolves to the target itself
    // gives "." and is not refused here. Device names match on the whole part before the
    // extension, spaces at its end ignored: CONSOLE.txt and COM10 pass, NUL .txt does not.
    const Case cases[] = {
        {"CorvaneLibrary.exe", "CorvaneLibrary.exe"},
        {"sub/dir/file.txt", "sub/dir/file.txt"},
        {"sub\\dir\\file.txt", "sub/dir/file.txt"},
        {"sub//dir\\/file.txt", "sub/dir/file.txt"},
        {"sub/../file.txt", "file.txt"},
        {"./a/./b", "a/b"},
        {"\\lead.txt", "lead.txt"},  // one leading separator: the target itself
        {"/lead.txt", "lead.txt"},
        {"sub/", "sub"},
        {"a/..", "."},
        {"caf\xC3\xA9/\xE6\x97\xA5\xE6\x9C\xAC.txt", "caf\xC3\xA9/\xE6\x97\xA5\xE6\x9C\xAC.txt"},
        {"..foo/bar..x", "..foo/bar..x"},
        {"CONSOLE.txt", "CONSOLE.txt"},
        {"COM10", "COM10"},
        {longElement, longElement},
        {longNonASCII, longNonASCII},
        // Above the target.
        {"..", std::nullopt},
        {"../outside.txt", std::nullopt},
        {"..\\outside.txt", std::nullopt},
        {"a/../../outside.txt", std::nullopt},
        {"a\\..\\..\\outside.txt", std::nullopt},
        // Absolute, network and device paths.
        {"C:\\Windows\\x.dll", std::nullopt},
        {"C:/Windows/x.dll", std::nullopt},
        {"C:x.dll", std::nullopt},
        {"\\\\server\\share\\x.dll", std::nullopt},
        {"//server/share/x.dll", std::nullopt},
        {"\\\\?\\C:\\x.dll", std::nullopt},
        {"\\\\.\\PhysicalDrive0", std::nullopt},
        {"/\\server\\share", std::nullopt},
        // Alternate data streams and characters Windows forbids.
        {"file.txt:stream", std::nullopt},
        {"file.txt::$DATA", std::nullopt},
        {"a<b", std::nullopt},
        {"a?b", std::nullopt},
        {"a*b", std::nullopt},
        {"a|b", std::nullopt},
        {"a\"b", std::nullopt},
        {std::string("a\0b", 3), std::nullopt},
        {"a\nb", std::nullopt},
        // Reserved device names, in any element, any case, any extension.
        {"CON", std::nullopt},
        {"nul.txt", std::nullopt},
        {"sub/aux", std::nullopt},
        {"Com1.dll", std::nullopt},
        {"LPT9", std::nullopt},
        {"conin$", std::nullopt},
        {"COM\xC2\xB9", std::nullopt},
        {"NUL .txt", std::nullopt},
        // Names Windows would silently change.
        {"file.", std::nullopt},
        {"file ", std::nullopt},
        {"...", std::nullopt},
        {"sub./file", std::nullopt},
        {tooLong, std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(safeEntryPath(c.name), c.expected) << "name: " << c.name;
}

class InstallPackage : public ::testing::Test {
protected:
    InstallPackage() { platform::makeDirs(target); }

    test::TempDir dir;
    std::string target = platform::joinNative(dir.path(), "install");
    std::string package = platform::joinNative(dir.path(), "update.zip");

    std::string at(const std::string& relative) const { return platform::joinNative(target, relative); }

    // Every file under the target with its content.
    std::map<std::string, std::string> tree() const {
        std::map<std::string, std::string> files;
        // Folders are recorded too, so one that is left behind empty or removed by mistake shows
        // up when two snapshots are compared.
        for (const auto& e : std::filesystem::recursive_directory_iterator(platform::fsPath(target))) {
            // Gives UTF-8 names with forward slashes, so the same expected map fits every
            // platform. The result holds char8_t in C++20, so the next line copies it into a plain
            // string.
            auto rel = std::filesystem::relative(e.path(), platform::fsPath(target)).generic_u8string();
            const std::string name(rel.begin(), rel.end());
            files[name] = e.is_directory() ? std::string("<dir>") : test::readText(platform::pathText(e.path()));
        }
        return files;
    }

    // keep.txt appears in none of the packages here, so it shows whether an installation leaves
    // files alone that it does not bring itself.
    void installOld() {
        test::writeText(at("CorvaneLibrary.exe"), "old launcher");
        test::writeText(at("CorvaneLibraryUpdater.exe"), "old updater");
        test::writeText(at("keep.txt"), "not in the package");
    }
};

TEST_F(InstallPackage, ReplacesAndAddsFilesAndLeavesNoCompanions) {
    installOld();
    // Mixes a folder entry, backslashes and a path with .. that stays inside the target. data/sub
    // has no entry of its own, so it has to be made for new.txt. Comparing the whole tree also
    // rules out leftover helper files.
    ASSERT_TRUE(test::writeZip(package, {{"CorvaneLibrary.exe", "new launcher"},
                                         {"data/", ""},
                                         {"data\\sub\\new.txt", "new file"},
                                         {"sub/../CorvaneLibraryUpdater.exe", "new updater"},
                                         {"caf\xC3\xA9.txt", "non-ASCII"}}));
    auto done = installPackage(package, target);
    ASSERT_TRUE(done) << done.error().message;
    const std::map<std::string, std::string> expected = {
        {"CorvaneLibrary.exe", "new launcher"}, {"CorvaneLibraryUpdater.exe", "new updater"},
        {"caf\xC3\xA9.txt", "non-ASCII"},      {"data", "<dir>"},
        {"data/sub", "<dir>"},                 {"data/sub/new.txt", "new file"},
        {"keep.txt", "not in the package"}};
    EXPECT_EQ(tree(), expected);
}

TEST_F(InstallPackage, AnyUnsafeEntryFailsTheWholePackageBeforeWriting) {
    // The bad entry comes last in each package, so checking names while writing would already have
    // changed the target. 0120777 marks a symbolic link, corvanelibrary.EXE differs from the first
    // entry by case alone, and x/.. resolves to the target folder, which cannot take file content.
    const std::vector<std::vector<ZipEntry>> packages = {
        {{"CorvaneLibrary.exe", "new"}, {"../outside.txt", "x"}},
        {{"CorvaneLibrary.exe", "new"}, {"..\\outside.txt", "x"}},
        {{"CorvaneLibrary.exe", "new"}, {"C:\\Windows\\x.dll", "x"}},
        {{"CorvaneLibrary.exe", "new"}, {"NUL.txt", "x"}},
        {{"CorvaneLibrary.exe", "new"}, {"sub/", ""}, {"link", "/etc/passwd", 0120777}},
        {{"CorvaneLibrary.exe", "new"}, {"corvanelibrary.EXE", "twin"}},
        {{"newdir/a.txt", "new"}, {"x/..", "x"}},
    };
    for (const auto& entries : packages) {
        // Written again each round and captured afterwards, so every package starts from a known
        // tree.
        installOld();
        const auto before = tree();
        ASSERT_TRUE(test::writeZip(package, entries));
        auto done = installPackage(package, target);
        ASSERT_FALSE(done) << entries.back().name;
        EXPECT_EQ(done.error().message, "unsafe archive");
        EXPECT_EQ(tree(), before) << entries.back().name;
        EXPECT_FALSE(platform::isFile(platform::joinNative(dir.path(), "outside.txt")));
    }
}

TEST_F(InstallPackage, DamagedOrMissingArchiveChangesNothing) {
    installOld();
    const auto before = tree();
    EXPECT_FALSE(installPackage(package, target));  // no such file
    // Begins with the zip signature, so looking at the first bytes alone would not be enough to
    // reject it.
    test::writeText(package, "PK\x03\x04 not really a zip");
    EXPECT_FALSE(installPackage(package, target));
    // A real archive cut short.
    ASSERT_TRUE(test::writeZip(package, {{"CorvaneLibrary.exe", std::string(100000, 'n')}}));
    std::string bytes = test::readText(package);
    // A zip keeps its directory of entries at the end, so the first half holds data but no
    // directory.
    test::writeText(package, bytes.substr(0, bytes.size() / 2));
    EXPECT_FALSE(installPackage(package, target));
    EXPECT_EQ(tree(), before);
}

TEST_F(InstallPackage, AFailureWhilePlacingPutsEveryOldFileBack) {
    installOld();
    // A folder where the package wants a file: found only when that file is
    // put in place, after the launcher has already been replaced.
    ASSERT_TRUE(platform::makeDirs(at("z-blocker.dll")));
    test::writeText(at("z-blocker.dll/inner.txt"), "x");
    const auto before = tree();
    // The undo has two jobs here: put the old launcher's content back, and remove added/new.txt
    // together with its folder, which were not there before.
    ASSERT_TRUE(test::writeZip(package, {{"CorvaneLibrary.exe", "new launcher"},
                                         {"added/new.txt", "new"},
                                         {"z-blocker.dll", "cannot go here"}}));
    EXPECT_FALSE(installPackage(package, target));
    EXPECT_EQ(tree(), before);
}

#ifndef _WIN32
TEST_F(InstallPackage, ReadOnlyTargetFailsAndKeepsTheInstallation) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    installOld();
    const auto before = tree();
    ASSERT_TRUE(test::writeZip(package, {{"CorvaneLibrary.exe", "new launcher"}}));
    // Without the write right no file can be created or renamed in this folder, while read and
    // execute still allow listing and opening what is there.
    std::filesystem::permissions(platform::fsPath(target), std::filesystem::perms::owner_read |
                                                               std::filesystem::perms::owner_exec);
    // EXPECT and not ASSERT, because an ASSERT that fails would return at once and leave the
    // folder read-only.
    EXPECT_FALSE(installPackage(package, target));
    std::filesystem::permissions(platform::fsPath(target), std::filesystem::perms::owner_all);
    EXPECT_EQ(tree(), before);
}

TEST_F(InstallPackage, ProgramsGetTheirExecuteBit) {
    // CorvaneLibrary is given no mode here yet must end up executable, while tool.sh brings the
    // bit in its own mode. The literal is split after \x7f because E is a hex digit and would be
    // read as part of the escape.
    ASSERT_TRUE(test::writeZip(package, {{"CorvaneLibrary", "\x7f" "ELF rest of a program"},
                                         {"tool.sh", "#!/bin/sh\n", 0100755},
                                         {"readme.txt", "text", 0100644}}));
    ASSERT_TRUE(installPackage(package, target));
    auto executable = [&](const char* name) {
        auto p = std::filesystem::status(platform::fsPath(at(name))).permissions();
        return (p & std::filesystem::perms::owner_exec) != std::filesystem::perms::none;
    };
    EXPECT_TRUE(executable("CorvaneLibrary"));
    EXPECT_TRUE(executable("tool.sh"));
    EXPECT_FALSE(executable("readme.txt"));
}
#endif

TEST(UpdaterOptions, ReadsBothDashFormsAndBothValueForms) {
    const std::vector<std::string> args = {"--package", "C:\\t\\update.zip", "-target=C:\\Games\\CL", "--pid=42",
                                           "-restart", "C:\\Games\\CL\\CorvaneLibrary.exe"};
    auto o = parseOptions(args);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->Package, "C:\\t\\update.zip");
    EXPECT_EQ(o->Target, "C:\\Games\\CL");
    EXPECT_EQ(o->Pid, 42);
    EXPECT_EQ(o->Restart, "C:\\Games\\CL\\CorvaneLibrary.exe");
    // Reading stops at the first argument that is not an option, so the unknown --bogus after it
    // raises no error.
    auto stops = parseOptions(std::vector<std::string>{"-pid", "7", "positional", "--bogus"});
    ASSERT_TRUE(stops);
    EXPECT_EQ(stops->Pid, 7);
}

TEST(UpdaterOptions, UnknownOptionsMissingValuesAndBadPidsAreUsageErrors) {
    // A pid must be a whole number from start to end, so 12x, 1.5 and an empty text fail. Three
    // dashes are not an accepted form, and -h gets no special treatment: it fails like an unknown
    // option.
    const std::vector<std::vector<std::string>> bad = {
        {"--bogus", "x"}, {"--pid", "12x"}, {"--pid", ""}, {"-pid=1.5"}, {"--package"}, {"---package", "x"}, {"-h"}};
    for (const auto& args : bad) EXPECT_FALSE(parseOptions(args)) << args.front();
    EXPECT_EQ(usageText(),
              "Usage of CorvaneLibraryUpdater:\n"
              "  -package string\n    \tupdate zip\n"
              "  -pid int\n    \tparent pid\n"
              "  -restart string\n    \texe to restart\n"
              "  -target string\n    \tinstall folder\n");
}

TEST(UpdaterRun, WaitsPausesInstallsAndAlwaysRestarts) {
    for (bool installWorks : {true, false}) {
        // All steps write into this one list through a reference, so it shows their order across
        // the whole run; it is cleared between runs.
        std::vector<std::string> calls;
        Steps steps;
        steps.waitForExit = [&](std::int64_t pid, std::chrono::milliseconds t) {
            calls.push_back("wait " + std::to_string(pid) + " " + std::to_string(t.count()));
        };
        steps.pause = [&](std::chrono::milliseconds d) { calls.push_back("pause " + std::to_string(d.count())); };
        steps.install = [&](const std::string& p, const std::string& t) -> Result<> {
            calls.push_back("install " + p + " " + t);
            if (!installWorks) return fail("unsafe archive");
            return {};
        };
        steps.restart = [&](const std::string& program) { calls.push_back("restart " + program); };
        // A failed installation must still restart the launcher, and the failure is returned after
        // that.
        auto done = runUpdate({"pkg.zip", "dir", 99, "launcher"}, steps);
        EXPECT_EQ(done.has_value(), installWorks);
        EXPECT_EQ(calls, (std::vector<std::string>{"wait 99 30000", "pause 500", "install pkg.zip dir", "restart launcher"}));

        calls.clear();
        (void)runUpdate({"pkg.zip", "dir", 0, ""}, steps);  // no pid, nothing to restart
        // Pid 0 skips the wait and an empty restart program skips the last step, but the pause
        // stays.
        EXPECT_EQ(calls, (std::vector<std::string>{"pause 500", "install pkg.zip dir"}));
        calls.clear();
        (void)runUpdate({"", "dir", 99, "launcher"}, steps);  // no package: nothing at all
        EXPECT_TRUE(calls.empty());
    }
}

}  // namespace
}  // namespace corvane::updater
