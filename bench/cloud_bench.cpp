// The library sync at scale: a library of N games (default 5,000) in a
// temporary data folder; the request body built from library.json (its size
// and time), a reply naming every game read and applied (time), one whole
// sync against a local stand-in of the service, and the memory peak of
// building and applying against the library's own size in memory.
// Prints one JSON object.
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "cloud/library_sync.h"
#include "library/game_list.h"
#include "library/library_model.h"
#include "library/library_store.h"
#include "library/settings_store.h"
#include "platform/fs.h"
#include "rules/game_id.h"

using namespace corvane;
using Clock = std::chrono::steady_clock;

namespace {

long statusKiB(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
    return 0;
}

void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::vector<Game> makeLibrary(int n) {
    std::vector<Game> games;
    games.reserve(n);
    for (int i = 0; i < n; ++i) {
        Game g;
        g.ID = "steam:" + std::to_string(100000 + i);
        g.Name = "Benchmark Game Number " + std::to_string(i);
        g.StoreAppID = std::to_string(100000 + i);
        g.Source = "Steam";
        g.Kind = i % 50 == 0 ? GameKind::Launcher : GameKind::Game;
        g.InstallLocation = "/nonexistent/steamapps/common/Game " + std::to_string(i);
        g.LaunchTarget = "steam://rungameid/" + g.StoreAppID;
        g.Executable = g.InstallLocation + "/game.x86_64";
        g.BannerPath = "/nonexistent/artwork/steam_" + g.StoreAppID + "_banner.jpg";
        g.SizeBytes = 1000000LL * i;
        g.Owned = true;
        if (i % 2) g.Developer = "Studio " + std::to_string(i % 97);
        g.CorvaneGameID = ensureCorvaneGameID(g);
        games.push_back(std::move(g));
    }
    return games;
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::stoi(argv[1]) : 5000;
    char folder[] = "/tmp/corvane-cloud-bench-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    const std::string dir = folder;
    LibraryStore library(dir + "/library.json");
    SettingsStore settingsStore(dir + "/config.json");
    LibraryModel model(library.path(), settingsStore);

    std::string reply;
    {
        const std::vector<Game> games = makeLibrary(n);
        (void)library.save(games);
        Json list = Json::array();
        for (const Game& g : games)
            list.push_back(Json{{"game_id", g.CorvaneGameID}, {"name", g.Name}, {"studio", "Cloud Studio"},
                                {"publisher", "Cloud Publisher"}, {"artwork_url", "https://cdn.example/a.jpg"}});
        reply = compactJSON(Json{{"games", std::move(list)}});
    }
    const std::string libraryFile = *platform::readFile(library.path());

    // The library's own size in memory: the loaded list's records and the
    // heap blocks of their texts (a resident-size difference would hide in
    // memory the allocator already holds).
    long libraryKiB = 0;
    {
        const std::vector<Game> loaded = library.load();
        std::size_t bytes = loaded.capacity() * sizeof(Game);
        for (const Game& g : loaded)
            for (const std::string* text : {&g.ID, &g.CorvaneGameID, &g.Name, &g.Publisher, &g.Developer,
                                            &g.StoreAppID, &g.Manufacturer, &g.OtherKind, &g.InstallLocation,
                                            &g.LaunchTarget, &g.LaunchArgs, &g.BannerPath, &g.LogoPath, &g.Executable,
                                            &g.Source})
                if (text->capacity() > 15) bytes += text->capacity() + 1;
        libraryKiB = static_cast<long>(bytes / 1024);
    }

    const UserConfig settings;
    const CloudNaming naming{.artworkURL = [](const Game& g) { return "https://img.example/" + g.StoreAppID + ".jpg"; },
                             .canonicalStudio = {},
                             .canonicalPublisher = {}};
    // The baseline: one read of library.json, which the sync does by design
    // (it works on its own copy of the file).
    auto l0 = Clock::now();
    { const std::vector<Game> once = library.load(); }
    const double loadMs = ms(Clock::now() - l0);
    model.loadStored();
    resetPeak();
    const long peakBase = statusKiB("VmRSS:");
    auto t0 = Clock::now();
    std::vector<Game> games = library.load();
    std::string body = buildSyncBody(games, settings, "1.5.2", naming);
    auto t1 = Clock::now();
    games.clear();
    games.shrink_to_fit();
    const std::size_t bodyBytes = body.size();
    body = std::string();
    auto t2 = Clock::now();
    auto fills = readSyncReply(reply, naming);
    std::vector<std::pair<std::string, EntryChange>> changes;
    for (auto& [id, names] : *fills)
        changes.emplace_back(id, [names = std::move(names)](Game& g) { fillMissingNames(g, names); });
    fills.reset();
    (void)model.applyAll(changes);
    auto t3 = Clock::now();
    const long peakKiB = statusKiB("VmHWM:") - peakBase;
    changes.clear();
    const std::vector<Game> after = library.load();

    // One whole sync against a local stand-in that answers with the reply.
    (void)model.replace(makeLibrary(n));
    httplib::Server server;
    std::size_t received = 0;
    server.Post(".*", [&](const httplib::Request& req, httplib::Response& res) {
        received = req.body.size();
        // A type httplib does not compress: the figure is the sync's, not the
        // stand-in's compressor.
        res.set_content(req.path == "/api/v1/library/sync" ? reply : "{}", "application/octet-stream");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const CloudSettings app{.Version = "1.5.2", .APIBaseURL = "http://127.0.0.1:" + std::to_string(port),
                            .RemoteSyncEnabled = true};
    AccountStore account(accountPath(dir));
    updateLocalAccount(account, [](LocalAccount& a) { a.Registered = true; });
    http::Client client;
    CloudContext ctx{app, account, client};
    LibrarySync sync{.cloud = ctx, .settings = settingsStore, .library = model, .naming = naming};
    auto t4 = Clock::now();
    syncLibraryWithCloud(sync);
    auto t5 = Clock::now();
    server.stop();
    serving.join();
    const std::vector<Game> synced = library.load();

    std::printf(
        "{\"games\": %d, \"library_file_bytes\": %zu, \"request_body_bytes\": %zu, \"build_ms\": %.1f, "
        "\"reply_bytes\": %zu, \"apply_ms\": %.1f, \"build_and_apply_ms\": %.1f, \"library_in_memory_kib\": %ld, "
        "\"peak_kib\": %ld, \"peak_to_library\": %.2f, \"whole_sync_ms\": %.1f, \"sync_request_bytes\": %zu, "
        "\"filled\": %d, \"filled_by_sync\": %d, \"visible_after_sync\": %zu, \"load_ms\": %.1f, "
        "\"build_and_apply_to_load\": %.2f}\n",
        n, libraryFile.size(), bodyBytes, ms(t1 - t0), reply.size(), ms(t3 - t2), ms(t1 - t0) + ms(t3 - t2),
        libraryKiB, peakKiB, libraryKiB > 0 ? double(peakKiB) / libraryKiB : 0.0, ms(t5 - t4), received,
        after.empty() ? 0 : static_cast<int>(after.front().Developer == "Cloud Studio"),
        synced.empty() ? 0 : static_cast<int>(synced.front().Developer == "Cloud Studio"), model.visible()->size(), loadMs,
        (ms(t1 - t0) + ms(t3 - t2)) / loadMs);
    std::filesystem::remove_all(folder);
    return 0;
}
