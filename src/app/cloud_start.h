#pragma once
// The cloud side of start-up: the account, the sync queue behind the app's
// requestLibrarySync hook, registration and the delayed first sync.
#include "api/api.h"
#include "app/app_context.h"

namespace corvane {

// Makes sure the account exists (whether or not the cloud is used), plugs
// the library sync into the app's hook and the API context, and, when cloud
// sync is on and configured, starts registration and the delayed sync on the
// app's tasks. Called once, after the application configuration is read.
void startCloud(AppContext& app, api::ApiContext& ctx);

}  // namespace corvane
