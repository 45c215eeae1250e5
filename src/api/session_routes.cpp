#include <mutex>
#include <shared_mutex>

#include "api/api.h"
#include "cloud/account_view.h"
#include "host/lifetime.h"
#include "host/user_config.h"
#include "library/views.h"

namespace corvane::api {
namespace {

}  // namespace

Json settingsObject(const UserConfig& cfg) {
    Json j = Json::object();
    j["show_launchers"] = cfg.ShowLaunchers;
    j["show_external_apps"] = cfg.ShowExternalApps;
    j["removed_count"] = static_cast<std::int64_t>(cfg.Hidden.size());
    // The page tells after a reload whether a scan has run, and when.
    j["last_scan"] = cfg.LastScan;
    return j;
}

namespace {

// The local account arrives with the cloud account; until then its view is the
// empty one that still tells the page where the website is.
Json accountViewJSON(const AppConfig& app) { return toJson(AccountView{.WebsiteURL = app.WebsiteURL}); }

}  // namespace

std::vector<Route> sessionRoutes(ApiContext& ctx) {
    std::vector<Route> routes;
    routes.push_back({"/api/heartbeat", {"POST"}, TokenSource::Header,
                      [&ctx](const ApiRequest&, httplib::Response& res) {
                          ctx.session.lastHeartbeat.store(wallClockNanos());
                          writeJSON(res, 200, Json{{"ok", true}});
                      }});
    routes.push_back({"/api/bootstrap", {"GET"}, TokenSource::Header,
                      [&ctx](const ApiRequest&, httplib::Response& res) {
                          UserConfig cfg = loadUserConfig();
                          Json games, scan, update;
                          {
                              std::shared_lock lock(ctx.state.lock);
                              games = gameViewsJSON(ctx.state, cfg);
                              scan = toJson(ctx.state.scan);
                              update = toJson(ctx.state.update);
                          }
                          Json body = Json::object();
                          body["account"] = accountViewJSON(ctx.session.app);
                          body["consent"] = cfg.Consent;
                          body["games"] = std::move(games);
                          body["scan"] = std::move(scan);
                          body["settings"] = settingsObject(cfg);
                          body["update"] = std::move(update);
                          body["version"] = ctx.session.app.Version;
                          writeJSON(res, 200, body);
                      }});
    routes.push_back({"/api/status", {}, TokenSource::Header,
                      [&ctx](const ApiRequest&, httplib::Response& res) {
                          // Held until the reply is built, so the views, the
                          // progress and the update state belong to one moment.
                          std::shared_lock lock(ctx.state.lock);
                          Json body = Json::object();
                          body["account"] = accountViewJSON(ctx.session.app);
                          const UserConfig cfg = loadUserConfig();
                          body["games"] = gameViewsJSON(ctx.state, cfg);
                          body["scan"] = toJson(ctx.state.scan);
                          body["settings"] = settingsObject(cfg);
                          body["update"] = toJson(ctx.state.update);
                          writeJSON(res, 200, body);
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
