#include "api/api.h"
#include "cloud/account_view.h"
#include "host/lifetime.h"
#include "library/user_config.h"
#include "library/views.h"

namespace corvane::api {

LaunchStateOf launchStates(RuntimeMap map) {
    return [map = std::move(map)](const std::string& id, GameView& view) {
        if (auto it = map.find(id); it != map.end()) {
            if (!it->second.State.empty()) view.LaunchState = it->second.State;
            view.CanClose = it->second.CanClose;
        }
    };
}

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

Result<Reply> heartbeat(ApiContext& ctx, const ApiRequest&) {
    ctx.session.lastHeartbeat.store(wallClockNanos());
    return okReply();
}

Result<Reply> bootstrap(ApiContext& ctx, const ApiRequest&) {
    const UserConfig cfg = ctx.settings.current();
    Json games = gameViewsJSON(*ctx.games.copy(), cfg, launchStates(ctx.runtimeStates.snapshot()));
    Json scan = toJson(ctx.scan.get());
    Json update = toJson(ctx.update.get());
    Json body = Json::object();
    body["account"] = accountViewJSON(ctx.session.app);
    body["consent"] = cfg.Consent;
    body["games"] = std::move(games);
    body["scan"] = std::move(scan);
    body["settings"] = settingsObject(cfg);
    body["update"] = std::move(update);
    body["version"] = ctx.session.app.Version;
    return JsonReply{200, std::move(body)};
}

Result<Reply> status(ApiContext& ctx, const ApiRequest&) {
    // Each part is a copy taken under its owner's lock; the reply is built
    // from the copies with no lock held.
    const GameListCopy games = ctx.games.copy();
    const ScanState scan = ctx.scan.get();
    const UpdateState update = ctx.update.get();
    const UserConfig cfg = ctx.settings.current();
    Json body = Json::object();
    body["account"] = accountViewJSON(ctx.session.app);
    body["games"] = gameViewsJSON(*games, cfg, launchStates(ctx.runtimeStates.snapshot()));
    body["scan"] = toJson(scan);
    body["settings"] = settingsObject(cfg);
    body["update"] = toJson(update);
    return JsonReply{200, std::move(body)};
}

constexpr Route kSessionRoutes[] = {
    {"/api/heartbeat", Post, heartbeat},
    {"/api/bootstrap", Get, bootstrap},
    {"/api/status", AnyMethod, status},
};

}  // namespace

std::span<const Route> sessionRoutes() { return kSessionRoutes; }

std::vector<Route> allRoutes() {
    std::vector<Route> routes;
    for (auto family : {sessionRoutes(), libraryRoutes(), runtimeRoutes()})
        routes.insert(routes.end(), family.begin(), family.end());
    return routes;
}

void registerAPI(httplib::Server& server, ApiContext& ctx) { attachRoutes(server, allRoutes(), ctx); }

}  // namespace corvane::api
