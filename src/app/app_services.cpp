#include "app/app_services.h"

#include "artwork/enrich.h"
#include "artwork/metadata.h"
#include "discovery/scan.h"
#include "platform/process.h"
#include "platform/system.h"
#include "rules/identity.h"
#include "rules/user_choices.h"
#include "support/text.h"

namespace corvane {
namespace {

// Titles enriched at once: enough to hide the web's latency behind each
// other, few enough to stay polite to the services (the client lets at most
// four requests at one host run at once).
constexpr std::size_t kScanEnrichWorkers = 6;

// A scan on one of the app's tasks, its web requests ended with it.
void startScanTask(AppContext& app, const ArtworkContext& artwork) {
    app.tasks.start([&app, &artwork](std::stop_token stop) {
        ScanServices services = defaultScanServices(stop);
        ArtworkContext scanArtwork = artwork;
        scanArtwork.Stop = stop;
        // One client for all of the scan's requests, so that its limit of
        // connections per host holds over every title at once.
        scanArtwork.MetadataClient = scanArtwork.ArtworkClient;
        // What this scan learns of unreachable hosts ends with it.
        http::HostWatch hosts;
        scanArtwork.Hosts = &hosts;
        services.enrich = [&scanArtwork](Game g) { return enrichTitle(scanArtwork, std::move(g)); };
        services.enrichWorkers = kScanEnrichWorkers;
        services.picturesUnreachable = [&hosts] { return hosts.anyGivenUp(); };
        // An owned Steam title that no local file names is named by the store.
        services.steamStoreTitle = [&scanArtwork](const std::string& appID) {
            StudioFacts facts = steamGameMetadata(scanArtwork, appID, "");
            return StoreTitle{std::move(facts.StoreName), std::move(facts.Developer), std::move(facts.Publisher)};
        };
        runScan(ScanTarget{app.settings, app.library, app.scan}, services);
        // A finished scan brings the cloud copy up to date; one cut short by
        // the exit does not.
        if (!stop.stop_requested()) app.requestLibrarySync();
    });
}

// One entry's studio and pictures from the web, on one of the app's tasks.
// What the web found fills what the entry lacks when it comes back; a
// picture the user gave meanwhile stays.
void startEnrichTask(AppContext& app, const ArtworkContext& artwork, std::string id) {
    app.tasks.start([&app, &artwork, id = std::move(id)](std::stop_token stop) {
        std::optional<Game> entry;
        app.library.forEachEntry([&](const Game& g) {
            if (!entry && g.CorvaneGameID == id) entry = g;
        });
        if (!entry || entry->Kind != GameKind::Game) return;
        ArtworkContext own = artwork;
        own.Stop = stop;
        http::HostWatch hosts;
        own.Hosts = &hosts;
        const Game found = enrichTitle(own, *entry);
        if (stop.stop_requested()) return;
        (void)app.library.apply(id, [&found](Game& g) {
            if (studioMissing(g.Developer)) g.Developer = found.Developer;
            if (trimSpace(g.Publisher).empty()) g.Publisher = found.Publisher;
            if (g.StoreAppID.empty()) g.StoreAppID = found.StoreAppID;
            if (!userChose(g, UserBanner) && !found.BannerPath.empty()) g.BannerPath = found.BannerPath;
            if (!userChose(g, UserLogo) && !found.LogoPath.empty()) g.LogoPath = found.LogoPath;
            if (g.Name == found.Name) g.ArtworkNotFoundAt = found.ArtworkNotFoundAt;
        });
    });
}

}  // namespace

AppServices::AppServices(AppContext& appContext, std::string launcherPath)
    : app(appContext),
      artwork{app.dataDir, app.session.app.Services, &artworkClient, &metadataClient},
      cloud(app),
      updates{.settings = {app.session.app.Version, app.session.app.UpdateManifestURL,
                           app.session.app.AutoDownloadUpdates, app.session.app.AutoInstallUpdates,
                           isPackageManaged(app.session.executableDir)},
              .status = app.update,
              .services = {.fetch = [this](const http::Request& r) { return updateClient.fetch(r); },
                           .tempFolder = platform::tempFolder(),
                           .launcherPath = std::move(launcherPath),
                           .launcherPid = platform::currentProcessId()},
              .runInBackground = [this](std::function<void(std::stop_token)> work) {
                  app.tasks.start(std::move(work));
              },
              .exitLauncher = [this](int status) { app.requestExit(status); }},
      api(apiContextOf(app, &updates, &cloud.sync)) {
    app.requestExit = [this](int status) { exitSignal.request(status); };
    app.requestScan = [this] { startScanTask(app, artwork); };
    app.requestLibrarySync = [this] { cloud.requestSync(); };
    app.requestEnrich = [this](const std::string& id) { startEnrichTask(app, artwork, id); };
}

AppServices::~AppServices() {
    app.tasks.stopAll();
    app.requestExit = [](int) {};
    app.requestScan = [] {};
    app.requestLibrarySync = [] {};
    app.requestEnrich = [](const std::string&) {};
}

}  // namespace corvane
