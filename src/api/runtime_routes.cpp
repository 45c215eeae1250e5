#include "api/api.h"
#include "library/user_config.h"
#include "library/views.h"
#include "platform/shell.h"
#include "runtime/detection.h"
#include "support/clock.h"
#include "runtime/runtime.h"

namespace corvane::api {
namespace {

constexpr std::string_view kGameNotFound = "Game not found.";

// The maker's community-chat invite page, the only form the page sends and
// its secure twin.
constexpr std::string_view kCommunityAddresses[] = {"http://discord.corvanedevelopment.com/",
                                                    "https://discord.corvanedevelopment.com/"};

Json runtimeJSON(const RuntimeMap& map) {
    Json out = Json::object();
    for (const auto& [id, r] : map) out[id] = toJson(r);  // std::map keeps the ids in ascending order
    return out;
}

JsonReply stateReply(const RuntimeState& state) {
    Json body = Json::object();
    body["ok"] = true;
    body["state"] = toJson(state);
    return {200, std::move(body)};
}

// An owned title that is not installed can only be handed to its store's
// install address.
Result<Reply> install(ApiContext& ctx, const Game& game) {
    if (!launchesByAddress(game))
        return fail(ErrorKind::Conflict,
                    "This owned title is not installed and no launcher install action is available.");
    if (auto opened = ctx.runtime.openExternal(game.LaunchTarget); !opened) return std::unexpected(opened.error());
    Json body = Json::object();
    body["installing"] = true;
    body["ok"] = true;
    return JsonReply{200, std::move(body)};
}

Result<Reply> launch(ApiContext& ctx, const ApiRequest& req) {
    auto game = requestedGame(ctx, req, kGameNotFound);
    if (!game) return std::unexpected(game.error());
    if (!game->Installed) return install(ctx, *game);

    // The state test, the pre-launch set, the start and the "launching" mark
    // happen as one launch of the runtime table.
    const auto launched = ctx.runtimeStates.beginLaunch(game->ID, [&]() -> Result<> {
        PidSet preLaunch = captureRelatedPIDs(*game, ctx.runtime);
        auto pid = launchGame(*game, ctx.runtime);
        if (!pid) return std::unexpected(pid.error());
        startRuntimeMonitor(ctx.tasks, ctx.runtimeStates, *pid, std::move(preLaunch), *game, ctx.runtime);
        return {};
    });
    if (!launched) return stateReply(ctx.runtimeStates.get(game->ID));
    if (!*launched) return std::unexpected(launched->error());
    // Best effort: a settings file that cannot be written does not undo the launch.
    (void)ctx.settings.update([&](UserConfig& c) { c.LastPlayed[game->ID] = unixSecondsNow(); });
    ctx.requestLibrarySync();
    return stateReply(RuntimeState{RunState::Launching, 0, false});
}

Result<Reply> runtimeStates(ApiContext& ctx, const ApiRequest&) {
    return JsonReply{200, runtimeJSON(ctx.runtimeStates.snapshot())};
}

Result<Reply> close(ApiContext& ctx, const ApiRequest& req) {
    auto game = requestedGame(ctx, req, kGameNotFound);
    if (!game) return std::unexpected(game.error());
    if (!closeRunningGame(ctx.runtimeStates, *game, ctx.runtime)) return fail("Unable to close the running game.");
    return okReply();
}

Result<Reply> openFolder(ApiContext& ctx, const ApiRequest& req) {
    auto game = requestedGame(ctx, req, kGameNotFound);
    if (!game) return std::unexpected(game.error());
    if (auto opened = platform::openFolder(game->InstallLocation); !opened) return std::unexpected(opened.error());
    return okReply();
}

// The most sessions a history sends: years of daily play.
constexpr std::size_t kHistorySessions = 2000;

// The game's play time and its sessions, newest first; the page draws its
// weeks from them in the user's own time zone.
Result<Reply> playHistory(ApiContext& ctx, const ApiRequest& req) {
    auto game = requestedGame(ctx, req, kGameNotFound);
    if (!game) return std::unexpected(game.error());
    std::vector<PlaySession> sessions;
    if (ctx.playJournal && !game->CorvaneGameID.empty()) sessions = ctx.playJournal->sessionsOf(game->CorvaneGameID);
    Json list = Json::array();
    for (auto it = sessions.rbegin(); it != sessions.rend() && list.size() < kHistorySessions; ++it)
        list.push_back(Json{{"start", it->Start}, {"end", it->End}, {"seconds", it->Seconds}});
    Json body = Json::object();
    body["ok"] = true;
    body["play_time"] = game->PlayTime;
    body["last_played"] = game->LastPlayed;
    body["sessions"] = std::move(list);
    return JsonReply{200, std::move(body)};
}

Result<Reply> openUrl(ApiContext& ctx, const ApiRequest& req) {
    std::string url;
    const JsonField fields[] = {{"url", &url}};
    if (auto decoded = decodeBody(req, fields); !decoded) return std::unexpected(decoded.error());
    if (!externalAddressAllowed(url, ctx.session.app))
        return fail(ErrorKind::Forbidden, "That external URL is not allowed.");
    if (auto opened = ctx.runtime.openExternal(url); !opened) return std::unexpected(opened.error());
    return okReply();
}

constexpr Route kRuntimeRoutes[] = {
    {"/api/launch", Post, launch},
    {"/api/runtime", Get, runtimeStates},
    {"/api/close", Post, close},
    {"/api/open-folder", Post, openFolder},
    {"/api/open-url", Post, openUrl},
    {"/api/play-history", Post, playHistory},
};

}  // namespace

bool externalAddressAllowed(std::string_view address, const AppConfig& app) {
    if (address == app.DiscordURL) return true;
    for (std::string_view fixed : kCommunityAddresses)
        if (address == fixed) return true;
    std::string_view site = app.WebsiteURL;
    while (site.ends_with('/')) site.remove_suffix(1);
    if (site.empty() || !address.starts_with(site)) return false;
    // The site's own pages only: what follows the site address must start a
    // path, query or fragment, so "https://site.example" does not let
    // "https://site.exampleevil.example" or "https://site.example@evil.example" through.
    std::string_view rest = address.substr(site.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::span<const Route> runtimeRoutes() { return kRuntimeRoutes; }

}  // namespace corvane::api
