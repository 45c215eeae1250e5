#pragma once
// The cloud side of the app: its settings, its HTTP client, the request
// context, the library sync and the queue behind the app's
// requestLibrarySync hook.
#include "app/app_context.h"
#include "cloud/cloud_request.h"
#include "cloud/library_sync.h"
#include "platform/http_client.h"

namespace corvane {

// Built once the application configuration is read (its cloud keys are copied
// here); lives as long as the app context's tasks may use it. Construction
// only wires the parts: no file or network work.
struct CloudServices {
    explicit CloudServices(AppContext& app);
    CloudServices(const CloudServices&) = delete;
    CloudServices& operator=(const CloudServices&) = delete;

    // A sync in the background, coalesced; nothing while cloud sync is off
    // or unconfigured.
    void requestSync();
    // Registration and the delayed first sync on the app's tasks, when cloud
    // sync is on and configured. The launcher starts them once the page's
    // first answer is made, so that loading the HTTP library and the first
    // name lookups do not compete with that answer.
    void startStartupTasks(TaskGroup& tasks);

    const CloudSettings settings;
    http::Client client;
    // Its requests are abandoned once the app's tasks are told to stop.
    CloudContext context;
    // The names and picture addresses the sync sends and takes back follow
    // the artwork side's rules.
    LibrarySync sync;
    SyncQueue queue;
};

}  // namespace corvane
