#include "api/api.h"
#include "artwork/picture_scale.h"
#include "artwork/scaled_artwork.h"
#include "discovery/scan.h"
#include "host/static_files.h"
#include "library/user_config.h"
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

// A settings change that could not be saved is reported, never answered as done.
bool saved(const Result<UserConfig>& result, httplib::Response& res) {
    if (!result) writeErr(res, 500, result.error().message);
    return result.has_value();
}

}  // namespace

std::vector<Route> libraryRoutes(ApiContext& ctx) {
    std::vector<Route> routes;

    routes.push_back({"/api/consent", {"POST"}, TokenSource::Header,
                      [&ctx](const ApiRequest& req, httplib::Response& res) {
                          bool allow = false;
                          const JsonField fields[] = {{"allow", &allow}};
                          if (!decodeJSON(req, fields)) return writeErr(res, 400, "Invalid request.");
                          if (!saved(ctx.settings.update([&](UserConfig& c) { c.Consent = allow; }), res)) return;
                          writeJSON(res, 200, Json{{"ok", true}});
                      }});

    routes.push_back({"/api/scan", {"POST"}, TokenSource::Header,
                      [&ctx](const ApiRequest&, httplib::Response& res) {
                          if (!ctx.settings.current().Consent)
                              return writeErr(res, 403, "Drive scanning has not been approved yet.");
                          const ScanState requested{true, 1, "Preparing scan",
                                                    "Building a list of available drives\xE2\x80\xA6", "Starting", 0};
                          if (!beginScan(ctx.scan, ctx.games, requested)) return writeJSON(res, 200, Json{{"started", false}});
                          ctx.startScan();
                          writeJSON(res, 202, Json{{"started", true}});
                      }});

    routes.push_back({"/api/settings", {"GET", "POST"}, TokenSource::Header,
                      [&ctx](const ApiRequest& req, httplib::Response& res) {
                          if (req.http.method == "GET")
                              return writeJSON(res, 200, settingsObject(ctx.settings.current()));
                          bool showLaunchers = false, showApps = false;
                          const JsonField fields[] = {{"show_launchers", &showLaunchers},
                                                      {"show_external_apps", &showApps}};
                          if (!decodeJSON(req, fields)) return writeErr(res, 400, "Invalid request.");
                          const auto updated = ctx.settings.update([&](UserConfig& c) {
                              c.ShowLaunchers = showLaunchers;
                              c.ShowExternalApps = showApps;
                          });
                          if (!saved(updated, res)) return;
                          const UserConfig& cfg = *updated;
                          ctx.games.replace(visibleGames(ctx.library.load(), cfg));
                          Json games = gameViewsJSON(*ctx.games.copy(), cfg, launchStates(ctx.runtimeStates.snapshot()));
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
                          if (!ctx.games.find(id)) return writeErr(res, 404, kNotFound);
                          if (!saved(ctx.settings.update([&](UserConfig& c) { c.Favorites[id] = favorite; }), res))
                              return;
                          ctx.requestLibrarySync();
                          writeJSON(res, 200, Json{{"ok", true}});
                      }});

    routes.push_back({"/api/remove", {"POST"}, TokenSource::Header,
                      [&ctx](const ApiRequest& req, httplib::Response& res) {
                          std::string id;
                          const JsonField fields[] = {{"id", &id}};
                          if (!decodeJSON(req, fields)) return writeErr(res, 400, "Invalid request.");
                          auto game = ctx.games.find(id);
                          if (!game) return writeErr(res, 404, kNotFound);
                          const auto hidden = ctx.settings.update([&](UserConfig& c) {
                              c.Hidden[id] = true;
                              c.Favorites.erase(id);
                          });
                          if (!saved(hidden, res)) return;
                          ctx.games.erase(id);
                          ctx.requestLibrarySync();
                          Json body = Json::object();
                          body["name"] = game->Name;
                          body["ok"] = true;
                          writeJSON(res, 200, body);
                      }});

    routes.push_back({"/api/restore-removed", {"POST"}, TokenSource::Header,
                      [&ctx](const ApiRequest&, httplib::Response& res) {
                          if (!saved(ctx.settings.update([](UserConfig& c) { c.Hidden.clear(); }), res)) return;
                          writeJSON(res, 200, Json{{"ok", true}});
                      }});

    // Pictures are loaded by <img> elements, which cannot send headers: the
    // token travels in the query, and only paths stored in a visible entry
    // are ever served.
    routes.push_back({"/api/asset", {}, TokenSource::Query,
                      [&ctx](const ApiRequest& req, httplib::Response& res) {
                          const std::string token = req.http.get_param_value("token");
                          if (!tokenEquals(token, ctx.session.token)) return writePlainError(res, 403, "Forbidden");
                          auto game = ctx.games.find(req.http.get_param_value("id"));
                          std::string path;
                          if (game) path = req.http.get_param_value("kind") == "logo" ? game->LogoPath : game->BannerPath;
                          std::optional<std::string> content;
                          if (isWebImage(path)) {
                              // "width": the picture no wider than the page draws it.
                              if (const auto width = pictureWidthStep(req.http.get_param_value("width"))) {
                                  auto picture = artworkAtWidth(ctx.dataDir, path, *width);
                                  if (picture)
                                      return serveFileContent(req.http, res,
                                                              StaticFile{std::move(picture->Content), picture->ModTime},
                                                              contentTypeFor(picture->TypePath));
                              } else {
                                  content = platform::readFile(path);
                              }
                          }
                          if (!content) return writePlainError(res, 404, "404 page not found");
                          serveFileContent(req.http, res,
                                           StaticFile{std::move(*content), platform::fileModTime(path).value_or(0)},
                                           contentTypeFor(path));
                      }});
    return routes;
}

}  // namespace corvane::api
