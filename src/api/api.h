#pragma once
// The local JSON API under "/api/".
#include <httplib.h>

#include <vector>

#include "api/frame.h"
#include "host/session.h"
#include "library/shared_state.h"

namespace corvane::api {

struct ApiContext {
    Session& session;
    SharedState& state;
};

// The session endpoints: /api/heartbeat, /api/bootstrap, /api/status.
std::vector<Route> sessionRoutes(ApiContext& ctx);

// Every route of the API, guarded, on the server.
void registerAPI(httplib::Server& server, ApiContext& ctx);

}  // namespace corvane::api
