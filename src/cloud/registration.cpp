/*
 * Registers the installation's account with the cloud service and changes its profile there.
 * syncAccountBootstrap makes one attempt and reports through the stored account, so
 * bootstrapAccountOnStartup reads Registered back to decide whether to try again.
 * updateCloudProfile runs the same attempt first, then sends the change as an authenticated
 * request and returns its outcome to the caller.
 */
#include "cloud/registration.h"

#include "support/clock.h"
#include "support/json_fields.h"
#include "support/text.h"

namespace corvane {
namespace {

constexpr std::uint64_t kProfileReplyBytes = 1u << 20;

bool isSuccess(long status) { return status >= 200 && status <= 299; }

struct ProfileReply {
    std::string AccountID;
    std::string Username;
    std::string AvatarURL;
};

// Nullopt when the body is not one JSON object; keys of another type read empty.
std::optional<ProfileReply> readProfileReply(std::string_view body) {
    auto value = parseJSONDocument(body);
    if (!value || !value->is_object()) return std::nullopt;
    ProfileReply r;
    const JsonField fields[] = {{"account_id", &r.AccountID}, {"username", &r.Username}, {"avatar_url", &r.AvatarURL}};
    decodeFields(*value, fields);
    return r;
}

}  // namespace

void syncAccountBootstrap(CloudContext& ctx) {
    if (!cloudSyncConfigured(ctx.settings)) return;
    const LocalAccount account = ensureLocalAccount(ctx.account);
    if (account.DeviceSecret.empty()) {
        updateLocalAccount(ctx.account, [](LocalAccount& a) { a.SyncError = "No device secret could be made."; });
        return;
    }
    Json body = Json::object();
    body["account_id"] = account.AccountID;
    body["app_version"] = ctx.settings.Version;
    body["device_secret"] = account.DeviceSecret;
    // Sent unauthenticated: the id and secret are in the body, so the credential headers are left
    // off.
    auto reply = cloudRequest(ctx, "POST", "/api/v1/accounts/bootstrap", body, false, kProfileReplyBytes);
    if (!reply) {
        updateLocalAccount(ctx.account, [&](LocalAccount& a) { a.SyncError = reply.error().message; });
        return;
    }
    if (!isSuccess(reply->status)) {
        const std::string text = "Cloud account registration returned " + statusLine(reply->status);
        updateLocalAccount(ctx.account, [&](LocalAccount& a) { a.SyncError = text; });
        return;
    }
    const auto profile = readProfileReply(reply->body);
    // A 2xx reply that is no JSON object changes nothing; if Registered was false it stays so, and
    // the start-up loop tries again.
    if (!profile) return;
    updateLocalAccount(ctx.account, [&](LocalAccount& a) {
        // The reply may bring a different account id, which replaces the stored one if it passes
        // isCorvaneAccountID. Empty reply fields leave the stored values alone.
        if (isCorvaneAccountID(profile->AccountID)) a.AccountID = profile->AccountID;
        if (!profile->Username.empty()) a.Username = profile->Username;
        if (!profile->AvatarURL.empty()) a.AvatarURL = profile->AvatarURL;
        a.Registered = true;
        a.LastSync = unixSecondsNow();
        a.SyncError.clear();
    });
}

void bootstrapAccountOnStartup(CloudContext& ctx, const WaitFor& wait) {
    if (!cloudSyncConfigured(ctx.settings)) return;
    constexpr int kAttempts = 4;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        syncAccountBootstrap(ctx);
        if (ensureLocalAccount(ctx.account).Registered) return;
        // Leaves before the wait, as no attempt would follow. The waits thus add up to 2000 + 4000
        // + 6000 = 12,000 ms at most, besides the requests' own time.
        if (attempt == kAttempts) return;
        if (!wait(std::chrono::milliseconds(2000 * attempt))) return;
    }
}

ProfileOutcome updateCloudProfile(CloudContext& ctx, const std::string& username, const std::string& password) {
    // Comes first so that an id adopted here is the one the PATCH carries in its header. Its
    // outcome is not tested; the PATCH's own reply decides the result.
    syncAccountBootstrap(ctx);
    Json body = Json::object();
    body["password"] = password;
    body["username"] = username;
    auto reply = cloudRequest(ctx, "PATCH", "/api/v1/accounts/profile", body, true, kProfileReplyBytes);
    if (!reply) return {ProfileOutcome::Kind::TransportFailed, reply.error().message, 0};
    if (!isSuccess(reply->status)) return {ProfileOutcome::Kind::Refused, "", reply->status};
    // An unreadable success body counts as an empty reply, so the change is still saved: the
    // username falls back to the one sent and the avatar stays.
    const ProfileReply profile = readProfileReply(reply->body).value_or(ProfileReply{});
    updateLocalAccount(ctx.account, [&](LocalAccount& a) {
        a.Username = profile.Username.empty() ? username : profile.Username;
        if (!profile.AvatarURL.empty()) a.AvatarURL = profile.AvatarURL;
        a.Registered = true;
        a.LastSync = unixSecondsNow();
        a.SyncError.clear();
    });
    return {};
}

}  // namespace corvane
