// The other launchers through the real launcher on Linux: a home folder built
// from the real files of Heroic, Lutris, Steam's shortcuts and a Wine prefix
// (their install paths moved into the home), and hand-made Bottles and itch
// files; each launcher alone, then all of them with Steam, where every game
// must stand once.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <map>

#include "integration/launcher_harness.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "support/text.h"

namespace corvane::test {
namespace {

using platform::joinNative;

// Lays out a home folder with the files of several game launchers, runs the real launcher on it
// without a display, and checks which games it lists. Helper methods each plant one launcher's
// data, moving recorded install paths into the temporary home and adding stub game files there.
// The scan method then points the environment at that home, starts the launcher, gives consent and
// returns the games by id. Planting has to come before that call. The full list is kept beside the
// map for failure messages and for counting duplicates.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    // The search resumes behind the inserted text, so a replacement that contains the searched
    // text is not replaced again. An empty search text would match forever and must not be passed.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A real sample copied to `to` with one path prefix moved.
void copySample(const std::string& sample, const std::string& to, std::string_view from = {},
                std::string_view into = {}) {
    const std::string source = realWorldPath(sample);
    // A fatal check in a helper leaves this function alone. The calling test goes on without the
    // file and ends as failed.
    ASSERT_FALSE(source.empty()) << sample;
    std::string text = platform::readFile(source).value_or("");
    // Without a prefix the bytes are copied unchanged, which the Lutris database needs: text of
    // another length would break the layout of an SQLite file.
    if (!from.empty()) text = replaced(std::move(text), from, into);
    writeText(to, text);
}

void sql(const std::string& db, const std::string& statement) {
    sqlite3* handle = nullptr;
    // Opened without the create flag, so a wrong path fails here instead of silently producing an
    // empty database.
    ASSERT_EQ(sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(handle, statement.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    // The message is allocated by SQLite and has to be released by it. Passing null after a
    // successful statement does nothing.
    sqlite3_free(error);
    sqlite3_close_v2(handle);
}

class LaunchersOnLinux : public ::testing::Test {
protected:
    void SetUp() override {
        // The "heroic" folder stands for the whole sample set. If it is missing, the test fails
        // where samples are required and is skipped elsewhere.
        if (!realWorldPath("heroic").empty()) return;
        if (realWorldRequired()) FAIL() << "real-world samples missing";
        GTEST_SKIP() << "no real-world samples";
    }

    std::string home() { return launcher_.dir().sub("home"); }
    std::string at(std::string_view relative) { return joinNative(home(), relative); }
    // Writes the same two bytes for Windows programs, the .sh file and the .x86_64 file, so tests
    // depend on names and places, not on working programs.
    void game(std::string_view folder, std::string_view exe) { writeText(joinNative(at(folder), exe), "MZ"); }

    // Heroic: Epic (the older legendary list), GOG with its store cache, and a
    // program added by hand, each moved to a folder of its own.
    void heroic() {
        // The slash at both ends keeps the path whole: /games/game-1 becomes epic/game-1 below the
        // home. Separate targets for the stores keep their equally named folders apart.
        copySample("heroic/legendary/installed.json", at(".config/legendary/installed.json"), "/games/",
                   at("epic") + "/");
        copySample("heroic/heroic-gog-with-store-cache/gog_store/installed.json",
                   at(".config/heroic/gog_store/installed.json"), "/games/", at("gog") + "/");
        // Moved to the same target as GOG's installed list, so that both files go on naming one
        // folder.
        copySample("heroic/heroic-gog-with-store-cache/store_cache/gog_library.json",
                   at(".config/heroic/store_cache/gog_library.json"), "/games/", at("gog") + "/");
        copySample("heroic/heroic-sideload/sideload_apps/library.json", at(".config/heroic/sideload_apps/library.json"),
                   "/games/", at("side") + "/");
        game("epic/game-1", "game-1.exe");
        game("gog/game-1", "game.exe");
        game("side/game-1", "game.exe");
    }

    // Lutris: the merged layout (database and game files in the data folder).
    void lutris() {
        const std::string data = at(".local/share/lutris");
        copySample("lutris/lutris-merged/pga.db", joinNative(data, "pga.db"));
        // The paths are changed through SQL because the database cannot be edited as text. The
        // home path is pasted into the statement, so it must not contain a single quote.
        sql(joinNative(data, "pga.db"), "UPDATE games SET directory = replace(directory, '/home/deck', '" + home() + "')");
        for (const char* file : {"windows-game-1683516078.yaml", "windows-game-1683516079.yaml"})
            copySample(std::string("lutris/lutris-merged/games/") + file, joinNative(data, "games", file), "/home/deck",
                       home());
        game("Games/service/windows-game-1", "game.exe");
        game("Games/service/windows-game/drive_c/game", "YookaLaylee64.exe");
    }

    // ~/.wine from the real registry files, with one game's record added and
    // the real Epic manifest under its ProgramData.
    void wine() {
        copySample("wine_registry/system.reg", at(".wine/system.reg"));
        copySample("wine_registry/user.reg", at(".wine/user.reg"));
        // Appended to the copied file, so the copy has to come first. Four backslashes in the
        // source are two in the file, which is how Wine's registry format writes one.
        writeText(at(".wine/system.reg"),
                  readText(at(".wine/system.reg")) +
                      "\n[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\QuailQuest] 1700000000\n"
                      "\"DisplayName\"=\"Quail Quest\"\n\"InstallLocation\"=\"C:\\\\Games\\\\Quail Quest\"\n"
                      "\"Publisher\"=\"Quail Games\"\n");
        // C:\Games\Quail Quest from the record above, seen from Linux: drive C is the prefix's
        // drive_c folder.
        game(".wine/drive_c/Games/Quail Quest", "quail.exe");
        copySample("epic_manifests/FarmingSimulator19_from_vortex-api_doc.item",
                   at(".wine/drive_c/ProgramData/Epic/EpicGamesLauncher/Data/Manifests/FS19.item"));
        game(".wine/drive_c/Games/Epic/FarmingSimulator19", "FarmingSimulator2019.exe");
    }

    void bottles() {
        const std::string bottle = at(".local/share/bottles/bottles/Games");
        // The program's id in the results is built from names in this file: bottle "Games" and
        // program "Heron" give bottles:Games/Heron. Its folder C:\Heron is drive_c/Heron inside
        // the bottle.
        writeText(joinNative(bottle, "bottle.yml"),
                  "Arch: win64\nExternal_Programs:\n  a1:\n    executable: Heron.exe\n    folder: C:\\Heron\n"
                  "    id: a1\n    name: Heron\n    path: C:\\Heron\\Heron.exe\nName: Games\nPath: Games\n");
        game(".local/share/bottles/bottles/Games/drive_c/Heron", "Heron.exe");
    }

    void itch() {
        const std::string db = at(".config/itch/db/butler.db");
        // SQLite creates a missing file but not its folders.
        platform::makeDirs(dirName(db, platform::kNativePathStyle));
        sqlite3* handle = nullptr;
        // Opens and closes once just to create the file, because sql() refuses to open a database
        // that does not exist.
        ASSERT_EQ(sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
        sqlite3_close_v2(handle);
        // The cave ties the rows together: game 7 supplies the title, location "loc" plus
        // "owl-night" gives the folder itch-apps/owl-night, and the verdict names owl.x86_64 as
        // the program in it.
        sql(db,
            "CREATE TABLE games (id INTEGER PRIMARY KEY, title TEXT, classification TEXT);"
            "CREATE TABLE install_locations (id TEXT PRIMARY KEY, path TEXT);"
            "CREATE TABLE caves (id TEXT PRIMARY KEY, game_id INTEGER, install_folder_name TEXT, "
            "install_location_id TEXT, verdict TEXT, last_touched_at DATETIME, installed_size INTEGER);"
            "INSERT INTO games VALUES (7, 'Owl Night', 'game');"
            "INSERT INTO install_locations VALUES ('loc', '" + at("itch-apps") + "');"
            "INSERT INTO caves VALUES ('cave-1', 7, 'owl-night', 'loc', "
            "'{\"basePath\":\"x\",\"candidates\":[{\"path\":\"owl.x86_64\"}]}', '2024-05-01T10:00:00Z', 1000);");
        game("itch-apps/owl-night", "owl.x86_64");
    }

    // Steam with one game, and the real shortcut that starts a Heroic game
    // (moved into the home), beside a hand-made Epic title of that id.
    void steamWithHeroicShortcut() {
        const std::string steam = at(".steam/steam");
        writeText(joinNative(steam, "steamapps", "appmanifest_620.acf"),
                  "\"AppState\"\n{\n\t\"appid\"\t\t\"620\"\n\t\"name\"\t\t\"Portal 2\"\n\t\"StateFlags\"\t\t\"4\"\n"
                  "\t\"installdir\"\t\t\"Portal 2\"\n}\n");
        game(".steam/steam/steamapps/common/Portal 2", "portal2.sh");
        copySample("steam_shortcuts/shortcuts_commandmc.vdf", joinNative(steam, "userdata", "42", "config", "shortcuts.vdf"),
                   "/home/commandmc", home());
        platform::makeDirs(at("Applications"));
        // This is a second Epic list, in Heroic's own folder. heroic() writes the older one under
        // .config/legendary, so both exist when all launchers are planted together.
        writeText(at(".config/heroic/legendaryConfig/legendary/installed.json"),
                  R"({"9d2d0eb64d5c44529cece33fe2a46482": {"app_name": "9d2d0eb64d5c44529cece33fe2a46482",
                      "title": "Grand Theft Auto V", "install_path": ")" + at("epic/GTAV") +
                      R"(", "executable": "GTA5.exe", "is_dlc": false}})");
        game("epic/GTAV", "GTA5.exe");
    }

    std::map<std::string, Json> scan() {
        // These overrides must be set before start() so that the launcher process inherits them.
        // They last until this function returns.
        ScopedEnv homeVar("HOME", home());
        // By the XDG rules an empty value counts as unset, so .config and .local/share below HOME
        // apply, where the helpers put their files.
        ScopedEnv config("XDG_CONFIG_HOME", "");
        ScopedEnv data("XDG_DATA_HOME", "");
        launcher_.start({.display = false});
        EXPECT_TRUE(launcher_.waitForPage());
        auto c = launcher_.client();
        auto h = launcher_.auth();
        EXPECT_EQ(c.Post("/api/consent", h, R"({"allow":true})", "application/json")->status, 200);
        const Json status = launcher_.scanToEnd();
        std::map<std::string, Json> byID;
        for (const auto& g : status["games"]) {
            const std::string id = g["id"].get<std::string>();
            // Checked before storing, because the map would let a second entry with the same id
            // replace the first unnoticed.
            EXPECT_FALSE(byID.contains(id)) << id << " stands twice";
            byID[id] = g;
        }
        // Keeps the entries as a plain list, in which repeated ids or names can still be counted.
        all_ = status["games"];
        return byID;
    }

    LauncherHarness launcher_;
    Json all_;
};

TEST_F(LaunchersOnLinux, Heroic) {
    heroic();
    auto games = scan();
    // The three samples share the id app-1, and the store prefix keeps them apart. ASSERT comes
    // first because operator[] on the map would add an empty entry for a missing id.
    ASSERT_TRUE(games.contains("epic:app-1") && games.contains("gog:app-1") && games.contains("heroic:app-1"))
        << all_.dump();
    EXPECT_EQ(games["epic:app-1"]["source"], "Epic Games");
    EXPECT_EQ(games["gog:app-1"]["source"], "GOG");
    EXPECT_EQ(games["heroic:app-1"]["source"], "Heroic");
    for (const auto& id : {"epic:app-1", "gog:app-1", "heroic:app-1"}) EXPECT_EQ(games[id]["installed"], true) << id;
}

TEST_F(LaunchersOnLinux, Lutris) {
    lutris();
    auto games = scan();
    ASSERT_TRUE(games.contains("lutris:2")) << all_.dump();
    EXPECT_EQ(games["lutris:2"]["source"], "Lutris");
    EXPECT_EQ(games["lutris:2"]["name"], "Windows Game 1");
    EXPECT_EQ(games["lutris:2"]["last_played"], 1683518746);
}

TEST_F(LaunchersOnLinux, WinePrefix) {
    wine();
    auto games = scan();
    bool quail = false;
    // Looked up by name, since the test does not fix an id for a game known just from a registry
    // record.
    for (const auto& [id, g] : games) quail = quail || g["name"] == "Quail Quest";
    EXPECT_TRUE(quail) << all_.dump();
    ASSERT_TRUE(games.contains("epic:Stellula")) << all_.dump();
    EXPECT_EQ(games["epic:Stellula"]["name"], "Farming Simulator 19");
    EXPECT_EQ(games["epic:Stellula"]["installed"], true);
}

TEST_F(LaunchersOnLinux, BottlesAndItch) {
    bottles();
    itch();
    auto games = scan();
    ASSERT_TRUE(games.contains("bottles:Games/Heron") && games.contains("itch:cave-1")) << all_.dump();
    EXPECT_EQ(games["bottles:Games/Heron"]["source"], "Bottles");
    EXPECT_EQ(games["itch:cave-1"]["source"], "itch.io");
    EXPECT_EQ(games["itch:cave-1"]["name"], "Owl Night");
}

// Plants all the launchers in one home, so this is where entries from different sources can
// collide. The single-launcher tests cannot show that.
TEST_F(LaunchersOnLinux, AllAtOnceEachGameStandsOnce) {
    heroic();
    lutris();
    wine();
    bottles();
    itch();
    steamWithHeroicShortcut();
    auto games = scan();
    for (const char* id : {"steam:620", "epic:app-1", "gog:app-1", "heroic:app-1", "lutris:2", "epic:Stellula",
                           "bottles:Games/Heron", "itch:cave-1", "epic:9d2d0eb64d5c44529cece33fe2a46482"})
        EXPECT_TRUE(games.contains(id)) << id << " in " << all_.dump();
    // The shortcut starts the Heroic game: one entry, the launcher's.
    int gta = 0;
    // Each comparison adds 0 or 1. Counting by name also finds a second entry under another id,
    // such as one made from the Steam shortcut.
    for (const auto& g : all_) gta += g["name"] == "Grand Theft Auto V";
    EXPECT_EQ(gta, 1) << all_.dump();
    // The samples' three stores each name a "game-1" of their own: three
    // games, but no folder is listed twice.
    std::map<std::string, int> byFolder;
    // Limited to installed entries, as the install_location must be a string here: get would throw
    // on a missing one.
    for (const auto& g : all_)
        if (g["installed"] == true) ++byFolder[g["install_location"].get<std::string>()];
    for (const auto& [folder, n] : byFolder) EXPECT_EQ(n, 1) << folder;
    // Nine ids are named above. The total also covers entries not named there, such as Quail
    // Quest, so it changes whenever a helper or a sample gains or loses a game.
    EXPECT_EQ(games.size(), 11u) << all_.dump();
}

}  // namespace
}  // namespace corvane::test
