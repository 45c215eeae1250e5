#include "api/api.h"
#include "cloud/account.h"
#include "cloud/registration.h"
#include "support/task_group.h"
#include "support/text.h"

namespace corvane::api {

Json accountViewJSON(const ApiContext& ctx) {
    // Without a cloud side the view still tells the page where the website is.
    if (!ctx.cloud) return toJson(AccountView{.WebsiteURL = ctx.session.app.WebsiteURL});
    return toJson(accountView(ctx.cloud->cloud.account, ctx.session.app.WebsiteURL));
}

namespace {

JsonReply errorReply(int status, std::string_view message) {
    return JsonReply{status, Json{{"error", std::string(message)}}};
}

Result<Reply> account(ApiContext& ctx, const ApiRequest& req) {
    if (req.http.method == "GET") return JsonReply{200, accountViewJSON(ctx)};
    std::string username, password;
    const JsonField fields[] = {{"username", &username}, {"password", &password}};
    if (auto decoded = decodeBody(req, fields); !decoded) return std::unexpected(decoded.error());
    const std::string trimmed(trimSpace(username));
    if (trimmed.size() < 3 || trimmed.size() > 32) return fail(ErrorKind::BadInput, "Username must be 3-32 characters.");
    if (!password.empty() && password.size() < 8)
        return fail(ErrorKind::BadInput, "Password must be at least 8 characters.");
    if (!ctx.cloud || !cloudSyncConfigured(ctx.cloud->cloud.settings))
        return fail(ErrorKind::Unavailable, "Corvane Library cloud sync is not configured.");
    // The cloud's answer is the reply, so the request waits for it; the work
    // itself is a task of the app, which the exit stops.
    CloudContext& cloud = ctx.cloud->cloud;
    const auto ran = runAndWait<ProfileOutcome>(
        ctx.tasks, [&cloud, &trimmed, &password](std::stop_token) { return updateCloudProfile(cloud, trimmed, password); });
    if (!ran) return fail(ErrorKind::Unavailable, "Corvane Library is closing.");
    const ProfileOutcome& outcome = *ran;
    switch (outcome.kind) {
        // The cloud's own failures keep the statuses the page has always
        // seen: a bad gateway, or the status the cloud refused with.
        case ProfileOutcome::Kind::TransportFailed:
            return errorReply(502, outcome.message);
        case ProfileOutcome::Kind::Refused:
            // Only statuses a reply may carry; anything else is the cloud's fault.
            return errorReply(outcome.status >= 400 && outcome.status <= 599 ? static_cast<int>(outcome.status) : 502,
                              "Unable to update Corvane Library account.");
        case ProfileOutcome::Kind::Saved:
            break;
    }
    return JsonReply{200, accountViewJSON(ctx)};
}

Result<Reply> syncNow(ApiContext& ctx, const ApiRequest&) {
    if (ctx.cloud) {
        LibrarySync& sync = *ctx.cloud;
        const auto ran = runAndWait<bool>(ctx.tasks, [&sync](std::stop_token) {
            syncAccountBootstrap(sync.cloud);
            syncLibraryWithCloud(sync);
            return true;
        });
        if (!ran) return fail(ErrorKind::Unavailable, "Corvane Library is closing.");
    }
    return JsonReply{200, accountViewJSON(ctx)};
}

Result<Reply> openWebsite(ApiContext& ctx, const ApiRequest&) {
    std::string_view site = ctx.session.app.WebsiteURL;
    while (site.ends_with('/')) site.remove_suffix(1);
    if (site.empty()) return fail(ErrorKind::Unavailable, "Account website is not configured.");
    if (auto opened = ctx.runtime.openExternal(std::string(site) + "/account"); !opened)
        return fail(ErrorKind::Failed, opened.error().message);
    return okReply();
}

constexpr Route kAccountRoutes[] = {
    {"/api/account", Get | Post, account},
    {"/api/account/sync", Post, syncNow},
    {"/api/account/open", Post, openWebsite},
};

}  // namespace

std::span<const Route> accountRoutes() { return kAccountRoutes; }

}  // namespace corvane::api
