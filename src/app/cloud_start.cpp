#include "app/cloud_start.h"

#include "artwork/enrich.h"
#include "artwork/metadata.h"
#include "cloud/library_sync.h"
#include "cloud/startup.h"
#include "platform/http_client.h"

namespace corvane {

std::function<void()> setUpCloud(AppContext& app, api::ApiContext& ctx) {
    (void)ensureLocalAccount(app.account);
    // These live until the process ends, as the app context does.
    static const CloudSettings settings{.Version = app.session.app.Version,
                                        .APIBaseURL = app.session.app.APIBaseURL,
                                        .RemoteSyncEnabled = app.session.app.RemoteSyncEnabled};
    static http::Client client;
    static CloudContext cloud{settings, app.account, client};
    cloud.stop = app.tasks.stopToken();
    // The names and picture addresses the sync sends and takes back follow
    // the artwork side's rules.
    static LibrarySync sync{.cloud = cloud,
                            .settings = app.settings,
                            .library = app.library,
                            .naming = CloudNaming{.artworkURL = [&app](const Game& g) {
                                                      return publicArtworkURL(app.session.app.Services, g);
                                                  },
                                                  .canonicalStudio = canonicalStudio,
                                                  .canonicalPublisher = canonicalPublisher}};
    static SyncQueue queue([] { syncLibraryWithCloud(sync); },
                           [&app](std::function<void(std::stop_token)> task) { return app.tasks.start(std::move(task)); });
    app.requestLibrarySync = [] {
        if (cloudSyncConfigured(settings)) queue.request();
    };
    ctx.cloud = &sync;
    return [&app] { (void)startCloudStartupTasks(cloud, app.tasks, [] { syncLibraryWithCloud(sync); }); };
}

}  // namespace corvane
