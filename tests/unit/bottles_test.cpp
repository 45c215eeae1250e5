/*
 * Checks two layers: turning the text of a bottle.yml into a name and its programs, and walking
 * the bottle folders on disk to collect games and Wine prefixes. The first tests pass text
 * straight to readBottleConfig. The fixture tests write the same kind of text into a temporary
 * home, with native, custom and Flatpak folders, and run discoverBottles over it. The reader
 * refuses a damaged file as a whole, and discovery then passes over that bottle and goes on with
 * the rest.
 */
#include <gtest/gtest.h>

#include "discovery/bottles.h"
#include "discovery/wine_paths.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "support/test_support.h"

namespace corvane {
namespace {

using platform::joinNative;

// A bottle.yml as Bottles writes it (PyYAML, keys sorted, four-space indents).
std::string bottleYaml(std::string_view name, std::string_view programs) {
    // Both arguments are pasted in unescaped. The programs must already be indented under
    // External_Programs and end with a newline, and the name must be valid as an unquoted YAML
    // value. Name comes after the programs because the keys are sorted, which the damaged-file
    // cases use to cut a file between the two.
    return std::string(R"(Arch: win64
Creation_Date: '2023-04-02 10:11:12.123456'
Custom_Path: false
DLL_Overrides: {}
DXVK: dxvk-2.2
Environment: Gaming
Environment_Variables: {}
External_Programs:
)") + std::string(programs) +
           R"(Installed_Dependencies:
- vcredist2019
Language: sys
LatencyFleX: ''
NVAPI: dxvk-nvapi-v0.6.2
Name: )" + std::string(name) +
           R"(
Parameters:
    dxvk: true
    sync: fsync
    virtual_desktop_res: 1280x720
Path: Gaming-Bottle
Runner: soda-7.0-9
State: 0
Uninstallers: {}
Versioning: false
Windows: win10
)";
}

// One complete entry, one without an id and with spaces around its name, one marked removed, and
// one without a name. Only the first two should come out of the reader.
constexpr std::string_view kPrograms = R"(    0b6e4c1a-5e0f-4d3a-9b0a-1f2e3d4c5b6a:
        arguments: ''
        executable: Game.exe
        id: 0b6e4c1a-5e0f-4d3a-9b0a-1f2e3d4c5b6a
        name: Game
        path: C:\Games\Game\Game.exe
    5c1b7b61-1111-2222-3333-444455556666:
        executable: Tool.exe
        folder: /opt/tool
        name: '  Tool  '
        path: /opt/tool/Tool.exe
        removed: false
    7a7a7a7a-0000-0000-0000-000000000000:
        executable: Hidden.exe
        id: 7a7a7a7a-0000-0000-0000-000000000000
        name: Hidden
        path: C:\Hidden\Hidden.exe
        removed: true
    8b8b8b8b-0000-0000-0000-000000000000:
        path: C:\Nameless\x.exe
)";

TEST(BottleConfigs, ProgramsOfAWholeFile) {
    const auto config = readBottleConfig(bottleYaml("Gaming Bottle", kPrograms));
    ASSERT_TRUE(config);
    EXPECT_EQ(config->Name, "Gaming Bottle");
    ASSERT_EQ(config->Programs.size(), 2u);
    EXPECT_EQ(config->Programs[0].Id, "0b6e4c1a-5e0f-4d3a-9b0a-1f2e3d4c5b6a");
    EXPECT_EQ(config->Programs[0].Name, "Game");
    EXPECT_EQ(config->Programs[0].Path, "C:\\Games\\Game\\Game.exe");
    EXPECT_EQ(config->Programs[0].Folder, "");
    EXPECT_EQ(config->Programs[1].Id, "5c1b7b61-1111-2222-3333-444455556666") << "the key stands in for a missing id";
    EXPECT_EQ(config->Programs[1].Name, "Tool");
    EXPECT_EQ(config->Programs[1].Folder, "/opt/tool");
}

TEST(BottleConfigs, DamagedFilesGiveNothing) {
    const std::string whole = bottleYaml("B", kPrograms);
    // When readable is false the reader returns no config at all: one malformed program refuses
    // the entire file instead of being skipped. The programs count matters only for readable rows.
    struct Case {
        std::string name, yaml;
        bool readable;
        std::size_t programs;
    };
    // In the alias row, b repeats a's mapping and counts as a second program. The cut before
    // Installed_Dependencies leaves well-formed YAML with all its programs, and is refused only
    // for lacking the bottle's name. The row of 100,000 open brackets must come back as a refusal,
    // not exhaust the stack.
    const Case cases[] = {
        {"no programs at all", "Name: B\n", true, 0},
        {"null programs", "Name: B\nExternal_Programs: null\n", true, 0},
        {"an empty flow map", "Name: B\nExternal_Programs: {}\n", true, 0},
        {"aliases", "Name: B\nExternal_Programs:\n  a: &p {name: A, path: 'C:\\a.exe'}\n  b: *p\n", true, 2},
        {"cut short before the name", whole.substr(0, whole.find("Installed_Dependencies")), false, 0},
        {"cut short inside a quoted text", whole.substr(0, whole.find("10:11")), false, 0},
        {"cut short inside a flow map", "Name: B\nExternal_Programs: {a: {name: A", false, 0},
        {"programs a scalar", "Name: B\nExternal_Programs: none\n", false, 0},
        {"programs a list", "Name: B\nExternal_Programs: [1, 2]\n", false, 0},
        {"a program a scalar", "Name: B\nExternal_Programs:\n  x: just text\n", false, 0},
        {"a name a map", "Name: B\nExternal_Programs:\n  x:\n    name: {a: 1}\n", false, 0},
        {"a path a list", "Name: B\nExternal_Programs:\n  x:\n    name: A\n    path: [C, D]\n", false, 0},
        {"removed no truth value", "Name: B\nExternal_Programs:\n  x:\n    name: A\n    removed: maybe\n", false, 0},
        {"a key that is a list", "Name: B\nExternal_Programs:\n  ? [a, b]\n  : {name: A}\n", false, 0},
        {"the bottle's name a list", "Name: [a, b]\n", false, 0},
        {"an empty name", "Name: ''\nExternal_Programs:\n  x: {name: A}\n", false, 0},
        {"a list at the top", "- Name: B\n", false, 0},
        {"a scalar at the top", "just text", false, 0},
        {"nothing", "", false, 0},
        {"tab indentation", "Name: B\nExternal_Programs:\n\tx: {name: A}\n", false, 0},
        {"deep nesting", "Name: B\nExternal_Programs: " + std::string(100000, '['), false, 0},
    };
    for (const auto& c : cases) {
        const auto config = readBottleConfig(c.yaml);
        EXPECT_EQ(config.has_value(), c.readable) << c.name;
        if (config) {
            EXPECT_EQ(config->Programs.size(), c.programs) << c.name;
        }
    }
}

class BottlesFixture : public ::testing::Test {
protected:
    // Writes only the configuration. A test that expects games must also create the folders the
    // programs point to, since programs whose folder is missing are dropped.
    std::string bottle(const std::string& folder, std::string_view name, std::string_view programs) const {
        test::writeText(joinNative(folder, "bottle.yml"), bottleYaml(name, programs));
        return folder;
    }

    // Members are initialised in the order they are declared, and each path below is built from
    // the ones above it, so dir_ must stay first and folders_ must come before native_ and
    // flatpak_.
    test::TempDir dir_;
    platform::UserFolders folders_{dir_.sub("home"), joinNative(dir_.path(), "home", ".config"),
                                   joinNative(dir_.path(), "home", ".local", "share")};
    std::string native_ = joinNative(folders_.data, "bottles", "bottles");
    std::string flatpak_ = joinNative(folders_.home, ".var/app/com.usebottles.bottles/data/bottles/bottles");
};

TEST_F(BottlesFixture, ProgramsOfEveryBottle) {
    if (platform::kNativePathStyle == PathStyle::Windows) GTEST_SKIP() << "Bottles keeps Wine prefixes, a Linux layout";
    // Native: a Windows path mapped into drive_c, a host path, a program whose
    // folder is gone, a hidden one; a damaged bottle; a folder without one.
    const std::string gaming = joinNative(native_, "Gaming-Bottle");
    const std::string tool = joinNative(dir_.path(), "opt", "tool");
    const std::string gameFolder = joinNative(gaming, "drive_c", "Games", "Game");
    test::writeText(joinNative(gameFolder, "Game.exe"), "MZ");
    // The folder is made but Tool.exe is not: a program is listed when its folder exists, and only
    // its Executable stays empty.
    platform::makeDirs(tool);
    // The hidden entry points at the same existing Game.exe as the first, so nothing but its
    // removed flag can keep it out. The bottle's name contains quotes on purpose, for the launch
    // arguments checked below.
    bottle(gaming, "Gaming \"Bottle\"", std::string(R"(    a:
        name: Game
        path: C:\Games\Game\Game.exe
    b:
        folder: )") + tool + R"(
        name: Tool
        path: )" + tool + R"(/Tool.exe
    c:
        name: Gone
        path: C:\Gone\Gone.exe
    d:
        name: Hidden
        path: C:\Games\Game\Game.exe
        removed: true
)");
    // Neither this bottle nor the folder without a bottle.yml is counted: the message for the
    // native folder still says 1, and neither appears among the prefixes.
    test::writeText(joinNative(native_, "Broken", "bottle.yml"), "Name: Broken\nExternal_Programs: {a: {name: A");
    platform::makeDirs(joinNative(native_, "NoConfig", "drive_c"));
    // A custom bottles folder named in data.yml.
    const std::string custom = joinNative(dir_.path(), "elsewhere");
    // The settings file sits beside the inner "bottles" folder, not in it. The folder it names is
    // read in addition to the default one.
    test::writeText(joinNative(folders_.data, "bottles", "data.yml"),
                    "custom_bottles_path: " + custom + "\nfunding_dialog_dismissed: true\n");
    const std::string other = joinNative(custom, "Other");
    platform::makeDirs(joinNative(other, "drive_c", "Apps"));
    bottle(other, "Other", "    x:\n        name: App\n        path: C:\\Apps\\App.exe\n        folder: C:\\Apps\n");
    // The Flatpak: its own bottle, and the native folder named again as its
    // custom folder, which is not read twice.
    const std::string flat = joinNative(flatpak_, "Flat");
    platform::makeDirs(joinNative(flat, "drive_c", "F"));
    bottle(flat, "Flat", "    x:\n        name: F Game\n        path: C:\\F\\F.exe\n");
    test::writeText(joinNative(folders_.home, ".var/app/com.usebottles.bottles/data/bottles/data.yml"),
                    "custom_bottles_path: " + native_ + "\n");

    std::vector<std::string> messages;
    const auto find = discoverBottles(folders_, [&](const std::string& m) { messages.push_back(m); });
    // Three messages, not four, since the native folder named by the Flatpak's settings has
    // already been read. The order is native, its custom folder, then Flatpak, and the indexes
    // into find.games below depend on it.
    EXPECT_EQ(messages, (std::vector<std::string>{"Reading 1 Bottles bottle(s) in " + native_,
                                                  "Reading 1 Bottles bottle(s) in " + custom,
                                                  "Reading 1 Bottles bottle(s) in " + flatpak_}));
    EXPECT_EQ(find.winePrefixes, (std::vector<std::string>{gaming, other, flat}));
    // Game, Tool, App and F Game. Gone has no folder on disk and Hidden is marked removed.
    ASSERT_EQ(find.games.size(), 4u);

    const Game& g = find.games[0];
    EXPECT_EQ(g.ID, "bottles:Gaming \"Bottle\"/Game");
    EXPECT_EQ(g.Name, "Game");
    EXPECT_EQ(g.Source, "Bottles");
    EXPECT_EQ(g.Kind, GameKind::Game);
    // This entry names no folder, so the location is the one holding the executable:
    // C:\Games\Game\Game.exe becomes drive_c, Games, Game inside the bottle.
    EXPECT_EQ(g.InstallLocation, gameFolder);
    EXPECT_EQ(g.Executable, joinNative(gameFolder, "Game.exe"));
    EXPECT_EQ(g.LaunchTarget, "bottles-cli");
    // The ID keeps the quotes of the bottle's name, but the arguments leave them out, because a
    // quote inside the quoted value would end it early.
    EXPECT_EQ(g.LaunchArgs, "run -b \"Gaming Bottle\" -p \"Game\"");

    EXPECT_EQ(find.games[1].Name, "Tool");
    EXPECT_EQ(find.games[1].InstallLocation, tool);
    EXPECT_EQ(find.games[1].Executable, "") << "the file is not there";

    EXPECT_EQ(find.games[2].ID, "bottles:Other/App");
    EXPECT_EQ(find.games[2].InstallLocation, joinNative(other, "drive_c", "Apps"));
    EXPECT_EQ(find.games[2].LaunchTarget, "bottles-cli");

    EXPECT_EQ(find.games[3].InstallLocation, joinNative(flat, "drive_c", "F"));
    // The launcher depends on which installation the bottle was found through. Bottles in the
    // Flatpak's own folder are started through flatpak, while the custom folder named by the
    // native settings uses bottles-cli directly.
    EXPECT_EQ(find.games[3].LaunchTarget, "flatpak");
    EXPECT_EQ(find.games[3].LaunchArgs,
              "run --command=bottles-cli com.usebottles.bottles run -b \"Flat\" -p \"F Game\"");
}

TEST_F(BottlesFixture, NothingWithoutBottlesOrWithDamagedSettings) {
    EXPECT_TRUE(discoverBottles(folders_, nullptr).games.empty());
    EXPECT_TRUE(discoverBottles({"", "", ""}, nullptr).winePrefixes.empty());
    // Damaged settings leave the default folder to be read.
    const std::string b = joinNative(native_, "B");
    // The program is C:\A.exe, so its folder is drive_c itself. Without it the game would be
    // dropped and the counts below would be 0.
    platform::makeDirs(joinNative(b, "drive_c"));
    bottle(b, "B", "    x:\n        name: A\n        path: C:\\A.exe\n");
    // Broken YAML, a map where text is expected, a list at the top and a relative path. Each
    // overwrites the previous data.yml, and each must still leave the one game from the default
    // folder.
    for (const char* data : {"custom_bottles_path: [a", "custom_bottles_path: {a: 1}\n", "- 1\n", "custom_bottles_path: rel\n"}) {
        test::writeText(joinNative(folders_.data, "bottles", "data.yml"), data);
        EXPECT_EQ(discoverBottles(folders_, nullptr).games.size(), 1u) << data;
    }
}

}  // namespace
}  // namespace corvane
