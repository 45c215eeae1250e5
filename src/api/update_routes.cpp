#include "api/api.h"
#include "support/task_group.h"
#include "update/updates.h"

namespace corvane::api {
namespace {

// Long enough for the reply to reach the page before the launcher goes.
constexpr std::chrono::milliseconds kExitDelayAfterInstall{900};

}  // namespace

std::vector<Route> updateRoutes(ApiContext& ctx) {
    std::vector<Route> routes;
    if (!ctx.selfUpdate) return routes;
    UpdateContext& update = *ctx.selfUpdate;
    routes.push_back({"/api/update/check", {}, TokenSource::Header,
                      [&update](const ApiRequest&, httplib::Response& res) {
                          if (update.runInBackground)
                              update.runInBackground([&update](std::stop_token) { checkForUpdates(update); });
                          writeJSON(res, 202, Json{{"started", true}});
                      }});
    routes.push_back({"/api/update/install", {"POST"}, TokenSource::Header,
                      [&update](const ApiRequest&, httplib::Response& res) {
                          UpdateState copy;
                          if (!beginInstall(update.status, copy)) {
                              writeErr(res, 409, "No update is ready to install.");
                              return;
                          }
                          if (auto done = downloadAndApplyUpdate(copy, update.services); !done) {
                              failInstall(update.status, done.error().message);
                              writeErr(res, 500, done.error().message);
                              return;
                          }
                          writeJSON(res, 200, Json{{"restarting", true}});
                          update.runInBackground([&update](std::stop_token stop) {
                              if (sleepFor(stop, kExitDelayAfterInstall) && update.exitLauncher)
                                  update.exitLauncher(0);
                          });
                      }});
    return routes;
}

}  // namespace corvane::api
