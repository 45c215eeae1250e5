#include <mutex>
#include <shared_mutex>

#include "api/api.h"
#include "discovery/scan_state.h"
#include "host/static_files.h"
#include "host/user_config.h"
#include "library/library_store.h"
#include "library/views.h"
#include "platform/fs.h"

namespace corvane::api {
namespace {

void writePlainError(httplib::Response& res, int status, const std::string& message) {
    res.status = status;
    res.set_content(message + "\n", "text/plain; charset=utf-8");
}

const char* kNotFound = "Library entry not found.";

}  // namespace

std::vector<Route> libraryRoutes(ApiContext& ctx) {
    std::vector<Route> routes;

    routes.push_back({"/api/consent", {"POST"}, TokenSource::Header,
                      [](const ApiRequest& req, httplib::Response& res) {
                          bool allow = false;
                          const JsonField fields[] = {{"allow", &allow}};
                          if (!decodeJSON(req, fields)) return writeErr(res, 400, "Invalid request.");
                          updateUserConfig([&](UserConfig& c) { c.Consent = allow; });
                          writeJSON(res, 200, Json{{"ok", true}});
                      }});

    routes.push_back({"/api/scan", {"POST"}, TokenSource::Header,
                      [&ctx](const ApiRequest&, httplib::Response& res) {
                          if (!loadUserConfig().Consent)
                              return writeErr(res, 403, "Drive scanning has not been approved yet.");
                          const ScanState requested{true, 1, "Preparing scan",
                                                    "Building a list of available drives\xE2\x80\xA6", "Starting", 0};
                          if (!beginScan(ctx.state, requested)) return writeJSON(res, 200, Json{{"started", false}});
                          ctx.startScan();
                          writeJSON(res, 202, Json{{"started", true}});
                      }});

    routes.push_back({"/api/settings", {"GET", "POST"}, TokenSource::Header,
                      [&ctx](const ApiRequest& req, httplib::Response& res) {
                          const UserConfig current = loadUserConfig();
                          if (req.http.method == "GET") return writeJSON(res, 200, settingsObject(current));
                          bool showLaunchers = false, showApps = false;
                          const JsonField fields[] = {{"show_launchers", &showLaunchers},
                                                      {"show_external_apps", &showApps}};
                          if (!decodeJSON(req, fields)) return writeErr(res, 400, "Invalid request.");
                          const UserConfig cfg = updateUserConfig([&](UserConfig& c) {
                              c.ShowLaunchers = showLaunchers;
                              c.ShowExternalApps = showApps;
                          });
                          std::vector<Game> visible = visibleGames(loadGameCacheRaw(), cfg);
                          Json games;
                          {
                              std::unique_lock lock(ctx.state.lock);
                              ctx.state.games = std::move(visible);
                              games = gameViewsJSON(ctx.state, cfg);
                          }
                          Json body = Json::object();
                          body["games"] = std::move(games);
                          body["ok"] = true;
                          body["rescan_recommended"] = false;
                          body["settings"] = settingsObject(cfg);
                          writeJSON(res, 200, body);
                      }});

    routes.push_back({"/api/favorite", {"POST"}, TokenSource::Header,
                      [&ctx](const ApiRequest& req, httplib::Response& res) {
                          std::string id;
                          bool favorite = false;
                          const JsonField fields[] = {{"id", &id}, {"favorite", &favorite}};
                          if (!decodeJSON(req, fields)) return writeErr(res, 400, "Invalid request.");
                          if (!findGame(ctx.state, id)) return writeErr(res, 404, kNotFound);
                          updateUserConfig([&](UserConfig& c) { c.Favorites[id] = favorite; });
                          writeJSON(res, 200, Json{{"ok", true}});
                      }});

    routes.push_back({"/api/remove", {"POST"}, TokenSource::Header,
                      [&ctx](const ApiRequest& req, httplib::Response& res) {
                          std::string id;
                          const JsonField fields[] = {{"id", &id}};
                          if (!decodeJSON(req, fields)) return writeErr(res, 400, "Invalid request.");
                          auto game = findGame(ctx.state, id);
                          if (!game) return writeErr(res, 404, kNotFound);
                          updateUserConfig([&](UserConfig& c) {
                              c.Hidden[id] = true;
                              c.Favorites.erase(id);
                          });
                          {
                              std::unique_lock lock(ctx.state.lock);
                              std::vector<Game> kept;
                              kept.reserve(ctx.state.games.size());
                              for (const auto& g : ctx.state.games)
                                  if (g.ID != id) kept.push_back(g);
                              ctx.state.games = std::move(kept);
                          }
                          Json body = Json::object();
                          body["name"] = game->Name;
                          body["ok"] = true;
                          writeJSON(res, 200, body);
                      }});

    routes.push_back({"/api/restore-removed", {"POST"}, TokenSource::Header,
                      [](const ApiRequest&, httplib::Response& res) {
                          updateUserConfig([](UserConfig& c) { c.Hidden.clear(); });
                          writeJSON(res, 200, Json{{"ok", true}});
                      }});

    // Pictures are loaded by <img> elements, which cannot send headers: the
    // token travels in the query, and only paths stored in a visible entry
    // are ever served.
    routes.push_back({"/api/asset", {}, TokenSource::Query,
                      [&ctx](const ApiRequest& req, httplib::Response& res) {
                          const std::string token = req.http.get_param_value("token");
                          if (!tokenEquals(token, ctx.session.token)) return writePlainError(res, 403, "Forbidden");
                          auto game = findGame(ctx.state, req.http.get_param_value("id"));
                          std::string path;
                          if (game) path = req.http.get_param_value("kind") == "logo" ? game->LogoPath : game->BannerPath;
                          std::optional<std::string> content;
                          if (isWebImage(path)) content = platform::readFile(path);
                          if (!content) return writePlainError(res, 404, "404 page not found");
                          serveFileContent(req.http, res,
                                           StaticFile{std::move(*content), platform::fileModTime(path).value_or(0)},
                                           contentTypeFor(path));
                      }});
    return routes;
}

}  // namespace corvane::api
