/*
 * Fetches the update manifest, compares its version with the running one and publishes the outcome
 * in the shared status. When the settings allow it, a background task then waits, claims the
 * installation through beginInstall and downloads and applies the update. The status's Installing
 * flag is that claim: it must be won before the work starts, and failInstall gives it up on an
 * error.
 */
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/fs.h"
#include "platform/native_path.h"
#include "support/json_fields.h"
#include "support/task_group.h"
#include "support/text.h"
#include "update/updates.h"
#include "update/version.h"

namespace corvane {
namespace {

constexpr std::uint64_t kMaxManifestBytes = 1 << 20;

// The task holds ctx by reference, so ctx must outlive it, while the found state is moved in.
void startAutomaticInstall(UpdateContext& ctx, UpdateState found) {
    if (!ctx.runInBackground) return;
    ctx.runInBackground([&ctx, found = std::move(found)](std::stop_token stop) mutable {
        if (!sleepFor(stop, ctx.autoInstallDelay)) return;
        // On success this overwrites found with the status's current state, so a newer manifest
        // that arrived during the delay is the one installed.
        if (!beginInstall(ctx.status, found)) return;  // another installation runs
        if (auto done = downloadAndApplyUpdate(found, ctx.services, stop); !done) {
            failInstall(ctx.status, done.error().message);
            return;
        }
        if (sleepFor(stop, ctx.exitDelayAfterAutoInstall) && ctx.exitLauncher) ctx.exitLauncher(0);
    });
}

}  // namespace

std::optional<UpdateState> decodeManifest(std::string_view text, std::string_view runningVersion) {
    auto doc = parseJSONDocument(text);
    if (!doc || !doc->is_object()) return std::nullopt;
    std::string version, url, sha, notes;
    const JsonField fields[] = {
        {"version", &version}, {"url", &url}, {"sha256", &sha}, {"notes", &notes}};
    decodeFields(*doc, fields);
    if (version.empty()) return std::nullopt;
    UpdateState s;
    // Must come before the moves below, which empty version and url. Without a URL the version is
    // still reported, but not as available.
    s.Available = !url.empty() && versionGreater(version, runningVersion);
    s.Version = std::move(version);
    s.URL = std::move(url);
    s.SHA256 = toLowerASCII(trimSpace(sha));
    s.Notes = std::move(notes);
    return s;
}

void checkForUpdates(UpdateContext& ctx, std::stop_token stop) {
    if (ctx.settings.ManifestURL.empty()) return;
    http::Request req;
    req.url = ctx.settings.ManifestURL;
    req.userAgent = "CorvaneLibrary/" + ctx.settings.Version;
    req.timeout = ctx.services.manifestTimeout;
    req.maxBytes = kMaxManifestBytes;
    req.httpsOnly = true;
    req.stop = stop;
    auto res = ctx.services.fetch ? ctx.services.fetch(req) : std::unexpected(Error{"No HTTP client.", ErrorKind::Unavailable});
    if (!res) {
        ctx.status.change([&](UpdateState& s) { s.Error = res.error().message; });
        return;
    }
    // Another status code or an unreadable manifest leaves the status untouched; a failed fetch,
    // by contrast, records its error.
    if (res->status != 200) return;
    auto found = decodeManifest(res->body, ctx.settings.Version);
    if (!found) return;
    found->PackageManaged = ctx.settings.PackageManaged;
    ctx.status.change([&](UpdateState& s) {
        // The flag is what keeps a second installation from starting while one
        // runs, so a check that lands meanwhile leaves it set.
        found->Installing = s.Installing;
        s = *found;
    });
    if (found->Available && !found->PackageManaged && ctx.settings.AutoDownload && ctx.settings.AutoInstall) {
        // The copy may carry the flag of a running installation; whether one may start is decided
        // by beginInstall from the status itself.
        found->Installing = false;
        startAutomaticInstall(ctx, std::move(*found));
    }
}

bool isPackageManaged(const std::string& launcherDir) {
    return !launcherDir.empty() && platform::isFile(platform::joinNative(launcherDir, kPackageManagedMarker));
}

bool beginInstall(UpdateStatus& status, UpdateState& copy) {
    // Test and claim share one change call; in two calls, another caller could claim in between.
    // copy is written only when the claim succeeds.
    return status.change([&](UpdateState& s) {
        if (!s.Available || s.Installing || s.PackageManaged) return false;
        s.Installing = true;
        copy = s;
        return true;
    });
}

// Available is left as it was, so the installation can be tried again.
void failInstall(UpdateStatus& status, const std::string& message) {
    status.change([&](UpdateState& s) {
        s.Installing = false;
        s.Error = message;
    });
}

}  // namespace corvane
