#pragma once
// The long-lived parts the launcher builds over the app context, as members
// in the order each needs the ones before it: the exit signal, the artwork
// side, the cloud side, the update side, and the API's context over all of
// them. The constructor only wires (no file or network work) and points the
// app's hooks (requestExit, requestScan, requestLibrarySync) at the members.
// The destructor first stops the app's tasks, so that no task outlives what
// it was handed, and puts the hooks back to doing nothing; the members then
// go in the reverse order. Built once the application configuration is read.
#include <string>

#include "api/api.h"
#include "app/app_context.h"
#include "app/cloud_start.h"
#include "artwork/artwork_context.h"
#include "platform/http_client.h"
#include "update/updates.h"

namespace corvane {

struct AppServices {
    // launcherPath: the running launcher program, which an update replaces.
    AppServices(AppContext& app, std::string launcherPath);
    ~AppServices();
    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    AppContext& app;
    // What the main thread waits for; app.requestExit ends here.
    ExitSignal exitSignal;
    // One client for pictures and pages and one for developer and publisher
    // requests, for the life of the process, so that their connections are
    // reused across titles and scans.
    http::Client artworkClient;
    http::Client metadataClient;
    const ArtworkContext artwork;
    CloudServices cloud;
    http::Client updateClient;
    UpdateContext updates;
    // Complete from the start: the update side and the library sync included.
    api::ApiContext api;
};

}  // namespace corvane
