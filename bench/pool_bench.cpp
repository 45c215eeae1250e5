// A scan of N new Steam titles that the web knows nothing of, every outside
// service played by a fake server of its own (so each is a host of its own)
// that answers every request after LATENCY_MS with "not found"; then the
// rescan of the unchanged library and a scan of the same titles with
// enrichment switched off (medians of five each). With FAIL_MS > 0 every service is a host that
// takes each connection and drops it after FAIL_MS without a byte (a network
// that is down behind a slow resolver or proxy) instead.
//   corvane_pool_bench [TITLES] [LATENCY_MS] [FAIL_MS]     (defaults 40, 150, 0)
// Prints one JSON object.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "artwork/enrich.h"
#include "discovery/scan.h"
#include "fakes/fake_server.h"
#include "library/library_model.h"
#include "library/settings_store.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "support/test_support.h"

namespace corvane {
namespace {

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Takes every connection and closes it after a delay without answering.
class DroppingHost {
public:
    // The listener is fully set up before the thread starts, so base() holds a usable address as
    // soon as the constructor returns.
    explicit DroppingHost(int delayMs) : delayMs_(delayMs) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // The zeroed address leaves the port at 0, which lets the kernel pick a free one, so
        // several hosts can run side by side. getsockname() below reads the chosen port back into
        // the same struct.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        (void)::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        (void)::listen(fd_, 256);
        socklen_t n = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
        thread_ = std::jthread([this](std::stop_token stop) {
            // The stop flag is looked at only between two accepts; a thread blocked in accept()
            // leaves through the failing call instead, once the destructor has shut the socket
            // down.
            while (!stop.stop_requested()) {
                const int c = ::accept(fd_, nullptr, nullptr);
                if (c < 0) return;
                // Counted on acceptance, so a connection still waiting out its delay is already
                // included.
                ++connections_;
                // Each connection waits on a thread of its own, so the delays overlap and the
                // accept loop is free at once: two connections arriving together are both dropped
                // after about delayMs_, not one after the other. The socket and the delay are
                // copied into the lambda, which therefore never touches this object.
                held_.emplace_back([c, ms = delayMs_] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                    ::close(c);
                });
            }
        });
    }
    ~DroppingHost() {
        thread_.request_stop();
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        // Joined before held_ is cleared, because the accepting thread appends to that vector
        // without a lock.
        thread_.join();
        held_.clear();  // each closes its connection after the delay
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int connections() const { return connections_; }

private:
    int delayMs_;
    int fd_ = -1;
    int port_ = 0;
    // Atomic because the accepting thread raises it while the main thread may read it.
    std::atomic<int> connections_{0};
    std::vector<std::jthread> held_;
    std::jthread thread_;
};

struct Web {
    // Held by pointer: a DroppingHost can't be moved, since its thread has captured its address,
    // and a growing vector would have to move its elements.
    std::vector<std::unique_ptr<test::FakeServer>> servers;
    std::vector<std::unique_ptr<DroppingHost>> dropping;
    ServiceAddresses services;

    Web(int latencyMs, int failMs) {
        // Pointers to members let one loop give each address field its own host and port. A run
        // fills either servers or dropping, never both.
        std::string ServiceAddresses::*fields[] = {
            &ServiceAddresses::SteamStore, &ServiceAddresses::SteamSharedCdn, &ServiceAddresses::SteamLegacyCdn,
            &ServiceAddresses::EpicStore,  &ServiceAddresses::EpicOfferCdn,   &ServiceAddresses::EaSite,
            &ServiceAddresses::EaMedia,    &ServiceAddresses::NewsSiteEs,     &ServiceAddresses::NewsSiteBr,
            &ServiceAddresses::Wikipedia,  &ServiceAddresses::Wikidata};
        for (auto field : fields) {
            if (failMs > 0) {
                dropping.push_back(std::make_unique<DroppingHost>(failMs));
                services.*field = dropping.back()->base();
            } else {
                servers.push_back(std::make_unique<test::FakeServer>());
                servers.back()->latency(std::chrono::milliseconds(latencyMs));
                services.*field = servers.back()->base();
            }
        }
        // The .test ending is reserved and belongs to no real site. This address has no host here,
        // so requests() counts nothing sent to it.
        services.MakerHome = "https://maker.test/";
    }
    // Requests for the answering servers, but accepted connections for the dropping hosts, which
    // never read what was asked.
    int requests() const {
        int n = 0;
        for (const auto& s : servers) n += s->total();
        for (const auto& d : dropping) n += d->connections();
        return n;
    }
    // Dropping hosts keep their running count, so a caller that wants a difference has to note
    // requests() after this call.
    void reset() {
        for (const auto& s : servers) s->resetCounts();
    }
};

// The same count gives the same names and ids on every call (title 0 is steam:910000), which is
// what makes a second scan of one folder a rescan.
std::vector<Game> steamTitles(int titles) {
    std::vector<Game> games;
    for (int i = 0; i < titles; ++i) {
        const std::string id = std::to_string(910000 + i);
        Game g;
        g.Name = "Obscure Pool Title " + std::to_string(i);
        g.ID = "steam:" + id;
        g.StoreAppID = id;
        g.Kind = GameKind::Game;
        g.Source = "Steam";
        g.Owned = true;
        g.LaunchTarget = "steam://install/" + id;
        games.push_back(std::move(g));
    }
    return games;
}

}  // namespace
}  // namespace corvane

int main(int argc, char** argv) {
    using namespace corvane;
    const int titles = argc > 1 ? std::atoi(argv[1]) : 40;
    const int latency = argc > 2 ? std::atoi(argv[2]) : 150;
    const int failMs = argc > 3 ? std::atoi(argv[3]) : 0;

    Web web(latency, failMs);
    test::TempDir data;
    http::Client artworkClient, metadataClient;
    ArtworkContext ctx{data.path(), web.services, &artworkClient, &metadataClient};

    // As the launcher wires its scan (src/app/app_services.cpp): one client,
    // six titles at once, a host watch per scan.
    ctx.MetadataClient = ctx.ArtworkClient;
    // Declared ahead of the services because they capture it by reference: picturesUnreachable
    // asks whichever watch is current, so one set of services serves several scans.
    std::unique_ptr<http::HostWatch> hosts;
    auto makeServices = [&](bool enrich) {
        ScanServices services = defaultScanServices();
        // The other sources are emptied so that the titles don't depend on what is installed on
        // this machine.
        services.drives = [] { return std::vector<std::string>{}; };
        services.installedPrograms = [](bool, bool) { return std::vector<Game>{}; };
        services.launchers = {};
        services.steamAccounts = {};
        services.steam = [titles](const std::vector<std::string>&, const SourceMessage&) { return steamTitles(titles); };
        if (enrich) services.enrich = [&ctx](Game g) { return enrichTitle(ctx, std::move(g)); };
        else services.enrich = {};
        services.enrichWorkers = 6;
        services.picturesUnreachable = [&hosts] { return hosts && hosts->anyGivenUp(); };
        return services;
    };
    // The folder decides what is measured: a new one gives a first scan, one already scanned gives
    // a rescan. Folder, settings and model are prepared before the clock starts, so only runScan()
    // is timed.
    auto scan = [&](const std::string& dir, const ScanServices& services) {
        hosts = std::make_unique<http::HostWatch>();
        // Must follow the replacement above, which destroyed the watch that ctx pointed to.
        ctx.Hosts = hosts.get();
        platform::makeDirs(dir);
        SettingsStore settings(platform::joinNative(dir, "config.json"));
        static std::vector<std::unique_ptr<LibraryModel>> keep;
        keep.push_back(std::make_unique<LibraryModel>(platform::joinNative(dir, "library.json"), settings));
        LibraryModel& library = *keep.back();
        library.loadStored();
        ScanProgress progress;
        progress.set(ScanState{.Scanning = true});
        const auto start = Clock::now();
        runScan(ScanTarget{settings, library, progress}, services);
        const double ms = msSince(start);
        const std::string detail = progress.get().Detail;
        // The model goes before the settings it was built with, which end with this call.
        keep.pop_back();
        return std::pair(ms, detail);
    };

    const std::string libraryDir = platform::joinNative(data.path(), "lib");
    const ScanServices enriching = makeServices(true);
    const auto [firstMs, firstDetail] = scan(libraryDir, enriching);
    const int firstRequests = web.requests();
    web.reset();
    // Subtracted below because the dropping hosts still carry the first scan's count: 30
    // connections before and 40 after five rescans give (40 - 30) / 5 = 2 per rescan.
    const int before = web.requests();
    // Both take milliseconds: the median of five of each.
    auto median = [](std::vector<double> v) {
        // Sorts its own copy; with five values, index 5 / 2 = 2 is the third smallest. The list
        // must not be empty.
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::vector<double> rescans, offs;
    for (int k = 0; k < 5; ++k) rescans.push_back(scan(libraryDir, enriching).first);
    const int rescanRequests = (web.requests() - before) / 5;
    const ScanServices off = makeServices(false);
    // A separate folder for each run, so none of them finds a library left by the one before.
    for (int k = 0; k < 5; ++k) offs.push_back(scan(platform::joinNative(data.path(), "off" + std::to_string(k)), off).first);
    const double rescanMs = median(rescans), offMs = median(offs);

    std::string perHost;
    // Read after all scans, so these counts include the rescans. The list follows the order of the
    // address fields and stays empty when the hosts answer.
    for (const auto& d : web.dropping) perHost += (perHost.empty() ? "" : ",") + std::to_string(d->connections());
    // The time the requests would take strictly one after another: 100 requests at 150 ms make
    // 15,000 ms, so a first scan of 3,000 ms prints 0.200.
    const double sumOfLatencies = static_cast<double>(firstRequests) * (failMs > 0 ? failMs : latency);
    std::printf(
        "{\"titles\":%d,\"latency_ms\":%d,\"fail_ms\":%d,\"hosts\":%zu,"
        "\"first_scan\":{\"ms\":%.0f,\"requests\":%d,\"requests_per_title\":%.2f,\"sum_of_latencies_ms\":%.0f,"
        "\"time_over_latencies\":%.3f},"
        "\"rescan\":{\"ms\":%.1f,\"requests\":%d,\"over_enrichment_off\":%.2f},"
        "\"enrichment_off\":{\"ms\":%.1f},\"first_scan_line\":\"%s\",\"connections_per_failing_host\":[%s]}\n",
        titles, latency, failMs, web.servers.size() + web.dropping.size(), firstMs, firstRequests,
        static_cast<double>(firstRequests) / titles, sumOfLatencies, firstMs / sumOfLatencies, rescanMs,
        rescanRequests, rescanMs / offMs, offMs, firstDetail.c_str(), perHost.c_str());
    return 0;
}
