/*
 * Checks how games are found inside Wine prefixes and how Windows paths are turned into Linux
 * ones. The path tests use a small prefix of folders and drive links only. The discovery tests
 * build a fuller one from sample registry files, added uninstall records, an Epic manifest and
 * dummy executables, run the discovery over it and compare a short summary of each game. The
 * fixture puts that prefix into a temporary home folder and a fake wine on the search path, so
 * everything must be in place before discovery runs. Later tests change one thing in the prefix
 * and run it again.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "discovery/wine_paths.h"
#include "discovery/wine_prefixes.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "support/sqlite_fixture.h"
#include "support/test_support.h"

namespace corvane {
namespace {

using platform::joinNative;
namespace fs = std::filesystem;

// A Wine prefix is a folder of a Linux system: its drive links are named
// "c:", which Windows does not allow, and Z: is the Linux root.
#define CORVANE_WINE_PREFIXES_ONLY_ON_LINUX()                                      \
    if (platform::kNativePathStyle == PathStyle::Windows)                          \
        GTEST_SKIP() << "Wine prefixes are read on Linux only"

// Creates the parent folders first and stores the target as written. The target may be relative or
// missing, which is what allows links that point to themselves or to each other. The assertion
// returns only from this helper, so a test goes on after a failed link, though it is marked as
// failed.
void link(const std::string& at, const std::string& target) {
    platform::makeDirs(dirName(at, platform::kNativePathStyle));
    std::error_code ec;
    fs::create_directory_symlink(platform::fsPath(target), platform::fsPath(at), ec);
    ASSERT_FALSE(ec) << at;
}

// A prefix's folders, without registry files: what the path map looks at.
struct PrefixFolders {
    // The two paths below are built from this folder, so it has to be declared before them.
    test::TempDir dir;
    std::string prefix = joinNative(dir.path(), "prefix");
    std::string elsewhere = joinNative(dir.path(), "elsewhere");

    PrefixFolders() {
        for (auto folder : {"drive_c/Games/Space Game", "drive_c/Program Files/Common Files",
                            "drive_c/Program Files (x86)", "drive_c/users/Public", "drive_c/users/tester/AppData/Local",
                            "drive_c/windows"})
            platform::makeDirs(at(folder));
        platform::makeDirs(joinNative(elsewhere, "Stuff"));
        // A relative target is resolved from the folder that holds the link, so from dosdevices
        // this leads to the prefix's own drive_c.
        link(at("dosdevices/c:"), "../drive_c");
        link(at("dosdevices/d:"), elsewhere);
        link(at("dosdevices/z:"), "/");
        // E: points to itself and can never be resolved. F: gets no link at all, so the cases
        // below can tell a looping drive from a missing one.
        link(at("dosdevices/e:"), at("dosdevices/e:"));
    }
    std::string at(std::string_view relative) const { return joinNative(prefix, relative); }
};

TEST(WinePaths, WindowsPathsMapIntoThePrefix) {
    CORVANE_WINE_PREFIXES_ONLY_ON_LINUX();
    PrefixFolders f;
    struct Case {
        std::string windows, linux;  // "{p}" is the prefix, "{e}" the D: folder
    };
    // Parts that exist take the spelling found on disk, the rest keep their own: in
    // C:\GAMES\Missing\Sub\..\Deeper the first becomes Games, Sub is cancelled by the dots, and
    // Missing and Deeper stay as written. Going up stops at the drive's root. An empty result
    // means there is no mapping: an unknown variable, a looping or missing drive, a network share,
    // or a path without both a drive and a leading separator.
    const Case cases[] = {
        {"C:\\Games\\Space Game\\", "{p}/drive_c/Games/Space Game"},
        {"c:/games/SPACE GAME/Space.exe", "{p}/drive_c/Games/Space Game/Space.exe"},
        {"C:\\GAMES\\Missing\\Sub\\..\\Deeper", "{p}/drive_c/Games/Missing/Deeper"},
        {"C:\\Games\\..\\..\\..\\games", "{p}/drive_c/Games"},
        {"C:\\.\\Games", "{p}/drive_c/Games"},
        {"C:", "{p}/drive_c"},
        {"  \"C:\\Games\"  ", "{p}/drive_c/Games"},
        {"\\\\?\\C:\\Games", "{p}/drive_c/Games"},
        {"%ProgramFiles%\\Common Files", "{p}/drive_c/Program Files/Common Files"},
        {"%PROGRAMFILES(X86)%\\Old Game", "{p}/drive_c/Program Files (x86)/Old Game"},
        {"%CommonProgramFiles%", "{p}/drive_c/Program Files/Common Files"},
        {"%SystemRoot%\\system32", "{p}/drive_c/windows/system32"},
        {"%LocalAppData%\\Programs", "{p}/drive_c/users/tester/AppData/Local/Programs"},
        {"%SystemDrive%%HOMEPATH%", "{p}/drive_c/users/tester"},
        {"%ProgramData%\\Epic", "{p}/drive_c/ProgramData/Epic"},
        {"Z:\\", "/"},
        {"z:\\tmp", "/tmp"},
        {"D:\\stuff\\x", "{e}/Stuff/x"},
        {"%NoSuchName%\\x", ""},
        {"E:\\loop", ""},
        {"F:\\no link", ""},
        {"Games\\Space Game", ""},
        {"\\Games", ""},
        {"\\\\server\\share\\x", ""},
        {"C:Games", ""},
        {"", ""},
    };
    // One map for every case, twice over: later lookups come from the
    // listings of the folders the earlier ones looked into.
    PrefixPaths shared(f.prefix);
    for (int round = 0; round < 2; ++round) {
        for (const auto& c : cases) {
            std::string expected = c.linux;
            // Both marks are three characters long, hence the fixed count in the replacement:
            // "{e}/Stuff/x" becomes the D: folder followed by "/Stuff/x".
            for (auto [mark, value] : {std::pair{"{p}", f.prefix}, std::pair{"{e}", f.elsewhere}})
                if (const auto p = expected.find(mark); p != std::string::npos) expected.replace(p, 3, value);
            // The free function takes the prefix anew on each call, so one round is enough for it.
            // The second round is there for the shared map, whose answers must not change once its
            // folder listings are filled.
            if (round == 0) {
                EXPECT_EQ(windowsPathInPrefix(f.prefix, c.windows), expected) << c.windows;
            }
            EXPECT_EQ(shared.local(c.windows), expected) << c.windows << ", shared map, round " << round;
        }
    }
}

TEST(WinePaths, VariablesAreThePrefixesOwn) {
    CORVANE_WINE_PREFIXES_ONLY_ON_LINUX();
    PrefixFolders f;
    // The process has a variable of the same name. If its value were used, the expansion below
    // would contain /elsewhere.
    test::ScopedEnv programFiles("ProgramFiles", "/elsewhere");
    // An unknown name and a lone percent sign stay in the text unchanged.
    EXPECT_EQ(expandPrefixVariables(f.prefix, "%ProgramFiles%\\A %unknown% 50%"), "C:\\Program Files\\A %unknown% 50%");
    // The user's name comes from the folder under drive_c/users, with Public passed over. The
    // Roaming and Temp folders were not created, so these values are put together without being
    // looked for on disk.
    EXPECT_EQ(expandPrefixVariables(f.prefix, "%APPDATA%|%UserProfile%|%username%|%TEMP%"),
              "C:\\users\\tester\\AppData\\Roaming|C:\\users\\tester|tester|C:\\users\\tester\\AppData\\Local\\Temp");
    // Without a user folder the user's names are unknown.
    test::TempDir bare;
    platform::makeDirs(joinNative(bare.path(), "drive_c/users/Public"));
    // Expansion leaves a name it cannot resolve in place, whereas mapping the same text to a path
    // gives up and returns an empty string.
    EXPECT_EQ(expandPrefixVariables(bare.path(), "%APPDATA%\\x"), "%APPDATA%\\x");
    EXPECT_EQ(windowsPathInPrefix(bare.path(), "%APPDATA%\\x"), "");
    EXPECT_EQ(windowsPathInPrefix("", "C:\\x"), "");
}

// Uninstall records as Wine writes them (`wine reg add` into a fresh prefix).
constexpr std::string_view kMachineRecords = R"reg(
[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Space Game_is1] 1797429511
#time=1dd8d6588a96bea
"DisplayIcon"=str(2):"\"C:\\games\\SPACE GAME\\SPACE.exe\",0"
"DisplayName"="Space Game"
"EstimatedSize"=dword:0001e240
"InstallLocation"="C:\\Games\\Space Game\\"

[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{E45D8920-A758-4088-B6C6-31DBB58F5E9A}] 1797429489
#time=1dd8d657b86395c
"DisplayName"="Wine Mono Runtime"
"InstallLocation"="C:\\windows\\mono\\mono-2.0\\"
"Publisher"="The Wine Project"
"UninstallString"="MsiExec.exe /X{E45D8920-A758-4088-B6C6-31DBB58F5E9A}"

[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{8C0C4F8A-D9F1-4F5B-8B2A-1B5C9B8C3E2D}] 1797429489
#time=1dd8d657b86395c
"DisplayName"="Wine Gecko (64-bit)"
"Publisher"="The Wine Project"
"UninstallString"="MsiExec.exe /X{8C0C4F8A-D9F1-4F5B-8B2A-1B5C9B8C3E2D}"

[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{D92971AB-F030-43C8-8545-C66C818D0E05}] 1797429489
#time=1dd8d657b86395c
"DisplayIcon"="C:\\ProgramData\\Package Cache\\{D92971AB}\\VC_redist.x64.exe,0"
"DisplayName"="Microsoft Visual C++ 2015-2022 Redistributable (x64) - 14.34.31938"
"Publisher"="Microsoft Corporation"

[Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Epic Games Launcher] 1797429513
#time=1dd8d658999e85e
"DisplayName"="Epic Games Launcher"
"InstallLocation"="C:\\Program Files (x86)\\Epic Games\\"

[Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Old Game] 1797429513
#time=1dd8d658999e85e
"DisplayName"="Old Game"
"Publisher"="Ubisoft"
"UninstallString"=str(2):"\"%ProgramFiles(x86)%\\Old Game\\unins000.exe\" /SILENT"
)reg";

// "%LOCALAPPDATA%\Programs\User Game" as Wine writes a REG_EXPAND_SZ given in bytes.
std::string expandableBytes(std::string_view text) {
    // Writes the text in the registry file's byte form: the type prefix, then two hexadecimal
    // digits and a comma for each byte.
    std::string out = "hex(2):";
    static constexpr char kHex[] = "0123456789abcdef";
    std::size_t n = 0;
    auto byte = [&](unsigned char b) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
        out += ',';
        // Breaks the line after every 24 bytes with a backslash and an indented next line, so the
        // reader has to join continued lines to get the whole value.
        if (++n % 24 == 0) out += "\\\n  ";
    };
    // Each character becomes a 16-bit unit with the low byte first, so "%" is written as 25,00.
    // The fixed zero high byte makes this right for ASCII text only.
    for (char c : text) byte(static_cast<unsigned char>(c)), byte(0);
    // The closing null is 16 bits wide too. The 33 characters used below give 66 bytes, 68 with
    // it, so the value runs over three lines.
    byte(0), byte(0);
    out.pop_back();
    if (out.ends_with("\\\n  ")) out.resize(out.size() - 4);
    return out;
}

// The leading newline keeps the key header on a line of its own when this is appended to a
// registry file. The doubled backslashes in the key leave two in the file, as the format wants.
std::string userRecords() {
    return "\n[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\User Game] 1797429514\n"
           "#time=1dd8d658a425ce6\n"
           "\"DisplayName\"=\"User Game\"\n"
           "\"Publisher\"=\"Devolver Digital\"\n"
           "\"InstallLocation\"=" +
           expandableBytes("%LOCALAPPDATA%\\Programs\\User Game") + "\n";
}

// A prefix made of the real registry files with records added, and the
// files its records and its Epic manifest name.
void buildPrefix(const std::string& prefix, const std::string& systemReg, const std::string& userReg,
                 const std::string& epicManifest) {
    // The records go after the sample's own text, so the file keeps its header on the first line.
    test::writeText(joinNative(prefix, "system.reg"), test::readText(systemReg) + std::string(kMachineRecords));
    test::writeText(joinNative(prefix, "user.reg"), test::readText(userReg) + userRecords());
    test::writeText(joinNative(prefix, "drive_c/ProgramData/Epic/EpicGamesLauncher/Data/Manifests/4B0F835C.item"),
                    test::readText(epicManifest));
    // Discovery picks executables from the disk, so the files must exist, though their content is
    // a mere stub. space.exe is spelled differently from the SPACE.exe in its record, and each
    // unins000.exe is a wrong choice that must be passed over. The AppData path also creates the
    // user folder "tester".
    for (auto file : {"drive_c/Games/Space Game/space.exe", "drive_c/Games/Space Game/unins000.exe",
                      "drive_c/windows/mono/mono-2.0/bin/mono.exe",
                      "drive_c/ProgramData/Package Cache/{D92971AB}/VC_redist.x64.exe",
                      "drive_c/Program Files (x86)/Epic Games/Launcher/Portal/Binaries/Win64/EpicGamesLauncher.exe",
                      "drive_c/Program Files (x86)/Old Game/OldGame.exe",
                      "drive_c/Program Files (x86)/Old Game/unins000.exe",
                      "drive_c/users/tester/AppData/Local/Programs/User Game/UserGame.exe",
                      "drive_c/Games/Epic/FarmingSimulator19/FarmingSimulator2019.exe"})
        test::writeText(joinNative(prefix, file), "MZ");
    platform::makeDirs(joinNative(prefix, "drive_c/users/Public"));
    link(joinNative(prefix, "dosdevices/c:"), "../drive_c");
    link(joinNative(prefix, "dosdevices/z:"), "/");
}

// The part of a game that the tests compare. The defaulted comparison lets whole vectors be
// checked at once, so order counts as well.
struct Found {
    std::string id, name, source, folder, executable;
    bool operator==(const Found&) const = default;
};

// GoogleTest finds this operator by the type's namespace and uses it to print readable entries
// when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Found& f) {
    return out << f.id << " | " << f.name << " | " << f.source << " | " << f.folder << " | " << f.executable;
}

std::vector<Found> summary(const LauncherFind& find) {
    std::vector<Found> out;
    for (const auto& g : find.games) out.push_back({g.ID, g.Name, g.Source, g.InstallLocation, g.Executable});
    return out;
}

class WinePrefixes : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip inside the macro returns from SetUp, and GoogleTest then does not run the test
        // body.
        CORVANE_WINE_PREFIXES_ONLY_ON_LINUX();
        systemReg_ = test::realWorldPath("wine_registry/system.reg");
        userReg_ = test::realWorldPath("wine_registry/user.reg");
        epic_ = test::realWorldPath("epic_manifests/FarmingSimulator19_from_vortex-api_doc.item");
        // An empty path stands for a sample that was not found. That is a failure where the
        // samples are required and a skip elsewhere; both leave before a prefix is built.
        if (systemReg_.empty() || userReg_.empty() || epic_.empty()) {
            if (test::realWorldRequired()) FAIL() << "real-world samples missing";
            GTEST_SKIP() << "no real-world Wine registry samples";
        }
        buildPrefix(prefix_, systemReg_, userReg_, epic_);
        // A search path with a `wine` on it.
        test::writeText(wine_, "#!/bin/sh\n");
        // A program on the search path needs its execute permission to count as one.
        fs::permissions(platform::fsPath(wine_), fs::perms::owner_all);
    }

    std::string in(std::string_view relative) const { return joinNative(prefix_, relative); }

    LauncherFind discover(const std::vector<std::string>& steamRoots = {},
                          const std::vector<std::string>& named = {}) const {
        return discoverWinePrefixes(folders_, steamRoots, named, nullptr);
    }

    // The games of the whole prefix built above, in order.
    std::vector<Found> everyGame(const std::string& prefix) const {
        auto at = [&](std::string_view relative) { return joinNative(prefix, relative); };
        // The order is that of discovery: machine records, the user's records, then Epic. Old
        // Game's record has no InstallLocation, so its folder comes from the uninstall command
        // with %ProgramFiles(x86)% expanded. Its publisher Ubisoft becomes the source, while Space
        // Game without a publisher and User Game from Devolver Digital get "Installed".
        return {
            {"", "Space Game", "Installed", at("drive_c/Games/Space Game"), at("drive_c/Games/Space Game/space.exe")},
            {"", "Old Game", "Ubisoft", at("drive_c/Program Files (x86)/Old Game"),
             at("drive_c/Program Files (x86)/Old Game/OldGame.exe")},
            {"", "User Game", "Installed", at("drive_c/users/tester/AppData/Local/Programs/User Game"),
             at("drive_c/users/tester/AppData/Local/Programs/User Game/UserGame.exe")},
            epicGame(prefix),
        };
    }
    // Kept apart from the full list because a Proton prefix is expected to give this game and
    // nothing else.
    static Found epicGame(const std::string& prefix) {
        return {"epic:Stellula", "Farming Simulator 19", "Epic Games",
                joinNative(prefix, "drive_c/Games/Epic/FarmingSimulator19"),
                joinNative(prefix, "drive_c/Games/Epic/FarmingSimulator19/FarmingSimulator2019.exe")};
    }
    // The summary with the records' ids left out (they are the classification's).
    static std::vector<Found> withoutRecordIds(std::vector<Found> found) {
        // Only IDs that start with "reg:" are cleared. Those of the stores, such as
        // "epic:Stellula", are still compared.
        for (auto& f : found)
            if (f.id.starts_with("reg:")) f.id.clear();
        return found;
    }

    // The members below are initialised in the order they are declared and build on each other:
    // the home folder needs this one, prefix_ needs the home folder, and path_ needs wine_. Moving
    // one up would make it read a member that does not exist yet.
    test::TempDir dir_;
    platform::UserFolders folders_{.home = dir_.sub("home"), .config = dir_.sub("home/.config"),
                                   .data = dir_.sub("home/.local/share")};
    // The .wine folder in the home folder is found without being passed to discovery, so it turns
    // up in tests that name other prefixes too.
    std::string prefix_ = joinNative(folders_.home, ".wine");
    std::string wine_ = dir_.sub("bin/wine");
    // Replaces the whole search path for the life of the fixture, so a wine installed on the
    // machine has no influence.
    test::ScopedEnv path_{"PATH", dirName(wine_, platform::kNativePathStyle)};
    std::string systemReg_, userReg_, epic_;
};

TEST_F(WinePrefixes, GamesFromRecordsAndEpicManifestsStartInThePrefix) {
    const auto found = discover();
    EXPECT_EQ(found.winePrefixes, std::vector<std::string>{prefix_});
    // Wine's own components, the redistributable and the launcher are not
    // listed; the 32-bit view and the user's records are.
    EXPECT_EQ(withoutRecordIds(summary(found)), everyGame(prefix_));
    // Must stop the test on a wrong count, because fixed positions are read below.
    ASSERT_EQ(found.games.size(), 4u);
    for (const auto& g : found.games) {
        EXPECT_EQ(g.LaunchTarget, "env") << g.Name;
        // The prefix and the executable are both quoted, so a path with spaces, such as the one of
        // Space Game, stays one argument.
        EXPECT_EQ(g.LaunchArgs, "WINEPREFIX=\"" + prefix_ + "\" wine \"" + g.Executable + "\"") << g.Name;
        EXPECT_EQ(g.Kind, GameKind::Game) << g.Name;
    }
    EXPECT_TRUE(found.games[0].ID.starts_with("reg:"));
    // The record gives the size in kilobytes as a hexadecimal number: 0001e240 is 123456, which
    // makes 126418944 bytes.
    EXPECT_EQ(found.games[0].SizeBytes, 123456 * 1024);
    EXPECT_EQ(found.games[3].SizeBytes, 15528912033);

    // Without wine on the search path the executable is started itself.
    test::ScopedEnv noWine("PATH", dir_.sub("empty"));
    // Discovery has to run again under the changed search path, since the launch command is
    // settled while the games are being found.
    for (const auto& g : discover().games) {
        EXPECT_EQ(g.LaunchTarget, g.Executable) << g.Name;
        EXPECT_EQ(g.LaunchArgs, "") << g.Name;
    }
}

// The Windows stores installed in a prefix: GOG's record of a folder that an
// installed-program record names too stands once, under GOG, started in the
// prefix; Amazon's database is read below the prefix user's local data.
TEST_F(WinePrefixes, StoresInThePrefixStandOverItsRecords) {
    // The key sits under Wow6432Node, the 32-bit view, and its path is the folder that Space
    // Game's record names as well.
    test::writeText(in("system.reg"), test::readText(in("system.reg")) +
                                          "\n[Software\\\\Wow6432Node\\\\GOG.com\\\\Games\\\\1] 1797429514\n"
                                          "\"gameID\"=\"1\"\n\"gameName\"=\"Space Game GOG\"\n"
                                          "\"path\"=\"C:\\\\Games\\\\Space Game\"\n"
                                          "\"exe\"=\"C:\\\\Games\\\\Space Game\\\\space.exe\"\n");
    const std::string amazonDb = in("drive_c/users/tester/AppData/Local/Amazon Games/Data/Games/Sql/GameInstallInfo.sqlite");
    platform::makeDirs(dirName(amazonDb, platform::kNativePathStyle));
    {
        // The inner block ends the writer's life before discovery opens the same database.
        test::SqliteWriter db(amazonDb);
        db.exec("CREATE TABLE DbSet (Id TEXT, ProductTitle TEXT, InstallDirectory TEXT, Installed INTEGER)");
        db.exec(R"(INSERT INTO DbSet VALUES ('amzn1.x', 'Amazon Game', 'C:\Games\Amazon Game', 1))");
    }
    test::writeText(in("drive_c/Games/Amazon Game/amazon.exe"), "MZ");

    const auto found = discover();
    auto games = everyGame(prefix_);
    games.erase(games.begin());  // Space Game's record gives way to GOG's
    // Games from these two stores come before those from the records, GOG first and then Amazon.
    // The Epic game keeps its place at the end.
    games.insert(games.begin(), {{"gog:1", "Space Game GOG", "GOG", in("drive_c/Games/Space Game"),
                                  in("drive_c/Games/Space Game/space.exe")},
                                 {"amazon:amzn1.x", "Amazon Game", "Amazon", in("drive_c/Games/Amazon Game"),
                                  in("drive_c/Games/Amazon Game/amazon.exe")}});
    EXPECT_EQ(withoutRecordIds(summary(found)), games);
    ASSERT_FALSE(found.games.empty());
    EXPECT_EQ(found.games[0].LaunchTarget, "env");
    EXPECT_EQ(found.games[0].LaunchArgs, "WINEPREFIX=\"" + prefix_ + "\" wine \"" + found.games[0].Executable + "\"");
}

TEST_F(WinePrefixes, ProtonPrefixesGiveOnlyTheirEpicGames) {
    const std::string root = dir_.sub("steam");
    const std::string proton = joinNative(root, "steamapps/compatdata/1245620/pfx");
    // This prefix holds the same records and files as the ordinary one, so their absence from the
    // result shows that they were passed over and not that there was nothing to find.
    buildPrefix(proton, systemReg_, userReg_, epic_);
    platform::makeDirs(joinNative(root, "steamapps/compatdata/228980"));  // no prefix in it
    const auto found = discover({root});
    EXPECT_EQ(found.winePrefixes, (std::vector<std::string>{prefix_, proton}));
    auto expected = everyGame(prefix_);
    expected.push_back(epicGame(proton));
    EXPECT_EQ(withoutRecordIds(summary(found)), expected);

    // Named by another launcher, it is still Steam's.
    std::error_code ec;
    // With the ordinary prefix gone, whatever is found must come from the Proton one.
    fs::remove_all(platform::fsPath(prefix_), ec);
    // No Steam root is passed here, so the prefix has to be told apart by something other than the
    // list it came in.
    EXPECT_EQ(summary(discover({}, {proton})), std::vector<Found>{epicGame(proton)});
}

TEST_F(WinePrefixes, EachRealFolderOnce) {
    const std::string other = dir_.sub("prefixes/other");
    buildPrefix(other, systemReg_, userReg_, epic_);
    link(dir_.sub("prefixes/alias"), prefix_);
    // A drive_c folder alone does not make a prefix; this one has no registry files.
    platform::makeDirs(dir_.sub("prefixes/not a prefix/drive_c"));
    // The first two entries lead to the prefix already found in the home folder, one with a
    // trailing slash and one through a link. The fourth is "other" again with a dot in its path. A
    // relative path and a missing folder are passed over without an error.
    const auto found = discover({}, {prefix_ + "/", dir_.sub("prefixes/alias"), other, dir_.sub("prefixes/./other"),
                                     dir_.sub("prefixes/not a prefix"), "relative/prefix", dir_.sub("gone")});
    EXPECT_EQ(found.winePrefixes, (std::vector<std::string>{prefix_, other}));
    // Two prefixes with four games each. Equal games in different prefixes are not merged.
    EXPECT_EQ(found.games.size(), 8u);
}

TEST_F(WinePrefixes, LinkLoopsInsideThePrefixEndNothing) {
    // Two links lead back to a folder above them, where a plain walk would never end. The pair a
    // and b, and the drive d:, point to each other or to themselves and cannot be resolved at all.
    link(in("drive_c/loop"), in("drive_c"));
    link(in("drive_c/Games/Space Game/again"), in("drive_c/Games"));
    link(in("drive_c/a"), in("drive_c/b"));
    link(in("drive_c/b"), in("drive_c/a"));
    link(in("dosdevices/d:"), in("dosdevices/d:"));
    test::writeText(in("system.reg"), test::readText(in("system.reg")) + R"(
[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Looping] 1
"DisplayName"="Loop Game"
"InstallLocation"="C:\\a\\Games\\Loop"

[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Looping Drive] 1
"DisplayName"="Drive Game"
"InstallLocation"="D:\\Games\\Loop"
)");
    // The two added records name folders behind unresolvable links and give no game, while the
    // others come out as before.
    EXPECT_EQ(withoutRecordIds(summary(discover())), everyGame(prefix_));
}

TEST_F(WinePrefixes, DamagedRegistryFilesCostOnlyTheirRecords) {
    // The intact text is kept, so each case starts from it and not from what the case before left
    // in the file.
    const std::string machine = test::readText(in("system.reg"));
    const auto all = everyGame(prefix_);
    struct Case {
        std::string what, systemReg;
        std::vector<Found> games;
    };
    // The Epic game and the one from user.reg come through in every case, as neither depends on
    // system.reg. The first case fails because the Wine header is no longer the first line. The
    // cut falls inside Old Game's uninstall command, so that record is lost but Space Game before
    // it remains. The noise needs its explicit length of 7, or the string would end at its null
    // byte.
    const Case cases[] = {
        {"not a Wine registry", "REGEDIT4\n" + machine, {all[2], all[3]}},
        {"cut inside a record", machine.substr(0, machine.find("%ProgramFiles(x86)%")), {all[0], all[2], all[3]}},
        {"empty", "", {all[2], all[3]}},
        {"binary noise", "WINE REGISTRY Version 2\n" + std::string("[\0\xff\"=\\\n", 7), {all[2], all[3]}},
    };
    for (const auto& c : cases) {
        test::writeText(in("system.reg"), c.systemReg);
        EXPECT_EQ(withoutRecordIds(summary(discover())), c.games) << c.what;
    }
    // Without user.reg the machine's records still count.
    test::writeText(in("system.reg"), machine);
    std::error_code ec;
    fs::remove(platform::fsPath(in("user.reg")), ec);
    // Only User Game, at index 2, is missing: its record was in the removed file.
    EXPECT_EQ(withoutRecordIds(summary(discover())), (std::vector<Found>{all[0], all[1], all[3]}));
}

}  // namespace
}  // namespace corvane
