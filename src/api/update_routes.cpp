#include "api/api.h"
#include "support/task_group.h"
#include "update/updates.h"

namespace corvane::api {
namespace {

// Long enough for the reply to reach the page before the launcher goes.
constexpr std::chrono::milliseconds kExitDelayAfterInstall{900};

// These routes are attached only with an update context; this guards a table
// walked without one.
Result<UpdateContext*> selfUpdateOf(const ApiContext& ctx) {
    if (!ctx.selfUpdate) return fail(ErrorKind::Unavailable, "Updates are not available.");
    return ctx.selfUpdate;
}

Result<Reply> check(ApiContext& ctx, const ApiRequest&) {
    auto update = selfUpdateOf(ctx);
    if (!update) return std::unexpected(update.error());
    UpdateContext& context = **update;
    if (context.runInBackground)
        context.runInBackground([&context](std::stop_token stop) { checkForUpdates(context, stop); });
    return JsonReply{202, Json{{"started", true}}};
}

Result<Reply> install(ApiContext& ctx, const ApiRequest&) {
    auto update = selfUpdateOf(ctx);
    if (!update) return std::unexpected(update.error());
    UpdateContext& context = **update;
    // The package manager owns the installed files; replacing them here would
    // leave its records wrong.
    if (context.settings.PackageManaged) return fail(ErrorKind::Conflict, kPackageManagerInstallsUpdates);
    UpdateState copy;
    if (!beginInstall(context.status, copy)) return fail(ErrorKind::Conflict, "No update is ready to install.");
    // The page waits for the outcome; the download is a task of the app, which
    // the exit stops (and then no updater starts).
    auto ran = runAndWait<Result<>>(ctx.tasks, [&copy, &context](std::stop_token stop) {
        return downloadAndApplyUpdate(copy, context.services, stop);
    });
    if (!ran) ran = fail(ErrorKind::Unavailable, "Corvane Library is closing.");
    if (auto& done = *ran; !done) {
        failInstall(context.status, done.error().message);
        return fail(ErrorKind::Failed, done.error().message);
    }
    context.runInBackground([&context](std::stop_token stop) {
        if (sleepFor(stop, kExitDelayAfterInstall) && context.exitLauncher) context.exitLauncher(0);
    });
    return JsonReply{200, Json{{"restarting", true}}};
}

constexpr Route kUpdateRoutes[] = {
    {"/api/update/check", AnyMethod, check},
    {"/api/update/install", Post, install},
};

}  // namespace

std::span<const Route> updateRoutes() { return kUpdateRoutes; }

}  // namespace corvane::api
