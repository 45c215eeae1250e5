/*
 * Handlers for the page's library actions: consent and scans, display settings, favourites,
 * removing and restoring entries, and the pictures. They keep no state of their own: the user's
 * choices go through ctx.settings, the entries through ctx.library, and a handler that changes
 * both does so one after the other. Where a step's error is returned, the steps after it do not
 * run, so their order decides what a failure leaves behind. A scan takes two calls, beginScan to
 * claim it and then startScan. The table at the end ties the handlers to their addresses, and
 * libraryRoutes() hands it out.
 */
#include "api/api.h"
#include "artwork/picture_scale.h"
#include "artwork/scaled_artwork.h"
#include "artwork/user_pictures.h"
#include "discovery/scan.h"
#include "host/static_files.h"
#include "library/user_config.h"
#include "library/views.h"
#include "platform/fs.h"

namespace corvane::api {
namespace {

constexpr std::string_view kNotFound = "Library entry not found.";

// Only records the answer; no scan starts here. scan() and scanForPictures() read the stored value
// each time they run.
Result<Reply> consent(ApiContext& ctx, const ApiRequest& req) {
    bool allow = false;
    const JsonField fields[] = {{"allow", &allow}};
    if (auto decoded = decodeBody(req, fields); !decoded) return std::unexpected(decoded.error());
    if (auto done = ctx.settings.update([&](UserConfig& c) { c.Consent = allow; }); !done)
        return std::unexpected(done.error());
    return okReply();
}

Result<Reply> scan(ApiContext& ctx, const ApiRequest&) {
    if (!ctx.settings.current().Consent) return fail(ErrorKind::Forbidden, "Drive scanning has not been approved yet.");
    const ScanState requested{true, 1, "Preparing scan", "Building a list of available drives\xE2\x80\xA6", "Starting", 0};
    // A false return means no new scan was claimed. That is answered as a normal 200 with started
    // false, and startScan is skipped; 202 tells the page that its own request began the scan.
    if (!beginScan(ctx.scan, ctx.library, requested)) return JsonReply{200, Json{{"started", false}}};
    ctx.startScan();
    return JsonReply{202, Json{{"started", true}}};
}

// After the marks of "nothing found" are forgotten, a scan asks the web
// for those titles again (or the next one does, when one runs already or
// scanning is not approved).
Result<Reply> scanForPictures(ApiContext& ctx) {
    // Stays false without consent or when beginScan declines. The reply is still ok, because by
    // then the callers have already cleared the marks.
    bool started = false;
    if (ctx.settings.current().Consent) {
        const ScanState requested{true, 1, "Preparing scan", "Finding pictures again\xE2\x80\xA6", "Starting", 0};
        started = beginScan(ctx.scan, ctx.library, requested);
        if (started) ctx.startScan();
    }
    Json body = Json::object();
    body["ok"] = true;
    body["started"] = started;
    return JsonReply{started ? 202 : 200, std::move(body)};
}

// Zero stands for "no mark", the same value findAllPictures tests for. Passed as the change
// function to both apply and applyAll.
void forgetArtworkNotFound(Game& g) { g.ArtworkNotFoundAt = 0; }

Result<Reply> findPictures(ApiContext& ctx, const ApiRequest& req) {
    auto game = requestedGame(ctx, req, kNotFound);
    if (!game) return std::unexpected(game.error());
    // The mark is cleared before the scan is requested; in the other order the scan could pass
    // this title while it is still marked.
    if (auto done = ctx.library.apply(game->CorvaneGameID, forgetArtworkNotFound); !done)
        return std::unexpected(done.error());
    return scanForPictures(ctx);
}

Result<Reply> findAllPictures(ApiContext& ctx, const ApiRequest&) {
    // The changes are collected first and handed over in one applyAll call. With no marked entry
    // the list is empty, and a scan is still requested.
    EntryChanges changes;
    for (const Game& g : ctx.library.entries())
        if (g.ArtworkNotFoundAt != 0) changes.emplace_back(g.CorvaneGameID, forgetArtworkNotFound);
    if (auto done = ctx.library.applyAll(changes); !done) return std::unexpected(done.error());
    return scanForPictures(ctx);
}

Result<Reply> settings(ApiContext& ctx, const ApiRequest& req) {
    // Reading returns here and changes nothing; any other method goes on to decode a body and
    // store both switches together.
    if (req.http.method == "GET") return JsonReply{200, settingsObject(ctx.settings.current())};
    bool showLaunchers = false, showApps = false;
    const JsonField fields[] = {{"show_launchers", &showLaunchers}, {"show_external_apps", &showApps}};
    if (auto decoded = decodeBody(req, fields); !decoded) return std::unexpected(decoded.error());
    const auto updated = ctx.settings.update([&](UserConfig& c) {
        c.ShowLaunchers = showLaunchers;
        c.ShowExternalApps = showApps;
    });
    if (!updated) return std::unexpected(updated.error());
    // The configuration as update returned it, so the views and the settings object in this reply
    // are built from the same values.
    const UserConfig& cfg = *updated;
    // The library is told before visible() is called below, so the list sent back is asked for
    // after the switches have changed.
    ctx.library.settingsChanged();
    Json games = gameViewsJSON(*ctx.library.visible(), cfg, launchStates(ctx.runtimeStates.snapshot()));
    Json body = Json::object();
    body["games"] = std::move(games);
    body["ok"] = true;
    body["rescan_recommended"] = false;
    body["settings"] = settingsObject(cfg);
    return JsonReply{200, std::move(body)};
}

Result<Reply> favorite(ApiContext& ctx, const ApiRequest& req) {
    std::string id;
    bool favorite = false;
    const JsonField fields[] = {{"id", &id}, {"favorite", &favorite}};
    if (auto decoded = decodeBody(req, fields); !decoded) return std::unexpected(decoded.error());
    // Looked up before the update, so an id that names no entry never becomes a key in Favorites.
    if (auto game = findGame(ctx, id, kNotFound); !game) return std::unexpected(game.error());
    // Taking a favourite away stores false under the id; the key itself is erased only when the
    // entry is removed.
    if (auto done = ctx.settings.update([&](UserConfig& c) { c.Favorites[id] = favorite; }); !done)
        return std::unexpected(done.error());
    ctx.requestLibrarySync();
    return okReply();
}

// A game the user added is gone for good: no scan would find it again, and
// restoring removed entries does not bring it back.
Result<Reply> removeAdded(ApiContext& ctx, const Game& game) {
    // The entry goes first: if erasing it fails, its favourite and its pictures are still in
    // place. Once it is gone, the outcome of the settings update no longer affects the reply.
    if (auto erased = ctx.library.erase(game.CorvaneGameID); !erased) return std::unexpected(erased.error());
    (void)ctx.settings.update([&](UserConfig& c) {
        c.Favorites.erase(game.ID);
        c.Hidden.erase(game.ID);
    });
    removeUserPicture(ctx.dataDir, game.BannerPath);
    removeUserPicture(ctx.dataDir, game.LogoPath);
    ctx.requestLibrarySync();
    Json body = Json::object();
    body["name"] = game.Name;
    body["ok"] = true;
    return JsonReply{200, std::move(body)};
}

Result<Reply> remove(ApiContext& ctx, const ApiRequest& req) {
    auto game = requestedGame(ctx, req, kNotFound);
    if (!game) return std::unexpected(game.error());
    // Entries the user added are erased outright. Others are only marked hidden by ID, a mark kept
    // in the settings and not in the entry, which restoreRemoved() can lift.
    if (game->Source == kAddedSource) return removeAdded(ctx, *game);
    const auto hidden = ctx.settings.update([&](UserConfig& c) {
        c.Hidden[game->ID] = true;
        c.Favorites.erase(game->ID);
    });
    if (!hidden) return std::unexpected(hidden.error());
    ctx.library.settingsChanged();
    ctx.requestLibrarySync();
    Json body = Json::object();
    body["name"] = game->Name;
    body["ok"] = true;
    return JsonReply{200, std::move(body)};
}

Result<Reply> restoreRemoved(ApiContext& ctx, const ApiRequest&) {
    // Lifts every hidden mark at once. Favourites that remove() erased are not put back.
    if (auto done = ctx.settings.update([](UserConfig& c) { c.Hidden.clear(); }); !done)
        return std::unexpected(done.error());
    return okReply();
}

// Only paths stored in a visible entry are ever served.
Result<Reply> asset(ApiContext& ctx, const ApiRequest& req) {
    auto game = ctx.library.findVisible(req.http.get_param_value("id"));
    std::string path;
    // Any kind other than "logo", a missing one included, selects the banner. Without a visible
    // game the path stays empty.
    if (game) path = req.http.get_param_value("kind") == "logo" ? game->LogoPath : game->BannerPath;
    std::optional<std::string> content;
    if (isWebImage(path)) {
        // "width": the picture no wider than the page draws it.
        if (const auto width = pictureWidthStep(req.http.get_param_value("width"))) {
            // When no scaled picture can be had, content stays unset and the request ends in the
            // 404 below; the full-size file is not sent instead. A scaled picture brings its own
            // modification time and type path, which need not be those of the original.
            if (auto picture = artworkAtWidth(ctx.dataDir, path, *width))
                return FileReply{StaticFile{std::move(picture->Content), picture->ModTime},
                                 contentTypeFor(picture->TypePath)};
        } else {
            // Without a usable width the stored file is sent unscaled.
            content = platform::readFile(path);
        }
    }
    if (!content) return fail(ErrorKind::NotFound, "404 page not found");
    // A file whose modification time cannot be read is still served, with 0 as its time.
    return FileReply{StaticFile{std::move(*content), platform::fileModTime(path).value_or(0)}, contentTypeFor(path)};
}

// Rows that stop after the handler take the Route defaults for token source and error form; only
// the picture route overrides them.
constexpr Route kLibraryRoutes[] = {
    {"/api/consent", Post, consent},
    {"/api/scan", Post, scan},
    {"/api/settings", Get | Post, settings},
    {"/api/favorite", Post, favorite},
    {"/api/remove", Post, remove},
    {"/api/restore-removed", Post, restoreRemoved},
    {"/api/find-pictures", Post, findPictures},
    {"/api/find-pictures-all", Post, findAllPictures},
    // Pictures are loaded by <img> elements, which cannot send headers: the
    // token travels in the query, and errors are plain text.
    {"/api/asset", AnyMethod, asset, TokenSource::Query, ErrorForm::Plain},
};

}  // namespace

// The span points into a constant array with static lifetime, so callers may keep it.
std::span<const Route> libraryRoutes() { return kLibraryRoutes; }

}  // namespace corvane::api
