/*
 * Turns the GOG install records of the registry into games. discoverGogGalaxy reads the records
 * first and stops when there are none, then reads titles and times from Galaxy's database and
 * joins the two by game id; the database adds to a record and never yields a game alone. Paths
 * stay in Windows form while they are joined, and storeLocalPath turns them into this system's
 * form before the disk is asked. The first record to claim a folder or an id wins.
 */
#include "discovery/gog_galaxy.h"

#include <algorithm>
#include <unordered_set>

#include "discovery/heroic.h"
#include "discovery/sqlite_read.h"
#include "platform/native_path.h"
#include "rules/classify.h"
#include "rules/store_play_time.h"
#include "support/case_fold.h"
#include "support/json_text.h"
#include "support/path_text.h"
#include "support/text.h"

namespace corvane {
namespace {

using platform::RegRoot;
using platform::RegView;

// Neither key names WOW6432Node: the reads ask for the 32-bit view, which supplies it on 64-bit
// Windows.
constexpr std::string_view kGamesKey = "SOFTWARE\\GOG.com\\Games";
constexpr std::string_view kClientKey = "SOFTWARE\\GOG.com\\GalaxyClient";

// "gog_1207658924" -> "1207658924"; empty for other platforms' releases.
std::string gogIdOf(std::string_view releaseKey) {
    releaseKey = trimSpace(releaseKey);
    // The bare prefix "gog_" is 4 characters long and carries no id, so it gives nothing.
    if (!releaseKey.starts_with("gog_") || releaseKey.size() == 4) return {};
    return std::string(releaseKey.substr(4));
}

// The value is itself a JSON object such as {"title": "Some Game"}; any other shape gives an empty
// title, which the caller skips.
std::string titleOfPiece(std::string_view value) {
    const auto json = parseJSONDocument(value);
    if (!json || !json->is_object()) return {};
    const auto it = json->find("title");
    if (it == json->end() || !it->is_string()) return {};
    return std::string(trimSpace(it->get<std::string>()));
}

// An integer is taken as seconds as it stands, text as a date: "2024-01-01 00:00:00" gives
// 1704067200. A value of zero or below, or one that cannot be read, gives 0, which loses to a real
// time in the caller's max.
std::int64_t galaxyTime(const SqliteRow& row, std::string_view column) {
    if (const auto n = row.integer(column)) return *n > 0 ? *n : 0;
    if (const auto text = row.text(column)) return isoTimeSeconds(trimSpace(*text));
    return 0;
}

}  // namespace

// Records are returned unfiltered, DLC and incomplete ones included; discoverGogGalaxy makes the
// choice.
std::vector<GogInstallRecord> readGogInstallRecords(const RegistryReader& registry) {
    std::vector<GogInstallRecord> records;
    if (!registry.subkeys) return records;
    for (const auto& sub : registry.subkeys(RegRoot::LocalMachine, kGamesKey, RegView::View32)) {
        const std::string key = std::string(kGamesKey) + "\\" + sub;
        auto text = [&](std::string_view name) {
            return std::string(trimSpace(registry.string(RegRoot::LocalMachine, key, name, RegView::View32)));
        };
        GogInstallRecord r;
        r.Key = sub;
        r.GameID = text("gameID");
        if (r.GameID.empty()) r.GameID = std::string(trimSpace(sub));
        r.Name = text("gameName");
        r.Path = text("path");
        r.Exe = text("exe");
        r.LaunchCommand = text("launchCommand");
        r.LaunchParam = text("launchParam");
        r.WorkingDir = text("workingDir");
        r.Dlc = !text("dependsOn").empty();
        records.push_back(std::move(r));
    }
    return records;
}

std::map<std::string, GalaxyGameRecord> readGalaxyDatabase(const std::string& path) {
    std::map<std::string, GalaxyGameRecord> games;
    // Titles: the "title" piece wins over "originalTitle".
    std::map<std::string, std::string> original;
    (void)readSqliteRows(path,
                         "SELECT p.releaseKey AS releaseKey, p.value AS value, t.type AS type FROM GamePieces p "
                         "JOIN GamePieceTypes t ON p.gamePieceTypeId = t.id "
                         "WHERE t.type IN ('title', 'originalTitle') AND p.releaseKey LIKE 'gog\\_%' ESCAPE '\\'",
                         [&](const SqliteRow& row) {
                             // SQLite's LIKE ignores ASCII case by default, so a key such as
                             // "GOG_1" can pass the query; gogIdOf compares exactly and drops it.
                             const std::string id = gogIdOf(row.text("releaseKey").value_or(""));
                             const auto value = row.text("value");
                             const auto type = row.text("type");
                             if (id.empty() || !value || !type) return;
                             std::string title = titleOfPiece(*value);
                             if (title.empty()) return;
                             if (*type == "title") games[id].Title = std::move(title);
                             else original.try_emplace(id, std::move(title));
                         });
    // The rows come in no set order, so "originalTitle" values wait in a map of their own until
    // the "title" rows have all been read, and then fill only the gaps.
    for (auto& [id, title] : original)
        if (auto& g = games[id]; g.Title.empty()) g.Title = std::move(title);
    (void)readSqliteRows(path, "SELECT releaseKey, minutesInGame FROM GameTimes", [&](const SqliteRow& row) {
        const std::string id = gogIdOf(row.text("releaseKey").value_or(""));
        const auto minutes = row.number("minutesInGame");
        if (id.empty() || !minutes) return;
        auto& g = games[id];
        // The largest value is kept, not the sum: rows of 100 and 40 minutes for one game leave
        // the 100.
        g.PlaySeconds = std::max(g.PlaySeconds, storePlaySeconds(*minutes, 60));
    });
    (void)readSqliteRows(path, "SELECT gameReleaseKey, lastPlayedDate FROM LastPlayedDates", [&](const SqliteRow& row) {
        const std::string id = gogIdOf(row.text("gameReleaseKey").value_or(""));
        if (id.empty()) return;
        auto& g = games[id];
        g.LastPlayed = std::max(g.LastPlayed, galaxyTime(row, "lastPlayedDate"));
    });
    return games;
}

std::string galaxyDatabasePath(const std::string& programData) {
    return platform::joinNative(programData, "GOG.com", "Galaxy", "storage", "galaxy-2.0.db");
}

std::string galaxyClientProgram(const StoreSystem& system) {
    if (!system.registry.string) return {};
    auto text = [&](std::string_view key, std::string_view name) {
        return std::string(trimSpace(system.registry.string(RegRoot::LocalMachine, key, name, RegView::View32)));
    };
    const std::string folder = text(std::string(kClientKey) + "\\paths", "client");
    // The folder is required even when "clientExecutable" is an absolute path.
    if (folder.empty()) return {};
    std::string program = text(kClientKey, "clientExecutable");
    if (program.empty()) program = "GalaxyClient.exe";
    const std::string local =
        storeLocalPath(system, isAbsolutePath(program, PathStyle::Windows)
                                   ? program
                                   : joinPath(folder, program, PathStyle::Windows));
    return !local.empty() && storeIsFile(system, local) ? local : std::string();
}

// The quotes hold a folder with spaces together as one argument.
std::string galaxyRunArguments(const std::string& gameID, const std::string& folder) {
    return "/command=runGame /gameId=" + gameID + " /path=\"" + folder + "\"";
}

std::vector<Game> discoverGogGalaxy(const StoreSystem& system, const LauncherMessage& message) {
    const auto records = readGogInstallRecords(system.registry);
    if (records.empty()) return {};
    if (message) message("Reading " + std::to_string(records.size()) + " GOG install record(s)");
    std::map<std::string, GalaxyGameRecord> galaxy;
    if (!system.programData.empty())
        if (const std::string data = storeLocalPath(system, system.programData); !data.empty())
            if (const std::string db = galaxyDatabasePath(data); storeIsFile(system, db)) galaxy = readGalaxyDatabase(db);
    // An empty client switches the games below to their own programs.
    const std::string client = system.clientLaunches ? galaxyClientProgram(system) : std::string();

    std::unordered_set<std::string> folders, ids;
    std::vector<Game> games;
    games.reserve(records.size());
    for (const auto& r : records) {
        if (r.Dlc || r.GameID.empty() || r.Path.empty() || !isAbsolutePath(r.Path, PathStyle::Windows)) continue;
        const std::string folder = storeLocalPath(system, r.Path);
        if (folder.empty() || !storeIsDir(system, folder)) continue;
        // Folding the cleaned path lets two spellings of one folder count as the same. The folder
        // is claimed here, before the id and title checks, so a record that fails those still
        // keeps later ones out of it.
        if (!folders.insert(foldCase(cleanPath(folder, platform::kNativePathStyle))).second) continue;
        if (!ids.insert(r.GameID).second) continue;
        const auto known = galaxy.find(r.GameID);
        std::string title = known != galaxy.end() && !known->second.Title.empty() ? known->second.Title : r.Name;
        if (title.empty()) continue;

        // A relative path is taken from the record's folder, joined in Windows form so that its
        // backslashes separate. The result is a local path to an existing file, or empty.
        auto programAt = [&](const std::string& text) -> std::string {
            if (text.empty()) return {};
            const std::string windows =
                isAbsolutePath(text, PathStyle::Windows) ? text : joinPath(r.Path, text, PathStyle::Windows);
            const std::string local = storeLocalPath(system, windows);
            return !local.empty() && storeIsFile(system, local) ? local : std::string();
        };
        std::string program = programAt(r.Exe);
        // launchCommand is a whole command line, so the program has to be taken out of it first.
        if (program.empty()) program = programAt(executableFromCommand(r.LaunchCommand));

        Game g;
        g.ID = "gog:" + r.GameID;
        g.Name = std::move(title);
        g.Kind = GameKind::Game;
        g.Source = "GOG";
        g.InstallLocation = folder;
        g.Executable = program;
        if (!client.empty()) {
            g.LaunchTarget = client;
            // The client gets the record's own Windows path, not the local folder kept in
            // InstallLocation.
            g.LaunchArgs = galaxyRunArguments(r.GameID, r.Path);
        } else if (!program.empty()) {
            g.LaunchTarget = program;
            // launchParam goes with the program even when that was found through launchCommand.
            // With neither client nor program the target stays empty.
            g.LaunchArgs = r.LaunchParam;
        }
        if (known != galaxy.end()) {
            g.StorePlayTime = known->second.PlaySeconds;
            g.LastPlayed = known->second.LastPlayed;
        }
        g.Owned = true;
        g.Installed = true;
        games.push_back(std::move(g));
    }
    return games;
}

}  // namespace corvane
