#include "api/api.h"
#include "cloud/account.h"
#include "cloud/registration.h"
#include "support/text.h"

namespace corvane::api {

Json accountViewJSON(const ApiContext& ctx) {
    // Without a cloud side the view still tells the page where the website is.
    if (!ctx.cloud) return toJson(AccountView{.WebsiteURL = ctx.session.app.WebsiteURL});
    return toJson(accountView(ctx.cloud->cloud.account, ctx.session.app.WebsiteURL));
}

std::vector<Route> accountRoutes(ApiContext& ctx) {
    std::vector<Route> routes;

    routes.push_back({"/api/account", {"GET", "POST"}, TokenSource::Header,
                      [&ctx](const ApiRequest& req, httplib::Response& res) {
                          if (req.http.method == "GET") return writeJSON(res, 200, accountViewJSON(ctx));
                          std::string username, password;
                          const JsonField fields[] = {{"username", &username}, {"password", &password}};
                          if (!decodeJSON(req, fields)) return writeErr(res, 400, "Invalid request.");
                          const std::string trimmed(trimSpace(username));
                          if (trimmed.size() < 3 || trimmed.size() > 32)
                              return writeErr(res, 400, "Username must be 3-32 characters.");
                          if (!password.empty() && password.size() < 8)
                              return writeErr(res, 400, "Password must be at least 8 characters.");
                          if (!ctx.cloud || !cloudSyncConfigured(ctx.cloud->cloud.settings))
                              return writeErr(res, 503, "Corvane Library cloud sync is not configured.");
                          const ProfileOutcome outcome = updateCloudProfile(ctx.cloud->cloud, trimmed, password);
                          switch (outcome.kind) {
                              case ProfileOutcome::Kind::TransportFailed:
                                  return writeErr(res, 502, outcome.message);
                              case ProfileOutcome::Kind::Refused:
                                  // Only statuses a reply may carry; anything else is the cloud's fault.
                                  return writeErr(res, outcome.status >= 400 && outcome.status <= 599
                                                           ? static_cast<int>(outcome.status)
                                                           : 502,
                                                  "Unable to update Corvane Library account.");
                              case ProfileOutcome::Kind::Saved:
                                  break;
                          }
                          writeJSON(res, 200, accountViewJSON(ctx));
                      }});

    routes.push_back({"/api/account/sync", {"POST"}, TokenSource::Header,
                      [&ctx](const ApiRequest&, httplib::Response& res) {
                          if (ctx.cloud) {
                              syncAccountBootstrap(ctx.cloud->cloud);
                              syncLibraryWithCloud(*ctx.cloud);
                          }
                          writeJSON(res, 200, accountViewJSON(ctx));
                      }});

    routes.push_back({"/api/account/open", {"POST"}, TokenSource::Header,
                      [&ctx](const ApiRequest&, httplib::Response& res) {
                          std::string_view site = ctx.session.app.WebsiteURL;
                          while (site.ends_with('/')) site.remove_suffix(1);
                          if (site.empty()) return writeErr(res, 503, "Account website is not configured.");
                          auto opened = ctx.runtime.openExternal(std::string(site) + "/account");
                          if (!opened) return writeErr(res, 500, opened.error().message);
                          writeJSON(res, 200, Json{{"ok", true}});
                      }});
    return routes;
}

}  // namespace corvane::api
