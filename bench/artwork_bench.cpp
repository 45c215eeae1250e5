// The enrichment of a first scan of N new titles against a fake web of fixed
// latency per request, and the rescan of the same library; then the icon
// extraction of N executables against one process start per title (what a
// helper program per title would cost at the least).
//   corvane_artwork_bench [TITLES] [LATENCY_MS]     (defaults 200 and 50)
// Prints one JSON object. Half of the titles carry a Steam id; the other half
// are found through the store search. Every title gets its developer from the
// store's app details, its banner and logo from the CDN. The first scan's
// time is compared with the sum of the latencies and with the same number of
// bare requests through one client in the same run (on a loaded machine a
// sleeping server wakes late, which the bare requests pay too).
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <httplib.h>

#include "artwork/enrich.h"
#include "artwork/executable_icons.h"
#include "discovery/scan.h"
#include "fakes/artwork_world.h"
#include "library/game_list.h"
#include "library/library_model.h"
#include "library/settings_store.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "platform/paths.h"
#include "support/path_text.h"

extern char** environ;

namespace corvane {
namespace {

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

long statusKiB(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(key)) return std::stol(line.substr(std::strlen(key) + 1));
    return -1;
}

std::string appID(int i) { return std::to_string(10000 + i); }
std::string title(int i) { return "Bench Title " + std::to_string(i); }

}  // namespace
}  // namespace corvane

int main(int argc, char** argv) {
    using namespace corvane;
    const int titles = argc > 1 ? std::atoi(argv[1]) : 200;
    const int latency = argc > 2 ? std::atoi(argv[2]) : 50;

    test::ArtworkWorld w;
    const std::string dataDir = platform::joinNative(w.data.path(), "CorvaneLibrary");
    platform::makeDirs(dataDir);
    SettingsStore settings(platform::joinNative(dataDir, "config.json"));
    LibraryModel library(platform::joinNative(dataDir, "library.json"), settings);
    (void)settings.update([](UserConfig& c) { c.Consent = true; });
    w.ctx.DataDir = dataDir;

    const std::string store = test::kSteamStore;
    const std::string cdn = std::string(test::kSharedCdn) + "/store_item_assets/steam/apps/";
    for (int i = 0; i < titles; ++i) {
        w.picture(cdn + appID(i) + "/library_hero.jpg", test::jpegBytes(60000));
        w.picture(cdn + appID(i) + "/logo.png", test::pngBytes(20000));
    }
    w.server.route(store + "/api/appdetails", [](const httplib::Request& req, httplib::Response& res) {
        const std::string id = req.get_param_value("appids");
        const int i = std::atoi(id.c_str()) - 10000;
        res.set_content("{\"" + id + "\":{\"success\":true,\"data\":{\"type\":\"game\",\"name\":\"" + title(i) +
                            "\",\"developers\":[\"Studio " + id + "\"],\"publishers\":[\"Tiny Forge\"]}}}",
                        "application/json");
    });
    w.server.route(store + "/api/storesearch/", [](const httplib::Request& req, httplib::Response& res) {
        const std::string term = req.get_param_value("term");
        const int i = std::atoi(term.substr(term.rfind(' ') + 1).c_str());
        res.set_content("{\"items\":[{\"id\":" + appID(i) + ",\"name\":\"" + term + "\",\"type\":\"app\"}]}",
                        "application/json");
    });
    w.server.latency(std::chrono::milliseconds(latency));

    ScanServices services = defaultScanServices();
    services.drives = [] { return std::vector<std::string>{}; };
    services.installedPrograms = [](bool, bool) { return std::vector<Game>{}; };
    services.steam = [titles](const std::vector<std::string>&, const SourceMessage&) {
        std::vector<Game> games;
        for (int i = 0; i < titles; ++i) {
            Game g;
            g.Name = title(i);
            g.ID = i % 2 == 0 ? "steam:" + appID(i) : "bench:" + std::to_string(i);
            g.Kind = GameKind::Game;
            g.Source = "Steam";
            g.Owned = true;
            g.LaunchTarget = "steam://install/" + appID(i);
            games.push_back(std::move(g));
        }
        return games;
    };
    const ArtworkContext& ctx = w.ctx;
    services.enrich = [&ctx](Game g) { return enrichTitle(ctx, std::move(g)); };

    auto scan = [&] {
        ScanProgress progress;
        progress.set(ScanState{.Scanning = true});
        const auto start = Clock::now();
        runScan(ScanTarget{settings, library, progress}, services);
        return msSince(start);
    };
    const double firstMs = scan();
    const int firstRequests = w.server.total();
    const long firstPeak = statusKiB("VmHWM:");
    int banners = 0, developers = 0;
    for (const auto& g : library.entries()) {
        banners += !g.BannerPath.empty() && platform::isFile(g.BannerPath);
        developers += !g.Developer.empty();
    }
    w.server.resetCounts();
    const double rescanMs = scan();
    const int rescanRequests = w.server.total();

    // The same number of bare requests through one client against the same
    // server: what the network part alone costs on this machine right now.
    w.server.route("/bare", test::FakeServer::bytes("x", "text/plain"));
    http::Client bare;
    auto start = Clock::now();
    for (int i = 0; i < firstRequests; ++i) {
        http::Request r;
        r.url = w.server.base() + "/bare";
        (void)bare.fetch(r);
    }
    const double baselineMs = msSince(start);

    // Icons: N copies of a real executable with an icon group.
    const auto exe = platform::executablePath();
    const std::string fixture = platform::joinNative(dirName(*exe, platform::kNativePathStyle), "pe-fixtures", "iconic_dib.exe");
    const std::string bytes = platform::readFile(fixture).value_or("");
    std::vector<Game> iconGames;
    for (int i = 0; i < titles; ++i) {
        Game g;
        g.ID = "icon:" + std::to_string(i);
        g.Name = title(i);
        g.Kind = GameKind::Game;
        g.Executable = w.data.sub("exes/" + std::to_string(i) + "/game.exe");
        (void)platform::writeFileAtomic(g.Executable, bytes);
        iconGames.push_back(std::move(g));
    }
    start = Clock::now();
    for (const auto& g : iconGames) extractExecutableIcons(ctx, {g});
    const double iconsMs = msSince(start);
    start = Clock::now();
    for (int i = 0; i < titles; ++i) {
        pid_t pid = 0;
        char arg0[] = "/bin/true";
        char* args[] = {arg0, nullptr};
        if (posix_spawn(&pid, "/bin/true", nullptr, nullptr, args, environ) == 0) waitpid(pid, nullptr, 0);
    }
    const double spawnMs = msSince(start);

    std::printf(
        "{\"titles\":%d,\"latency_ms\":%d,\"first_scan\":{\"ms\":%.0f,\"requests\":%d,\"requests_per_title\":%.2f,"
        "\"sum_of_latencies_ms\":%d,\"time_over_latencies\":%.3f,\"bare_requests_ms\":%.0f,"
        "\"time_over_bare_requests\":%.3f,\"peak_kib\":%ld,\"banners\":%d,\"developers\":%d},"
        "\"rescan\":{\"ms\":%.0f,\"requests\":%d},"
        "\"icons\":{\"ms\":%.1f,\"per_title_ms\":%.3f,\"process_starts_ms\":%.1f,\"ratio\":%.3f,\"bytes\":%zu}}\n",
        titles, latency, firstMs, firstRequests, static_cast<double>(firstRequests) / titles, firstRequests * latency,
        firstMs / (firstRequests * latency), baselineMs, firstMs / baselineMs, firstPeak, banners, developers, rescanMs, rescanRequests, iconsMs,
        iconsMs / titles, spawnMs, iconsMs / spawnMs, bytes.size());
    return 0;
}
