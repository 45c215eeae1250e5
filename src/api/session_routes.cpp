#include <memory>
#include <mutex>
#include <shared_mutex>

#include "api/api.h"
#include "api/polled_replies.h"
#include "cloud/account_view.h"
#include "host/lifetime.h"
#include "host/user_config.h"
#include "library/views.h"

namespace corvane::api {

Json settingsObject(const UserConfig& cfg) {
    Json j = Json::object();
    j["show_launchers"] = cfg.ShowLaunchers;
    j["show_external_apps"] = cfg.ShowExternalApps;
    j["removed_count"] = static_cast<std::int64_t>(cfg.Hidden.size());
    return j;
}

namespace {

// The local account arrives with the cloud account; until then its view is the
// empty one that still tells the page where the website is.
Json accountViewJSON(const AppConfig& app) { return toJson(AccountView{.WebsiteURL = app.WebsiteURL}); }

// Everything the polled bodies show: the shared state (games, scan, update,
// runtime) and the user configuration. The base keeps entity tags of
// different runs apart.
std::uint64_t polledRevision(const ApiContext& ctx) {
    static const std::uint64_t base = static_cast<std::uint64_t>(wallClockNanos() / 1000);
    return base + ctx.state.lock.revision() + userConfigRevision();
}

// The games array written entry by entry: no document tree of the whole
// library is ever built.
std::string gamesArrayText(const std::vector<GameView>& views) {
    std::string out = "[";
    for (std::size_t i = 0; i < views.size(); ++i) {
        if (i) out += ',';
        out += compactJSON(toJson(views[i]));
    }
    out += ']';
    return out;
}

PolledBodies encodePolledBodies(const ApiContext& ctx) {
    const UserConfig cfg = loadUserConfig();
    std::vector<GameView> views;
    std::string scan, update;
    {
        // One moment: the views, the progress and the update state together.
        std::shared_lock lock(ctx.state.lock);
        views = gameViews(ctx.state, cfg);
        scan = compactJSON(toJson(ctx.state.scan));
        update = compactJSON(toJson(ctx.state.update));
    }
    const std::string games = gamesArrayText(views);
    const std::string account = compactJSON(accountViewJSON(ctx.session.app));
    const std::string settings = compactJSON(settingsObject(cfg));
    PolledBodies out;
    // Keys in the order the replies have always had.
    out.status = "{\"account\":" + account + ",\"games\":" + games + ",\"scan\":" + scan +
                 ",\"settings\":" + settings + ",\"update\":" + update + "}\n";
    out.bootstrap = "{\"account\":" + account + ",\"consent\":" + (cfg.Consent ? "true" : "false") +
                    ",\"games\":" + games + ",\"scan\":" + scan + ",\"settings\":" + settings +
                    ",\"update\":" + update + ",\"version\":" + compactJSON(Json(ctx.session.app.Version)) +
                    "}\n";
    return out;
}

}  // namespace

std::vector<Route> sessionRoutes(ApiContext& ctx) {
    std::vector<Route> routes;
    routes.push_back({"/api/heartbeat", {"POST"}, TokenSource::Header,
                      [&ctx](const ApiRequest&, httplib::Response& res) {
                          ctx.session.lastHeartbeat.store(wallClockNanos());
                          writeJSON(res, 200, Json{{"ok", true}});
                      }});
    auto cache = std::make_shared<PolledReplyCache>([&ctx] { return polledRevision(ctx); },
                                                    [&ctx] { return encodePolledBodies(ctx); });
    routes.push_back({"/api/bootstrap", {"GET"}, TokenSource::Header,
                      [cache](const ApiRequest&, httplib::Response& res) {
                          res.status = 200;
                          res.set_content(cache->current()->bootstrap, "application/json");
                      }});
    routes.push_back({"/api/status", {}, TokenSource::Header,
                      [cache](const ApiRequest& req, httplib::Response& res) {
                          const auto bodies = cache->current();
                          res.set_header("ETag", bodies->etag);
                          if (etagMatches(req.http.get_header_value("If-None-Match"), bodies->etag)) {
                              res.status = 304;
                              return;
                          }
                          res.status = 200;
                          res.set_content(bodies->status, "application/json");
                      }});
    return routes;
}

void registerAPI(httplib::Server& server, ApiContext& ctx) {
    std::vector<Route> routes = sessionRoutes(ctx);
    for (auto& route : libraryRoutes(ctx)) routes.push_back(std::move(route));
    for (auto& route : runtimeRoutes(ctx)) routes.push_back(std::move(route));
    attachRoutes(server, routes, ctx.session.token);
}

}  // namespace corvane::api
