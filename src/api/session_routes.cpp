#include <algorithm>
#include <memory>
#include <mutex>
#include <string_view>

#include "api/api.h"
#include "api/polled_replies.h"
#include "cloud/account_view.h"
#include "library/user_config.h"
#include "library/views.h"
#include "support/clock.h"

namespace corvane::api {

LaunchStateOf launchStates(RuntimeMap map) {
    return [map = std::move(map)](const std::string& id, GameView& view) {
        if (auto it = map.find(id); it != map.end()) {
            view.LaunchState = it->second.State;
            view.CanClose = it->second.CanClose;
        }
    };
}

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

// The revision of the polled bodies: moves whenever what they show has
// changed since it was last asked. Every part but the account (a small
// record read through its own store) is a published value with a revision
// number of its own. The base keeps entity tags of different runs apart.
class SeenState {
public:
    std::uint64_t revision(const ApiContext& ctx) {
        const std::uint64_t parts = ctx.library.revision() + ctx.scan.revision() + ctx.update.revision() +
                                    ctx.runtimeStates.revision() + ctx.settings.revision();
        std::string account = compactJSON(accountViewJSON(ctx));
        std::lock_guard guard(lock_);
        if (parts != parts_ || account != account_) {
            parts_ = parts;
            account_ = std::move(account);
            ++changes_;
        }
        return base_ + changes_;
    }

private:
    std::mutex lock_;
    std::uint64_t parts_ = ~std::uint64_t{0};
    std::string account_;
    std::uint64_t changes_ = 0;
    const std::uint64_t base_ = static_cast<std::uint64_t>(wallClockNanos() / 1000);
};

// Everything of a library's polled bodies is written once, straight into the
// body that carries it: no document tree of the whole library, no list of
// views, no separate games text. In a freshly started process every page of
// a new buffer costs a fault, and the first bootstrap is on the way to the
// user's first sight of the library.
void encodePolledBodies(const ApiContext& ctx, PolledBodies& out) {
    // Each part is a copy taken under its owner's lock; the bodies are built
    // from the copies with no lock held.
    const GameListCopy list = ctx.library.visible();
    const std::string scan = compactJSON(toJson(ctx.scan.get()));
    const std::string update = compactJSON(toJson(ctx.update.get()));
    const UserConfig cfg = ctx.settings.current();
    const std::string account = compactJSON(accountViewJSON(ctx));
    const std::string settings = compactJSON(settingsObject(cfg));
    const std::string version = compactJSON(Json(ctx.session.app.Version));
    const std::string_view consent = cfg.Consent ? "true" : "false";

    // Keys in the order the replies have always had. Room for a typical
    // entry's text up front: a body grown by doubling would be copied and
    // faulted in again at every step.
    std::string bootstrap;
    bootstrap.reserve(256 + account.size() + scan.size() + settings.size() + update.size() + version.size() +
                      list->size() * 512);
    bootstrap += "{\"account\":";
    bootstrap += account;
    const std::size_t consentAt = bootstrap.size();
    bootstrap += ",\"consent\":";
    bootstrap += consent;
    const std::size_t gamesAt = bootstrap.size();
    bootstrap += ",\"games\":[";
    bool first = true;
    forEachGameView(*list, cfg, launchStates(ctx.runtimeStates.snapshot()), [&](const GameView& view) {
        if (!first) bootstrap += ',';
        first = false;
        appendCompact(bootstrap, view);
    });
    bootstrap += "],\"scan\":";
    bootstrap += scan;
    bootstrap += ",\"settings\":";
    bootstrap += settings;
    bootstrap += ",\"update\":";
    bootstrap += update;
    const std::size_t versionAt = bootstrap.size();
    bootstrap += ",\"version\":";
    bootstrap += version;
    bootstrap += "}\n";

    // The status body leaves out the consent and the version.
    out.statusLeavesOut = {{consentAt, gamesAt}, {versionAt, bootstrap.size() - 2}};
    out.bootstrap = std::move(bootstrap);
}

}  // namespace

// The revision of the polled bodies and the bodies of the last one; shared by
// the copies of one API context.
struct PolledState {
    SeenState seen;
    PolledReplyCache cache;
};

std::shared_ptr<PolledState> makePolledState() { return std::make_shared<PolledState>(); }

namespace {

Result<Reply> heartbeat(ApiContext& ctx, const ApiRequest&) {
    ctx.session.lastHeartbeat.store(wallClockNanos());
    return okReply();
}

std::shared_ptr<const PolledBodies> polledBodies(const ApiContext& ctx) {
    return ctx.polled->cache.current(ctx.polled->seen.revision(ctx),
                                     [&ctx](PolledBodies& out) { encodePolledBodies(ctx, out); });
}

EncodedReply replyOf(const std::shared_ptr<const PolledBodies>& bodies, PolledBodies::Body which, std::string etag) {
    // The reply keeps the bodies it is written from alive.
    PolledBodies::Pieces p = PolledBodies::piecesOf(bodies, which);
    return EncodedReply{.status = 200,
                        .body = std::move(p.buffer),
                        .etag = std::move(etag),
                        .pieces = std::move(p.pieces),
                        .gzip = p.gzip,
                        .plainSize = p.plainSize};
}

Result<Reply> bootstrap(ApiContext& ctx, const ApiRequest&) {
    return replyOf(polledBodies(ctx), PolledBodies::Body::Bootstrap, {});
}

Result<Reply> status(ApiContext& ctx, const ApiRequest& req) {
    const auto bodies = polledBodies(ctx);
    if (etagMatches(req.http.get_header_value("If-None-Match"), bodies->etag))
        return EncodedReply{.status = 304, .etag = bodies->etag};
    return replyOf(bodies, PolledBodies::Body::Status, bodies->etag);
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
    for (auto family : {sessionRoutes(), libraryRoutes(), runtimeRoutes(), entryRoutes(), updateRoutes(), accountRoutes()})
        routes.insert(routes.end(), family.begin(), family.end());
    return routes;
}

void preparePolledReplies(const ApiContext& ctx) { (void)polledBodies(ctx); }

bool compactPolledReplies(const ApiContext& ctx, std::chrono::steady_clock::duration minAge) {
    return ctx.polled->cache.compact(minAge);
}

void registerAPI(httplib::Server& server, ApiContext& ctx) {
    for (auto family : {sessionRoutes(), libraryRoutes(), runtimeRoutes(), entryRoutes(), accountRoutes()})
        attachRoutes(server, family, ctx);
    // Without an update context the update endpoints are absent.
    if (ctx.selfUpdate) attachRoutes(server, updateRoutes(), ctx);
}

}  // namespace corvane::api
