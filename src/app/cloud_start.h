#pragma once
// The cloud side of start-up: the account, the sync queue behind the app's
// requestLibrarySync hook, registration and the delayed first sync.
#include <functional>

#include "api/api.h"
#include "app/app_context.h"

namespace corvane {

// Makes sure the account exists (whether or not the cloud is used) and plugs
// the library sync into the app's hook and the API context. Gives what
// starts registration and the delayed sync on the app's tasks when cloud
// sync is on and configured; the launcher runs it once the page's first
// answer is made, so that loading the HTTP library and the first name
// lookups do not compete with that answer. Called once, after the
// application configuration is read.
[[nodiscard]] std::function<void()> setUpCloud(AppContext& app, api::ApiContext& ctx);

}  // namespace corvane
