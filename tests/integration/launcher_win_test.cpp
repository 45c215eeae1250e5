// Windows build only: a whole scan through the page's requests, against the
// real (Wine) registry: installed-program records in both views of the local
// machine and under the current user, and Steam found through "SteamPath".
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "integration/launcher_harness.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "support/path_text.h"
#include "support/registry_seed_win.h"
#include "support/sqlite_fixture.h"
#include "support/text.h"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;
using platform::joinNative;

class WindowsScan : public ::testing::Test {
protected:
    // Failures here are recorded with EXPECT, so the test goes on. A request that gets no answer,
    // or a body that is not JSON, comes back as a null Json, and the caller's later checks then
    // fail on it.
    Json post(const std::string& path, const std::string& body, int expectedStatus) {
        auto res = launcher_.client().Post(path, launcher_.auth(), body, "application/json");
        EXPECT_TRUE(res) << path;
        if (!res) return {};
        EXPECT_EQ(res->status, expectedStatus) << path << " " << res->body;
        return parseJSONDocument(res->body).value_or(Json());
    }
    // Starts a scan and waits for its final row.
    Json scan() {
        // 202 means the scan was accepted, not finished, which is why the status is polled below.
        post("/api/scan", "", 202);
        Json status;
        // The lambda writes into status by reference, so after a timeout the function still
        // returns the last row polled, with the failure already recorded.
        EXPECT_TRUE(waitUntil(
            [&] {
                auto res = launcher_.client().Get("/api/status", launcher_.auth());
                // A single failed request counts as "not yet" and is retried until the 90 seconds
                // are over.
                if (!res) return false;
                status = parseJSONDocument(res->body).value_or(Json());
                // Both fields must agree before the wait ends. If the body did not parse, status
                // is null, both lookups give null, and the comparison is false, so polling goes
                // on.
                return status["scan"]["scanning"] == false && status["scan"]["percent"] == 100;
            },
            90s));
        return status;
    }
    // Our entries of a games list or of library.json, by name: the prefix may
    // hold installed programs of its own.
    std::vector<Json> ours(const Json& list) {
        std::vector<Json> out;
        // "Portal 2" is matched by its full name because the Steam manifest gives it no suffix.
        // The other planted names end with tag_.
        for (const auto& g : list)
            if (g.value("name", std::string()).ends_with(tag_) || g.value("name", std::string()) == "Portal 2")
                out.push_back(g);
        // Sorting by name fixes the order the tests index by: "Corvane Alpha", "Corvane Beta",
        // "Portal 2", then "Steam" followed by the suffix.
        std::sort(out.begin(), out.end(), [](const Json& a, const Json& b) { return a["name"] < b["name"]; });
        return out;
    }
    // Reads the file from the data folder instead of asking the page, so the checks on it cover
    // what was written to disk.
    Json library() {
        return parseJSONDocument(readText(joinNative(launcher_.dataDir(), "library.json"))).value_or(Json());
    }

    LauncherHarness launcher_;
    // Made once per fixture object. gtest builds a new fixture for each test, so a test uses one
    // suffix throughout.
    const std::string tag_ = uniqueSuffix();
};

TEST_F(WindowsScan, RegistryRecordsAndSteamPathMeetInOneLibrary) {
    TempDir& dir = launcher_.dir();
    const std::string games = dir.sub("Games");
    const std::string steam = dir.sub("Steam");
    // The appid 620 here is what store_app_id must show later, and installdir names the folder
    // below steamapps\common where the game is placed next.
    writeText(joinNative(steam, "steamapps", "appmanifest_620.acf"),
              "\"AppState\"\n{\n\t\"appid\"\t\"620\"\n\t\"name\"\t\"Portal 2\"\n\t\"installdir\"\t\"Portal 2\"\n"
              "\t\"SizeOnDisk\"\t\"4096\"\n}\n");
    const std::string portal = joinNative(steam, "steamapps", "common", "Portal 2");
    writeText(joinNative(portal, "portal2.exe"), "MZ");
    // Games\Steam is a different folder from the Steam library above. It backs the record of the
    // launcher program itself, which must stay hidden until launchers are shown.
    for (auto file : {"Alpha\\Alpha.exe", "Beta\\Beta.exe", "Steam\\steam.exe"})
        writeText(joinNative(games, file), "MZ");
    const std::string alpha = "Corvane Alpha " + tag_, beta = "Corvane Beta " + tag_;

    // Steam writes its folder in lower case with forward slashes.
    std::string steamPath = toLowerASCII(steam);
    std::replace(steamPath.begin(), steamPath.end(), '\\', '/');
    RegistrySeed steamKey(HKEY_CURRENT_USER, 0, "Software\\Valve\\Steam");
    steamKey.text("SteamPath", steamPath);
    // Alpha goes into the 64-bit view and Beta into the 32-bit view under the same key path, so a
    // scan that reads one view alone misses one of them.
    RegistrySeed a(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, kUninstallKey + "CorvaneA-" + tag_);
    a.text("DisplayName", alpha);
    a.text("InstallLocation", joinNative(games, "Alpha"));
    RegistrySeed b(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, kUninstallKey + "CorvaneB-" + tag_);
    b.text("DisplayName", beta);
    // Beta has no InstallLocation. Its folder has to come from the icon value: strip the quotes
    // and the ",0" icon index, then take the parent of Beta.exe, which gives the Games\Beta
    // expected below.
    b.text("DisplayIcon", "\"" + joinNative(games, "Beta", "Beta.exe") + "\",0");
    // Steam's own record of the game it installed: the same folder, found twice.
    RegistrySeed p(HKEY_CURRENT_USER, 0, kUninstallKey + "Steam App 620");
    p.text("DisplayName", "Portal 2");
    p.text("InstallLocation", portal);
    p.text("Publisher", "Valve");
    // An ordinary uninstall record, but for a store's client. Its name starts with "Steam", so it
    // sorts behind "Portal 2" and becomes entry 3 once launchers are shown.
    RegistrySeed l(HKEY_CURRENT_USER, 0, kUninstallKey + "CorvaneSteam-" + tag_);
    l.text("DisplayName", "Steam " + tag_);
    l.text("InstallLocation", joinNative(games, "Steam"));

    launcher_.start({.appJson = offlineAppJson()});
    ASSERT_TRUE(launcher_.waitForPage()) << launcher_.stderrText();
    post("/api/consent", R"({"allow":true})", 200);
    Json status = scan();

    const auto visible = ours(status["games"]);
    // Five records were planted but three entries are expected: the manifest and the uninstall
    // record of Portal 2 merge into one, and the launcher record is held back. ASSERT stops the
    // test before the indexing below could run past the end.
    ASSERT_EQ(visible.size(), 3u) << status["games"].dump();
    EXPECT_EQ(visible[0]["name"], alpha);
    EXPECT_EQ(visible[1]["name"], beta);
    EXPECT_EQ(visible[2]["name"], "Portal 2");
    EXPECT_EQ(visible[1]["install_location"], joinNative(games, "Beta"));

    const auto stored = ours(library());
    ASSERT_EQ(stored.size(), 3u) << "the launcher record stays out while launchers are not shown";
    const Json& portal2 = stored[2];
    // The uninstall record has no plain app id value, so this checks that the merged entry kept
    // its Steam identity.
    EXPECT_EQ(portal2["store_app_id"], "620");
    // Either record's spelling of the folder may stay; Windows compares paths in any case.
    EXPECT_EQ(toLowerASCII(portal2.value("install_location", std::string())), toLowerASCII(portal));
    EXPECT_EQ(portal2["installed"], true);
    // Alpha's record names a folder and no program, so the executable must have been found by
    // looking into that folder.
    EXPECT_EQ(stored[0]["executable"], joinNative(games, "Alpha", "Alpha.exe"));

    // Shown launchers: the next scan asks the records for them too.
    post("/api/settings", R"({"show_launchers":true,"show_external_apps":false})", 200);
    status = scan();
    const auto withLauncher = ours(status["games"]);
    ASSERT_EQ(withLauncher.size(), 4u) << status["games"].dump();
    EXPECT_EQ(withLauncher[3]["name"], "Steam " + tag_);
    EXPECT_EQ(withLauncher[3]["kind"], "launcher");
    // The setting is read back from config.json to show that it was stored and not just applied to
    // the running launcher.
    const Json cfg = parseJSONDocument(readText(joinNative(launcher_.dataDir(), "config.json"))).value_or(Json());
    EXPECT_EQ(cfg["show_launchers"], true);
    // A fixed number that has to be changed here whenever the launcher writes another revision.
    EXPECT_EQ(cfg["scanner_revision"], 8);
}

// Every store at once, with Steam, Epic and the installed-program records:
// each game stands once, under its store, started as its store starts it,
// however many records name its folder.
TEST_F(WindowsScan, EveryStoreAtOnceEachGameOnceUnderItsStore) {
    TempDir& dir = launcher_.dir();
    // The folder is taken from the environment the launcher process will get, so the files planted
    // below land where that process looks.
    const Json env = launcher_.childEnvironment({"ProgramData"});
    const std::string programData = env.value("ProgramData", std::string());
    ASSERT_FALSE(programData.empty());
    const std::string games = dir.sub("Games");
    // Creates Games\<name>\<name>.exe and returns the folder. Other values rely on this naming,
    // such as the GOG "exe" value and the Command in fuel.json.
    auto gameFolder = [&](const std::string& name) {
        const std::string folder = joinNative(games, name);
        writeText(joinNative(folder, name + ".exe"), "MZ");
        return folder;
    };
    // Files of the prefix's shared folders, removed again afterwards.
    std::vector<std::string> shared;
    // Holds a reference to the list, so paths added later are removed too. The destructor also
    // runs when an ASSERT leaves the test early, and the error_code overload keeps a failed
    // removal from throwing.
    struct Cleanup {
        std::vector<std::string>& paths;
        ~Cleanup() {
            std::error_code ec;
            for (const auto& p : paths) std::filesystem::remove_all(platform::fsPath(p), ec);
        }
    } cleanup{shared};
    // The seeds are held by pointer because seed() hands out references that are used after more
    // seeds are added. Growing the vector moves the pointers, not the objects.
    std::vector<std::unique_ptr<RegistrySeed>> seeds;
    auto seed = [&](HKEY root, REGSAM view, const std::string& key) -> RegistrySeed& {
        seeds.push_back(std::make_unique<RegistrySeed>(root, view, key));
        return *seeds.back();
    };
    // An installed-program record naming a store's folder under another name.
    auto record = [&](const std::string& id, const std::string& folder) {
        // The name, for example "Record gog" plus the suffix, differs from the store's title. If a
        // record is not merged with its store entry, it shows up as an extra entry in the final
        // count.
        auto& r = seed(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, kUninstallKey + id + "-" + tag_);
        r.text("DisplayName", "Record " + id + " " + tag_);
        r.text("InstallLocation", folder);
    };

    // Steam.
    const std::string steam = dir.sub("Steam");
    writeText(joinNative(steam, "steamapps", "appmanifest_620.acf"),
              "\"AppState\"\n{\n\t\"appid\"\t\"620\"\n\t\"name\"\t\"Portal 2\"\n\t\"StateFlags\"\t\"4\"\n"
              "\t\"installdir\"\t\"Portal 2\"\n}\n");
    const std::string portal = joinNative(steam, "steamapps", "common", "Portal 2");
    writeText(joinNative(portal, "portal2.exe"), "MZ");
    seed(HKEY_CURRENT_USER, 0, "Software\\Valve\\Steam").text("SteamPath", steam);
    record("steam", portal);

    // Epic.
    const std::string epic = gameFolder("Epic " + tag_);
    const std::string manifest = joinNative(programData, "Epic", "EpicGamesLauncher", "Data", "Manifests", tag_ + ".item");
    shared.push_back(manifest);
    // The three catalog values return in the expected launch target, joined by encoded colons:
    // ns%3Aitem%3Aapp followed by the suffix.
    writeText(manifest, Json{{"DisplayName", "Corvane Epic " + tag_}, {"InstallLocation", epic},
                             {"CatalogNamespace", "ns"}, {"CatalogItemId", "item"}, {"AppName", "app" + tag_}}
                            .dump());
    record("epic", epic);

    // GOG, with Galaxy's client installed.
    const std::string gog = gameFolder("Gog " + tag_);
    auto& g = seed(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, "SOFTWARE\\GOG.com\\Games\\7" + tag_);
    g.text("gameID", "7" + tag_);
    g.text("gameName", "Corvane Gog " + tag_);
    g.text("path", gog);
    g.text("exe", joinNative(gog, "Gog " + tag_ + ".exe"));
    // An add-on that shares the game's folder and names the game in dependsOn. It must not become
    // an entry of its own.
    auto& dlc = seed(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, "SOFTWARE\\GOG.com\\Games\\8" + tag_);
    dlc.text("gameName", "Corvane Gog DLC " + tag_);
    dlc.text("path", gog);
    dlc.text("dependsOn", "7" + tag_);
    const std::string galaxy = dir.sub("GOG Galaxy");
    writeText(joinNative(galaxy, "GalaxyClient.exe"), "MZ");
    // With the client's folder registered and GalaxyClient.exe present, the expected launch target
    // is the client with arguments, not the game's own exe.
    seed(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, "SOFTWARE\\GOG.com\\GalaxyClient\\paths").text("client", galaxy);
    record("gog", gog);

    // Amazon: its database under the launcher's own LOCALAPPDATA, known once it runs.
    const std::string amazon = gameFolder("Amazon " + tag_);
    writeText(joinNative(amazon, "fuel.json"), R"({"Main":{"Command":"Amazon )" + tag_ + R"(.exe"}})");
    record("amazon", amazon);

    // EA: its uninstall record names the games folder.
    const std::string eaGames = dir.sub("EA Games");
    const std::string ea = joinNative(eaGames, "Ea " + tag_);
    writeText(joinNative(ea, "Ea.exe"), "MZ");
    // The expected title and the offer id, 5 plus the suffix, come from this file. The uninstall
    // record carries another name.
    writeText(joinNative(ea, "__Installer", "installerdata.xml"),
              "<DiPManifest><gameTitles><gameTitle locale=\"en_US\">Corvane EA " + tag_ +
                  "</gameTitle></gameTitles><contentIDs><contentID>5" + tag_ +
                  "</contentID></contentIDs><runtime><launcher><filePath>Ea.exe</filePath></launcher></runtime></DiPManifest>");
    auto& eaRecord = seed(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, kUninstallKey + "ea-" + tag_);
    eaRecord.text("DisplayName", "Record ea " + tag_);
    eaRecord.text("Publisher", "Electronic Arts");
    eaRecord.text("InstallLocation", ea);

    // Battle.net.
    const std::string wow = gameFolder("World of Warcraft " + tag_);
    const std::string agent = joinNative(programData, "Battle.net");
    // The whole Battle.net folder is listed, so the cleanup removes everything below it.
    shared.push_back(agent);
    // Protocol Buffers varint: seven bits per byte, lowest first, with the high bit set while more
    // follow. 300 becomes 0xAC 0x02.
    auto varint = [](std::size_t v) {
        std::string out;
        for (; v >= 0x80; v >>= 7) out += static_cast<char>((v & 0x7F) | 0x80);
        return out + static_cast<char>(v);
    };
    // A length-delimited field: the key n << 3 | 2, the byte count, then the bytes. field(1,
    // "wow") gives 0x0A, 0x03 and the three letters. The length comes first, so nested messages
    // are built from the inside out.
    auto field = [&](int n, const std::string& bytes) { return varint(n << 3 | 2) + varint(bytes.size()) + bytes; };
    const std::string base = std::string("\x08\x01\x10\x01", 4);
    writeText(joinNative(agent, "Agent", "product.db"),
              field(1, field(1, "wow") + field(2, "wow") + field(3, field(1, wow)) + field(4, field(1, base))));
    record("battlenet", wow);

    launcher_.start({.appJson = offlineAppJson()});
    ASSERT_TRUE(launcher_.waitForPage()) << launcher_.stderrText();
    {
        // Built from the parent of the running launcher's data folder, and written before consent
        // and scan. The block ends the writer's lifetime before the scan starts.
        const std::string amazonDb = joinNative(dirName(launcher_.dataDir(), platform::kNativePathStyle), "Amazon Games",
                                                "Data", "Games", "Sql", "GameInstallInfo.sqlite");
        platform::makeDirs(dirName(amazonDb, platform::kNativePathStyle));
        SqliteWriter db(amazonDb);
        db.exec("CREATE TABLE DbSet (Id TEXT, ProductTitle TEXT, InstallDirectory TEXT, Installed INTEGER)");
        db.exec("INSERT INTO DbSet VALUES ('amzn1." + tag_ + "', " + sqlText("Corvane Amazon " + tag_) + ", " +
                sqlText(amazon) + ", 1)");
    }
    post("/api/consent", R"({"allow":true})", 200);
    (void)scan();

    std::vector<Json> mine;
    for (const auto& e : library()) {
        const std::string folder = toLowerASCII(e.value("install_location", std::string()));
        // The folder test is needed for entries whose name lacks the suffix, "World of Warcraft"
        // and "Portal 2". The name test catches ours if they were stored with another folder.
        if (folder.starts_with(toLowerASCII(dir.path())) || e.value("name", std::string()).ends_with(tag_))
            mine.push_back(e);
    }
    std::sort(mine.begin(), mine.end(), [](const Json& a, const Json& b) { return a["source"] < b["source"]; });
    struct Expected {
        std::string source, name, launch, args;
    };
    // Must stay sorted by source, since entries are compared by position with the list sorted
    // above.
    const Expected expected[] = {
        {"Amazon", "Corvane Amazon " + tag_, "amazon-games://play/amzn1." + tag_, ""},
        {"Battle.net", "World of Warcraft", "battlenet://wow", ""},
        {"EA", "Corvane EA " + tag_, "origin2://game/launch?offerIds=5" + tag_, ""},
        {"Epic Games", "Corvane Epic " + tag_,
         "com.epicgames.launcher://apps/ns%3Aitem%3Aapp" + tag_ + "?action=launch&silent=true", ""},
        {"GOG", "Corvane Gog " + tag_, joinNative(galaxy, "GalaxyClient.exe"),
         "/command=runGame /gameId=7" + tag_ + " /path=\"" + gog + "\""},
        {"Steam", "Portal 2", "steam://rungameid/620", ""},
    };
    std::string all;
    for (const auto& e : mine) all += e.dump() + "\n";
    ASSERT_EQ(mine.size(), std::size(expected)) << all;
    for (std::size_t i = 0; i < mine.size(); ++i) {
        EXPECT_EQ(mine[i]["source"], expected[i].source) << all;
        EXPECT_EQ(mine[i]["name"], expected[i].name) << all;
        EXPECT_EQ(mine[i]["launch_target"], expected[i].launch) << all;
        // A missing launch_args counts as empty, which is what the stores started by a link
        // expect.
        EXPECT_EQ(mine[i].value("launch_args", std::string()), expected[i].args) << all;
        EXPECT_EQ(mine[i]["installed"], true);
    }
}

}  // namespace
}  // namespace corvane::test
