// Windows build only: Ubisoft Connect's install records in the real (Wine)
// registry, seeded in both views of the local machine and under the current
// user, and the game folders of a drive letter mapped to a temporary folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "discovery/drive_folders.h"
#include "discovery/launcher_records.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "support/path_text.h"
#include "support/registry_seed_win.h"
#include "support/test_support.h"

namespace corvane {
namespace {

using platform::joinNative;
using test::RegistrySeed;

const std::string kInstalls = "SOFTWARE\\Ubisoft\\Launcher\\Installs\\";

void copyFixture(const std::string& fixture, const std::string& to) {
    platform::makeDirs(dirName(to, platform::kNativePathStyle));
    std::filesystem::copy_file(platform::fsPath(test::peFixturePath(fixture)), platform::fsPath(to),
                               std::filesystem::copy_options::overwrite_existing);
}

TEST(UbisoftRecords, BothViewsAndTheCurrentUser) {
    test::TempDir dir;
    const std::string tag = test::uniqueSuffix();
    const std::string farCry = dir.sub("Ubi/Far Cry " + tag);
    copyFixture("versioned.exe", joinNative(farCry, "bin", "FarCry.exe"));  // product name "Star Voyage"
    const std::string anno = dir.sub("Ubi/Anno " + tag);
    test::writeText(joinNative(anno, "Anno.exe"), "MZ");  // no version resource: named after its folder
    const std::string rayman = dir.sub("Ubi/Rayman " + tag);
    test::writeText(joinNative(rayman, "Rayman.exe"), "MZ");
    const std::string noExe = dir.sub("Ubi/Empty " + tag);
    platform::makeDirs(noExe);

    // The same game in both views: one candidate, the 32-bit one (read first).
    RegistrySeed a(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, kInstalls + "1" + tag);
    std::string slashes = farCry + "\\";
    std::replace(slashes.begin(), slashes.end(), '\\', '/');
    a.text("InstallDir", slashes);
    RegistrySeed b(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, kInstalls + "2" + tag);
    b.text("InstallDir", "\"" + farCry + "\"");
    // A number where a text belongs reads as empty: InstallLocation is used.
    RegistrySeed c(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, kInstalls + "3" + tag);
    c.number("InstallDir", 5);
    c.text("InstallLocation", anno, REG_EXPAND_SZ);
    RegistrySeed d(HKEY_CURRENT_USER, 0, kInstalls + "4" + tag);
    d.text("InstallDir", "  " + rayman + "  ");
    RegistrySeed e(HKEY_CURRENT_USER, 0, kInstalls + "5" + tag);
    e.text("InstallDir", noExe);
    RegistrySeed f(HKEY_CURRENT_USER, 0, kInstalls + "6" + tag);
    f.text("InstallDir", "relative\\folder");

    std::vector<std::string> messages;
    std::vector<Game> ours;
    for (auto& g : discoverUbisoft([&](const std::string& m) { messages.push_back(m); }))
        if (g.ID.ends_with(tag)) ours.push_back(g);
    EXPECT_GE(messages.size(), 3u);
    ASSERT_EQ(ours.size(), 3u);
    EXPECT_EQ(ours[0].ID, "ubisoft:1" + tag);
    EXPECT_EQ(ours[0].Name, "Star Voyage");
    EXPECT_EQ(cleanPath(ours[0].Executable, PathStyle::Windows), joinNative(farCry, "bin", "FarCry.exe"));
    EXPECT_EQ(ours[0].InstallLocation, slashes) << "as read; the scan cleans it";
    EXPECT_EQ(ours[0].Publisher, "Corvane Test Works");
    EXPECT_EQ(ours[0].Manufacturer, "Ubisoft");
    EXPECT_EQ(ours[0].Source, "Ubisoft");
    EXPECT_EQ(ours[0].LaunchTarget, ours[0].Executable);
    EXPECT_EQ(ours[1].ID, "ubisoft:3" + tag);
    EXPECT_EQ(ours[1].Name, "Anno " + tag);
    EXPECT_EQ(ours[2].ID, "ubisoft:4" + tag);
    EXPECT_EQ(ours[2].InstallLocation, rayman);
}

// A drive letter for a folder, as subst makes one, for the test's length.
class MappedDrive {
public:
    explicit MappedDrive(const std::string& folder) {
        const DWORD used = GetLogicalDrives();
        for (wchar_t letter = L'Y'; letter >= L'M'; --letter)
            if (!(used & (1u << (letter - L'A')))) {
                name_ = std::wstring(1, letter) + L":";
                break;
            }
        if (!name_.empty() && !DefineDosDeviceW(0, name_.c_str(), test::wide(folder).c_str())) name_.clear();
    }
    ~MappedDrive() {
        if (!name_.empty()) DefineDosDeviceW(DDD_REMOVE_DEFINITION, name_.c_str(), nullptr);
    }
    bool ok() const { return !name_.empty(); }
    std::string root() const { return std::string(1, static_cast<char>(name_[0])) + ":\\"; }

private:
    std::wstring name_;
};

// Under Wine, scripts/wine-env.sh maps T: to an empty folder of the run
// (Wine keeps DefineDosDevice names out of file paths); on Windows the test
// maps a free letter to a temporary folder.
TEST(DriveFoldersOnWindows, GameFoldersOfAMappedDrive) {
    test::TempDir dir;
    std::optional<MappedDrive> mapped;
    std::string root = platform::getEnv("CORVANE_WINE_TEST_DRIVE");
    if (root.empty()) {
        mapped.emplace(dir.path());
        ASSERT_TRUE(mapped->ok()) << GetLastError();
        root = mapped->root();
    }
    const std::string tag = test::uniqueSuffix();
    const std::string portal = root + "Games\\Portal " + tag, bf = root + "Program Files (x86)\\Origin Games\\BF " + tag;
    const std::string old = root + "Old " + tag + "\\Transformers Devastation";
    test::writeText(joinNative(portal, "portal2.exe"), "MZ");
    test::writeText(joinNative(bf, "bf.exe"), "MZ");
    test::writeText(joinNative(old, "TFD.exe"), "MZ");
    ASSERT_TRUE(platform::isDir(root + "Games")) << root;

    std::vector<Game> games;
    for (auto& g : discoverDriveFolders({root}, nullptr))
        if (g.Name.ends_with(tag)) games.push_back(g);
    std::vector<Game> legacy;
    for (auto& g : discoverLegacyGames({root}, nullptr))
        if (g.InstallLocation == old) legacy.push_back(g);
    std::error_code ec;
    for (const auto& made : {portal, bf, root + "Old " + tag}) std::filesystem::remove_all(platform::fsPath(made), ec);

    ASSERT_EQ(games.size(), 2u);
    EXPECT_EQ(games[0].InstallLocation, portal);
    EXPECT_EQ(games[0].Source, "Drive Scan");
    EXPECT_EQ(games[1].InstallLocation, bf);
    EXPECT_EQ(games[1].Source, "EA");
    ASSERT_EQ(legacy.size(), 1u);
    EXPECT_EQ(legacy[0].Executable, joinNative(old, "TFD.exe"));
    EXPECT_EQ(legacy[0].Source, "Standalone");
}

}  // namespace
}  // namespace corvane
