// The scan's enrichment on several threads: what the user sees stays in the
// scan's order, and what the web could not answer is remembered only when it
// said so.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "artwork/enrich.h"
#include "discovery/scan.h"
#include "fakes/artwork_world.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "rules/identity.h"
#include "support/test_support.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;

Game steamTitle(int i, std::string name = {}) {
    const std::string id = std::to_string(500 + i);
    return {.ID = "steam:" + id,
            .Name = name.empty() ? "Title " + std::to_string(10 + i) : std::move(name),
            .StoreAppID = id,
            .Kind = GameKind::Game,
            .LaunchTarget = "steam://install/" + id,
            .Source = "Steam",
            .Owned = true};
}

// A library of its own and the scan's services, with the Steam source giving
// `titles` and nothing else found.
struct World {
    test::TempDir dir;
    SettingsStore settings{dir.sub("data/config.json")};
    LibraryModel library{dir.sub("data/library.json"), settings};
    ScanServices services;
    std::vector<Game> titles;
    std::vector<ScanReport> reports;

    World() {
        services.drives = [] { return std::vector<std::string>{}; };
        services.steam = [this](const std::vector<std::string>&, const SourceMessage&) { return titles; };
        services.spacing = {0, 0};
    }
    std::vector<Game> scan() {
        reports.clear();
        return discoverGames(library, false, false, [this](const ScanReport& r) { reports.push_back(r); }, services);
    }
    std::vector<std::string> readyNames() const {
        std::vector<std::string> out;
        for (const auto& r : reports)
            if (r.detail.find(" is ready.") != std::string::npos) out.push_back(r.current);
        return out;
    }
};

// The later a title comes, the sooner its enrichment ends, so that a pool
// that filed titles as they finish would file them backwards.
TEST(ScanPool, TitlesAreFiledAndReportedInTheScansOrderWithTheResultTheyHaveAlone) {
    std::vector<Game> titles;
    for (int i = 0; i < 10; ++i) titles.push_back(steamTitle(i));
    // The same app found twice: the second merges with the first's result.
    Game again = steamTitle(3);
    again.LaunchArgs = "-again";
    titles.insert(titles.begin() + 6, again);

    std::atomic<int> running{0}, most{0};
    const std::function<Game(Game)> enrich = [&](Game g) {
        const int n = ++running;
        for (int m = most.load(); n > m && !most.compare_exchange_weak(m, n);) {}
        const int i = std::stoi(g.StoreAppID) - 500;
        std::this_thread::sleep_for(std::chrono::milliseconds(5 * (12 - i)));
        --running;
        g.Developer = "Studio of " + g.Name + (g.LaunchArgs.empty() ? "" : " " + g.LaunchArgs);
        return g;
    };
    auto run = [&](std::size_t workers) {
        World w;
        w.titles = titles;
        w.services.enrich = enrich;
        w.services.enrichWorkers = workers;
        const auto library = w.scan();
        std::vector<std::string> expected;
        for (const Game& g : titles) expected.push_back(g.Name);
        EXPECT_EQ(w.readyNames(), expected) << workers << " workers";
        // Entries found count up one at a time, as the titles are filed.
        std::vector<std::int64_t> found;
        for (const auto& r : w.reports)
            if (r.detail.find(" is ready.") != std::string::npos) found.push_back(r.gamesFound);
        for (std::size_t i = 1; i < found.size(); ++i) EXPECT_LE(found[i] - found[i - 1], 1) << i;
        return library;
    };
    const auto alone = run(1);
    EXPECT_EQ(most.load(), 1);
    most = 0;
    const auto pooled = run(6);
    EXPECT_GT(most.load(), 1) << "the titles were not enriched side by side";
    EXPECT_LE(most.load(), 6);
    ASSERT_EQ(alone.size(), 10u);
    for (std::size_t i = 0; i < alone.size(); ++i) {
        Game a = alone[i], b = pooled[i];
        EXPECT_EQ(a, b) << a.Name;
    }
}

TEST(ScanPool, AStopEndsTheRequestsUnderWayAtOnce) {
    test::ArtworkWorld web;
    web.server.latency(5s);
    World w;
    for (int i = 0; i < 12; ++i) w.titles.push_back(steamTitle(i));
    std::stop_source stop;
    ArtworkContext ctx = web.ctx;
    ctx.Stop = stop.get_token();
    w.services.stop = stop.get_token();
    w.services.enrich = [&ctx](Game g) { return enrichTitle(ctx, std::move(g)); };
    w.services.enrichWorkers = 6;
    std::jthread stopper([&] {
        std::this_thread::sleep_for(300ms);
        stop.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    const auto library = w.scan();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
    for (const Game& g : library) EXPECT_EQ(g.ArtworkNotFoundAt, 0) << "a stopped search found nothing definite";
}

// Whether a title whose sources had nothing is remembered, and for how
// long: three new Steam titles against fake services that know none of them.
struct Remembering {
    test::ArtworkWorld web;
    std::unique_ptr<http::HostWatch> hosts;
    ArtworkContext ctx = web.ctx;
    World w;
    std::int64_t now = 1'800'000'000;
    std::vector<Game> library;

    Remembering() {
        ctx.Now = [this] { return now; };
        w.services.now = [this] { return now; };
        w.services.enrich = [this](Game g) { return enrichTitle(ctx, std::move(g)); };
        w.services.enrichWorkers = 4;
        w.services.picturesUnreachable = [this] { return hosts->anyGivenUp(); };
        for (int i = 0; i < 3; ++i) w.titles.push_back(steamTitle(i));
    }
    // Requests a scan makes, with a watch of its own as every scan has.
    int scanRequests() {
        hosts = std::make_unique<http::HostWatch>();
        ctx.Hosts = hosts.get();
        web.server.resetCounts();
        library = w.scan();
        return web.server.total();
    }
};

// The discard port on loopback, where nothing of the tests listens: a port
// freed by a fake server could be taken meanwhile by a test running beside this one.
std::string closedHost() { return "http://127.0.0.1:9"; }

TEST(ArtworkNotFound, OnlyDefiniteAnswersAreRemembered) {
    struct Case {
        const char* what;
        std::function<void(Remembering&)> web;
        bool remembered;
    };
    const Case cases[] = {
        {"every source answers not found", [](Remembering&) {}, true},
        {"a server failure", [](Remembering& r) {
             r.web.server.route(std::string(test::kSteamStore) + "/api/appdetails",
                                test::FakeServer::bytes("busy", "text/plain", 503));
         }, false},
        {"a host that cannot be reached", [](Remembering& r) { r.ctx.Services.Wikipedia = closedHost(); }, false},
    };
    for (const Case& c : cases) {
        Remembering r;
        c.web(r);
        EXPECT_GT(r.scanRequests(), 0) << c.what;
        ASSERT_EQ(r.library.size(), 3u) << c.what;
        for (const Game& g : r.library)
            EXPECT_EQ(g.ArtworkNotFoundAt, c.remembered ? r.now : 0) << c.what << ": " << g.Name;
        // Titles the web said nothing for are left alone by the next scan;
        // the others are asked again.
        EXPECT_EQ(r.scanRequests() == 0, c.remembered) << c.what;
    }
}

TEST(ArtworkNotFound, RememberedForAWeekUntilTheUserAsksAgain) {
    Remembering r;
    ASSERT_GT(r.scanRequests(), 0);
    const std::string stored = platform::readFile(r.w.library.path()).value_or("");
    EXPECT_NE(stored.find("\"artwork_not_found_at\""), std::string::npos) << stored;
    EXPECT_NE(stored.find("1800000000"), std::string::npos) << stored;

    r.now += kArtworkRetrySeconds - 60;
    EXPECT_EQ(r.scanRequests(), 0) << "within the week";
    r.now += 120;
    EXPECT_GT(r.scanRequests(), 0) << "a week later";
    EXPECT_EQ(r.scanRequests(), 0);

    // "Find pictures again" for one entry: that title alone is asked.
    const Game first = r.library.front();
    ASSERT_EQ(first.StoreAppID, "500");
    ASSERT_TRUE(r.w.library.apply(first.CorvaneGameID, [](Game& g) { g.ArtworkNotFoundAt = 0; }));
    EXPECT_GT(r.scanRequests(), 0);
    for (const auto& seen : r.web.server.seen()) {
        const std::string asked = seen.path + "?" + seen.query;
        for (const char* other : {"501", "502", "Title+11", "Title+12", "Title%2011", "Title%2012"})
            EXPECT_EQ(asked.find(other), std::string::npos) << asked;
    }
    EXPECT_EQ(r.scanRequests(), 0);
}

TEST(ArtworkNotFound, ANetworkThatIsDownIsSaidAndNotRemembered) {
    Remembering r;
    const std::string down = closedHost();
    for (auto field : {&ServiceAddresses::SteamStore, &ServiceAddresses::SteamSharedCdn,
                       &ServiceAddresses::SteamLegacyCdn, &ServiceAddresses::EpicStore, &ServiceAddresses::EpicOfferCdn,
                       &ServiceAddresses::EaSite, &ServiceAddresses::EaMedia, &ServiceAddresses::NewsSiteEs,
                       &ServiceAddresses::NewsSiteBr, &ServiceAddresses::Wikipedia, &ServiceAddresses::Wikidata})
        r.ctx.Services.*field = down;
    r.hosts = std::make_unique<http::HostWatch>();
    r.ctx.Hosts = r.hosts.get();
    ScanProgress progress;
    ASSERT_TRUE(beginScan(progress, r.w.library, ScanState{}));
    runScan(ScanTarget{r.w.settings, r.w.library, progress}, r.w.services);
    EXPECT_TRUE(r.hosts->anyGivenUp());
    EXPECT_NE(progress.get().Detail.find(kPicturesUnreachable), std::string::npos) << progress.get().Detail;
    for (const Game& g : r.w.library.entries()) EXPECT_EQ(g.ArtworkNotFoundAt, 0) << g.Name;
}

TEST(ArtworkNotFoundMerge, TheMarkTravelsWithTheEntryUnlessItsNameOrStoreIDChange) {
    struct Case {
        const char* what;
        std::function<void(Game&)> found;
        std::int64_t kept;
    };
    const Case cases[] = {
        {"the same title found again", [](Game&) {}, 1700000000},
        {"another store id", [](Game& g) { g.StoreAppID = "999"; }, 0},
        {"renamed by its installed folder", [](Game& g) {
             g.Name = "Renamed";
             g.InstallLocation = "/games/Renamed";
             g.Installed = true;
         }, 0},
    };
    Game earlier = steamTitle(1);
    earlier.ArtworkNotFoundAt = 1700000000;
    for (const Case& c : cases) {
        Game found = steamTitle(1);
        c.found(found);
        const Game merged = mergeExistingGame(earlier, found, [](std::string_view) { return false; });
        EXPECT_EQ(merged.ArtworkNotFoundAt, c.kept) << c.what;
    }
}

}  // namespace
}  // namespace corvane
