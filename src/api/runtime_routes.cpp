#include <chrono>

#include "api/api.h"
#include "library/user_config.h"
#include "library/views.h"
#include "platform/shell.h"
#include "runtime/detection.h"
#include "runtime/runtime.h"

namespace corvane::api {
namespace {

const char* kGameNotFound = "Game not found.";

// The maker's community-chat invite page, the only form the page sends and
// its secure twin.
constexpr std::string_view kCommunityAddresses[] = {"http://discord.corvanedevelopment.com/",
                                                    "https://discord.corvanedevelopment.com/"};

std::int64_t unixSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The entry that a request's {"id"} names; answers 400 or 404 itself when
// there is none.
std::optional<Game> requestedGame(const ApiContext& ctx, const ApiRequest& req, httplib::Response& res) {
    std::string id;
    const JsonField fields[] = {{"id", &id}};
    if (!decodeJSON(req, fields)) {
        writeErr(res, 400, "Invalid request.");
        return std::nullopt;
    }
    auto game = ctx.games.find(id);
    if (!game) writeErr(res, 404, kGameNotFound);
    return game;
}

Json runtimeJSON(const RuntimeMap& map) {
    Json out = Json::object();
    for (const auto& [id, r] : map) out[id] = toJson(r);  // std::map keeps the ids in ascending order
    return out;
}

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

std::vector<Route> runtimeRoutes(ApiContext& ctx) {
    std::vector<Route> routes;

    routes.push_back({"/api/launch", {"POST"}, TokenSource::Header,
                      [&ctx](const ApiRequest& req, httplib::Response& res) {
                          auto game = requestedGame(ctx, req, res);
                          if (!game) return;
                          if (!game->Installed) {
                              if (game->LaunchTarget.find("://") == std::string::npos)
                                  return writeErr(res, 409,
                                                  "This owned title is not installed and no launcher install "
                                                  "action is available.");
                              auto opened = ctx.runtime.openExternal(game->LaunchTarget);
                              if (!opened) return writeErr(res, 500, opened.error().message);
                              Json body = Json::object();
                              body["installing"] = true;
                              body["ok"] = true;
                              return writeJSON(res, 200, body);
                          }

                          // The state test, the pre-launch set, the start and the
                          // "launching" mark happen as one launch of the runtime table.
                          const auto launched = ctx.runtimeStates.beginLaunch(game->ID, [&]() -> Result<> {
                              PidSet preLaunch = captureRelatedPIDs(*game, ctx.runtime);
                              auto pid = launchGame(*game, ctx.runtime);
                              if (!pid) return std::unexpected(pid.error());
                              startRuntimeMonitor(ctx.tasks, ctx.runtimeStates, *pid, std::move(preLaunch), *game,
                                                  ctx.runtime);
                              return {};
                          });
                          if (!launched) {
                              Json body = Json::object();
                              body["ok"] = true;
                              body["state"] = toJson(ctx.runtimeStates.get(game->ID));
                              return writeJSON(res, 200, body);
                          }
                          if (!*launched) return writeErr(res, 500, launched->error().message);
                          // Best effort: a settings file that cannot be written does not undo the launch.
                          (void)ctx.settings.update([&](UserConfig& c) { c.LastPlayed[game->ID] = unixSeconds(); });
                          ctx.requestLibrarySync();

                          Json body = Json::object();
                          body["ok"] = true;
                          body["state"] = toJson(RuntimeState{"launching", 0, false});
                          writeJSON(res, 200, body);
                      }});

    routes.push_back({"/api/runtime", {"GET"}, TokenSource::Header,
                      [&ctx](const ApiRequest&, httplib::Response& res) {
                          writeJSON(res, 200, runtimeJSON(ctx.runtimeStates.snapshot()));
                      }});

    routes.push_back({"/api/close", {"POST"}, TokenSource::Header,
                      [&ctx](const ApiRequest& req, httplib::Response& res) {
                          auto game = requestedGame(ctx, req, res);
                          if (!game) return;
                          if (!closeRunningGame(ctx.runtimeStates, *game, ctx.runtime))
                              return writeErr(res, 500, "Unable to close the running game.");
                          writeJSON(res, 200, Json{{"ok", true}});
                      }});

    routes.push_back({"/api/open-folder", {"POST"}, TokenSource::Header,
                      [&ctx](const ApiRequest& req, httplib::Response& res) {
                          auto game = requestedGame(ctx, req, res);
                          if (!game) return;
                          if (auto opened = platform::openFolder(game->InstallLocation); !opened)
                              return writeErr(res, 500, opened.error().message);
                          writeJSON(res, 200, Json{{"ok", true}});
                      }});

    routes.push_back({"/api/open-url", {"POST"}, TokenSource::Header,
                      [&ctx](const ApiRequest& req, httplib::Response& res) {
                          std::string url;
                          const JsonField fields[] = {{"url", &url}};
                          if (!decodeJSON(req, fields)) return writeErr(res, 400, "Invalid request.");
                          if (!externalAddressAllowed(url, ctx.session.app))
                              return writeErr(res, 403, "That external URL is not allowed.");
                          auto opened = ctx.runtime.openExternal(url);
                          if (!opened) return writeErr(res, 500, opened.error().message);
                          writeJSON(res, 200, Json{{"ok", true}});
                      }});
    return routes;
}

}  // namespace corvane::api
