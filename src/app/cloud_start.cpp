/*
 * Wires cloud sync to the app's stores and tasks. Later requests pass through the queue, while the
 * start-up tasks are handed the sync call directly; both run the same LibrarySync.
 */
#include "app/cloud_start.h"

#include "artwork/enrich.h"
#include "artwork/metadata.h"
#include "cloud/startup.h"
#include "platform/http_client.h"

namespace corvane {

// Each member is built from the ones declared before it, so their order in the struct matters. The
// queue starts its work through app.tasks, which lets stopAll reach a sync under way.
CloudServices::CloudServices(AppContext& app)
    : settings{.Version = app.session.app.Version,
               .APIBaseURL = app.session.app.APIBaseURL,
               .RemoteSyncEnabled = app.session.app.RemoteSyncEnabled},
      context{.settings = settings, .account = app.account, .client = client, .stop = app.tasks.stopToken()},
      sync{.cloud = context,
           .settings = app.settings,
           .library = app.library,
           .naming = CloudNaming{.artworkURL = [&app](const Game& g) {
                                     return publicArtworkURL(app.session.app.Services, g);
                                 },
                                 .canonicalStudio = canonicalStudio,
                                 .canonicalPublisher = canonicalPublisher}},
      queue([this] { syncLibraryWithCloud(sync); },
            [&app](std::function<void(std::stop_token)> task) { return app.tasks.start(std::move(task)); }) {}

// With the cloud unconfigured the request is dropped here, so no task is started.
void CloudServices::requestSync() {
    if (cloudSyncConfigured(settings)) queue.request();
}

void CloudServices::startStartupTasks(TaskGroup& tasks) {
    (void)startCloudStartupTasks(context, tasks, [this] { syncLibraryWithCloud(sync); });
}

}  // namespace corvane
