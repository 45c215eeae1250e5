/*
 * Finds installed Amazon Games titles in the launcher's SQLite database and turns them into
 * library entries. discoverAmazonGames locates the database, takes its rows from
 * readAmazonInstalls, drops those whose folder is not there, and asks readAmazonFuel for the
 * program and arguments in the game's fuel.json. The database holds Windows paths, which
 * storeLocalPath maps before the disk is touched. An absent or unreadable database gives an empty
 * list, while an absent or unreadable fuel.json costs a game just its program and arguments.
 */
#include "discovery/amazon_games.h"

#include <nlohmann/json.hpp>

#include <unordered_set>

#include "discovery/sqlite_read.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "support/case_fold.h"
#include "support/path_text.h"
#include "support/text.h"

namespace corvane {
namespace {

// fuel.json is a few hundred bytes.
constexpr std::size_t kMaxFuelBytes = 1u << 20;

std::string quoteArgument(const std::string& arg) {
    // An empty argument falls through to be quoted, since it would vanish from the joined line
    // otherwise. -w stays as it is, and my save becomes "my save".
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
    // An argument holding a quote cannot be passed whole; it goes as written.
    if (arg.find('"') != std::string::npos) return arg;
    return "\"" + arg + "\"";
}

}  // namespace

std::optional<AmazonFuel> readAmazonFuel(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    // With exceptions switched off, bad JSON comes back as a discarded value; the last argument
    // lets the text contain comments.
    const auto json = nlohmann::json::parse(text.begin(), text.end(), nullptr, false, true);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    const auto main = json.find("Main");
    if (main == json.end() || !main->is_object()) return std::nullopt;
    const auto command = main->find("Command");
    if (command == main->end() || !command->is_string()) return std::nullopt;
    // Command is the one required key. From here on a missing key or a value of another type is
    // passed over and does not fail the read.
    AmazonFuel fuel;
    fuel.Command = std::string(trimSpace(command->get<std::string>()));
    if (const auto args = main->find("Args"); args != main->end()) {
        // A lone string is one argument and is not split at blanks. In a list, elements that are
        // not text are skipped: ["-w", 3] gives -w alone.
        if (args->is_string()) {
            fuel.Args.push_back(args->get<std::string>());
        } else if (args->is_array()) {
            for (const auto& a : *args)
                if (a.is_string()) fuel.Args.push_back(a.get<std::string>());
        }
    }
    if (const auto dir = main->find("WorkingSubdirOverride"); dir != main->end() && dir->is_string())
        fuel.WorkingSubdir = std::string(trimSpace(dir->get<std::string>()));
    return fuel;
}

std::vector<AmazonInstall> readAmazonInstalls(const std::string& database) {
    std::vector<AmazonInstall> rows;
    const auto read = readSqliteRows(
        database, "SELECT Id, ProductTitle, InstallDirectory, Installed FROM DbSet ORDER BY rowid",
        [&](const SqliteRow& row) {
            AmazonInstall r;
            r.Id = std::string(trimSpace(row.text("Id").value_or("")));
            // A row without an id is dropped, since the id forms both the library id and the
            // launch address.
            if (r.Id.empty()) return;
            r.Title = std::string(trimSpace(row.text("ProductTitle").value_or("")));
            r.Folder = std::string(trimSpace(row.text("InstallDirectory").value_or("")));
            // Written as 0/1; some versions keep it as text.
            if (const auto n = row.integer("Installed")) r.Installed = *n != 0;
            else if (const auto t = row.text("Installed")) r.Installed = trimSpace(*t) == "1" || toLowerASCII(*t) == "true";
            rows.push_back(std::move(r));
        });
    // A read that fails partway discards the rows gathered so far, so callers do not take a
    // partial list for the whole one.
    if (!read) return {};
    return rows;
}

std::string amazonDatabasePath(const std::string& localAppData) {
    return platform::joinNative(localAppData, "Amazon Games", "Data", "Games", "Sql", "GameInstallInfo.sqlite");
}

std::string amazonLaunchAddress(std::string_view id) { return "amazon-games://play/" + std::string(id); }

std::vector<Game> discoverAmazonGames(const StoreSystem& system, const LauncherMessage& message) {
    if (system.localAppData.empty()) return {};
    const std::string data = storeLocalPath(system, system.localAppData);
    if (data.empty()) return {};
    const std::string database = amazonDatabasePath(data);
    if (!storeIsFile(system, database)) return {};
    const auto installs = readAmazonInstalls(database);
    if (installs.empty()) return {};
    if (message) message("Reading " + std::to_string(installs.size()) + " Amazon Games install record(s)");

    std::unordered_set<std::string> folders;
    std::vector<Game> games;
    games.reserve(installs.size());
    for (const auto& r : installs) {
        // The folder is judged by Windows rules whatever the host, as native rules elsewhere would
        // refuse a path such as C:\Games\Fox.
        if (!r.Installed || r.Title.empty() || !isAbsolutePath(r.Folder, PathStyle::Windows)) continue;
        const std::string folder = storeLocalPath(system, r.Folder);
        if (folder.empty() || !storeIsDir(system, folder)) continue;
        // Two rows that lead to one folder, even if spelled in different case, yield one game: the
        // first in rowid order.
        if (!folders.insert(foldCase(cleanPath(folder, platform::kNativePathStyle))).second) continue;

        // Both stay empty when fuel.json is missing, too large or names no command; the game is
        // listed all the same.
        std::string program, args;
        // The read below asks for one byte more than the limit, so a file over 1 MiB shows by its
        // size and is passed over instead of being parsed cut off.
        const std::string fuelPath = platform::joinNative(folder, "fuel.json");
        // Read without asking first: a missing file is a failed read, and
        // one question less keeps the folder from being listed for the program.
        if (const auto text = storeReadFile(system, fuelPath, kMaxFuelBytes + 1); text && text->size() <= kMaxFuelBytes)
            if (const auto fuel = readAmazonFuel(*text); fuel && !fuel->Command.empty()) {
                // Joined by Windows rules to the folder as recorded and mapped afterwards, so a
                // command with backslashes such as bin\fox.exe also resolves on a host with other
                // separators. The program is set just when that file exists.
                const std::string local = storeLocalPath(system, joinPath(r.Folder, fuel->Command, PathStyle::Windows));
                if (!local.empty() && storeIsFile(system, local)) program = local;
                // The list ["-w", "my save"] becomes the single text -w "my save".
                for (const auto& a : fuel->Args) args += (args.empty() ? "" : " ") + quoteArgument(a);
            }

        Game g;
        g.ID = "amazon:" + r.Id;
        g.Name = r.Title;
        g.Kind = GameKind::Game;
        g.Source = "Amazon";
        g.InstallLocation = folder;
        g.Executable = program;
        // With client launches the target is the address made from the id, and the program is
        // merely recorded in Executable. Without them, a game whose program was not found is
        // listed with no launch target set here.
        if (system.clientLaunches) {
            g.LaunchTarget = amazonLaunchAddress(r.Id);
        } else if (!program.empty()) {
            g.LaunchTarget = program;
            g.LaunchArgs = args;
        }
        g.Owned = true;
        g.Installed = true;
        games.push_back(std::move(g));
    }
    return games;
}

}  // namespace corvane
