// The user's own entries: games added by hand, and the corrections the user
// makes to any entry (name, pictures, how it starts), with the folder browser
// and the picture upload the page's dialog uses.
#include <array>
#include <mutex>

#include "api/api.h"
#include "artwork/artwork_store.h"
#include "artwork/user_pictures.h"
#include "library/user_config.h"
#include "platform/browse.h"
#include "platform/crypto.h"
#include "platform/file_dialog.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "platform/version_info.h"
#include "rules/game_id.h"
#include "rules/user_choices.h"
#include "runtime/runtime.h"
#include "support/path_text.h"
#include "support/text.h"

namespace corvane::api {
namespace {

constexpr std::string_view kNotFound = "Library entry not found.";
// A folder of more entries than this is shown cut short.
constexpr std::size_t kBrowseLimit = 5000;
constexpr std::size_t kMaxNameLength = 200;
// The limit of downloaded pictures and one byte more, so that a longer
// upload is told from one that fits.
constexpr std::size_t kPictureBodyLimit = kPictureLimit + 1;

Json browseEntryJSON(const platform::BrowseEntry& e) {
    return Json{{"name", e.Name}, {"path", e.Path}, {"folder", e.IsFolder}};
}

Result<Reply> browse(ApiContext&, const ApiRequest& req) {
    const std::string path = req.http.get_param_value("path");
    Json roots = Json::array();
    for (const auto& r : platform::browseRoots()) roots.push_back(browseEntryJSON(r));
    Json body = Json::object();
    body["roots"] = roots;
    if (path.empty()) {
        body["path"] = "";
        body["parent"] = "";
        body["entries"] = std::move(roots);
        body["truncated"] = false;
        return JsonReply{200, std::move(body)};
    }
    auto listing = platform::browseFolder(path, kBrowseLimit);
    if (!listing) return std::unexpected(listing.error());
    Json entries = Json::array();
    for (const auto& e : listing->Entries) entries.push_back(browseEntryJSON(e));
    body["path"] = listing->Path;
    body["parent"] = listing->Parent;
    body["entries"] = std::move(entries);
    body["truncated"] = listing->Truncated;
    return JsonReply{200, std::move(body)};
}

// The desktop's file dialog, one at a time: it waits for the user on a
// request worker, and two dialogs over each other would only confuse.
std::mutex dialogOpen;

Result<Reply> fileDialog(ApiContext&, const ApiRequest& req) {
    if (req.http.method == "GET") return JsonReply{200, Json{{"available", platform::systemFileDialogAvailable()}}};
    std::string start;
    const JsonField fields[] = {{"start", &start}};
    if (!req.body.empty())
        if (auto decoded = decodeBody(req, fields); !decoded) return std::unexpected(decoded.error());
    std::unique_lock one(dialogOpen, std::try_to_lock);
    if (!one.owns_lock()) return fail(ErrorKind::Conflict, "A file dialog is open already.");
    auto chosen = platform::chooseProgramWithSystemDialog(start);
    if (!chosen) return std::unexpected(chosen.error());
    return JsonReply{200, Json{{"path", chosen->value_or("")}, {"cancelled", !chosen->has_value()}}};
}

Result<Reply> uploadPicture(ApiContext& ctx, const ApiRequest& req) {
    auto name = storeUpload(ctx.dataDir, req.body);
    if (!name) return std::unexpected(name.error());
    return JsonReply{200, Json{{"ok", true}, {"picture", *name}}};
}

// What the dialog sends for an entry; empty pictures leave them as they are.
struct EntryForm {
    std::string id, name, program, arguments, startIn, banner, logo;
};

Result<EntryForm> decodeForm(const ApiRequest& req) {
    EntryForm f;
    const JsonField fields[] = {{"id", &f.id},          {"name", &f.name},     {"program", &f.program},
                                {"arguments", &f.arguments}, {"start_in", &f.startIn}, {"banner", &f.banner},
                                {"logo", &f.logo}};
    if (auto decoded = decodeBody(req, fields); !decoded) return std::unexpected(decoded.error());
    f.name = std::string(trimSpace(f.name));
    f.program = std::string(trimSpace(f.program));
    f.arguments = std::string(trimSpace(f.arguments));
    f.startIn = std::string(trimSpace(f.startIn));
    if (f.name.size() > kMaxNameLength) return fail(ErrorKind::BadInput, "The name is too long.");
    return f;
}

// An empty folder to start in means the program's own.
Result<> checkStartIn(const std::string& startIn) {
    if (!startIn.empty() && (!platform::fsPath(startIn).is_absolute() || !platform::isDir(startIn)))
        return fail(ErrorKind::BadInput, "The folder to start in does not exist: " + startIn);
    return {};
}

// The program and the folder to start in, as the runtime will start them.
Result<> checkProgram(const EntryForm& f) {
    if (f.program.empty()) return fail(ErrorKind::BadInput, "Choose the program that starts the game.");
    if (!platform::fsPath(f.program).is_absolute() || !platform::isRunnableProgram(f.program))
        return fail(ErrorKind::BadInput, "This program does not exist or cannot be run: " + f.program);
    return checkStartIn(f.startIn);
}

// The program's own name for itself, else its file name without the extension.
std::string nameOfProgram(const std::string& program) {
    std::string product(trimSpace(platform::versionStrings(program).ProductName));
    if (!product.empty()) return product;
    std::string file = baseName(program, platform::kNativePathStyle);
    if (const std::size_t dot = file.rfind('.'); dot != std::string::npos && dot > 0) file.resize(dot);
    return file;
}

Result<std::string> newEntryID() {
    std::array<std::uint8_t, 8> random{};
    if (auto made = platform::secureRandomBytes(random); !made) return std::unexpected(made.error());
    return "user:" + hexLower(random);
}

Result<Reply> addGame(ApiContext& ctx, const ApiRequest& req) {
    auto form = decodeForm(req);
    if (!form) return std::unexpected(form.error());
    if (auto ok = checkProgram(*form); !ok) return std::unexpected(ok.error());
    auto id = newEntryID();
    if (!id) return std::unexpected(id.error());

    Game g;
    g.ID = *id;
    g.CorvaneGameID = corvaneGameIDOf(g.ID);
    g.Source = std::string(kAddedSource);
    g.Name = form->name.empty() ? nameOfProgram(form->program) : form->name;
    g.Publisher = std::string(trimSpace(platform::versionStrings(form->program).CompanyName));
    g.InstallLocation = form->startIn.empty() ? dirName(form->program, platform::kNativePathStyle) : form->startIn;
    g.Executable = g.LaunchTarget = form->program;
    g.LaunchArgs = form->arguments;
    g.WorkDir = form->startIn;
    g.Owned = g.Installed = true;
    g.UserSet = UserName | UserProgram | UserArgs | UserStartIn;
    if (!form->banner.empty()) {
        auto banner = claimUpload(ctx.dataDir, form->banner);
        if (!banner) return std::unexpected(banner.error());
        setUserChoice(g, UserBanner, *banner);
    }
    if (auto added = ctx.library.add(g); !added) {
        removeUserPicture(ctx.dataDir, g.BannerPath);
        return std::unexpected(added.error());
    }
    ctx.enrichEntry(g.CorvaneGameID);
    ctx.requestLibrarySync();
    return JsonReply{200, Json{{"ok", true}, {"id", g.ID}, {"name", g.Name}}};
}

// What the dialog shows of an entry: the program as the runtime starts it
// when it is a program, else the one the entry knows of.
std::string shownProgram(const Game& g) { return launchesByAddress(g) ? g.Executable : g.LaunchTarget; }

Result<Reply> entryForm(ApiContext& ctx, const ApiRequest& req) {
    auto game = findGame(ctx, req.http.get_param_value("id"), kNotFound);
    if (!game) return std::unexpected(game.error());
    const bool added = game->Source == kAddedSource;
    Json body = Json::object();
    body["id"] = game->ID;
    body["name"] = game->Name;
    body["program"] = shownProgram(*game);
    body["arguments"] = game->LaunchArgs;
    body["start_in"] = game->WorkDir;
    body["added"] = added;
    // Whether "Reset to what the scan found" has anything to bring back.
    body["can_reset"] = !added && game->UserSet != 0;
    return JsonReply{200, std::move(body)};
}

Result<Reply> saveGame(ApiContext& ctx, const ApiRequest& req) {
    auto form = decodeForm(req);
    if (!form) return std::unexpected(form.error());
    auto game = findGame(ctx, form->id, kNotFound);
    if (!game) return std::unexpected(game.error());
    if (form->name.empty()) return fail(ErrorKind::BadInput, "Give the game a name.");
    // Only what the user changes is checked: an entry started through an
    // address has no program of its own to check.
    if (form->program != shownProgram(*game)) {
        if (auto ok = checkProgram(*form); !ok) return std::unexpected(ok.error());
    } else if (form->startIn != game->WorkDir) {
        if (auto ok = checkStartIn(form->startIn); !ok) return std::unexpected(ok.error());
    }
    std::string banner, logo;
    for (auto [upload, into] : {std::pair{&form->banner, &banner}, std::pair{&form->logo, &logo}}) {
        if (upload->empty()) continue;
        auto claimed = claimUpload(ctx.dataDir, *upload);
        if (!claimed) {
            removeUserPicture(ctx.dataDir, banner);
            return std::unexpected(claimed.error());
        }
        *into = *claimed;
    }

    const bool renamed = form->name != game->Name;
    std::string replacedBanner, replacedLogo;
    auto change = [&](Game& g) {
        if (form->name != g.Name) setUserChoice(g, UserName, form->name);
        if (form->program != shownProgram(g)) {
            setUserChoice(g, UserProgram, form->program);
            // The runtime starts a program the user chose in its own folder
            // unless told another.
            if (g.Source == kAddedSource) g.InstallLocation = dirName(form->program, platform::kNativePathStyle);
        }
        if (form->arguments != g.LaunchArgs) setUserChoice(g, UserArgs, form->arguments);
        if (form->startIn != g.WorkDir) setUserChoice(g, UserStartIn, form->startIn);
        if (!banner.empty()) {
            if (userChose(g, UserBanner)) replacedBanner = g.BannerPath;
            setUserChoice(g, UserBanner, banner);
        }
        if (!logo.empty()) {
            if (userChose(g, UserLogo)) replacedLogo = g.LogoPath;
            setUserChoice(g, UserLogo, logo);
        }
        // A new name is a new title to look for on the web.
        if (renamed) g.ArtworkNotFoundAt = 0;
    };
    if (auto done = ctx.library.apply(game->CorvaneGameID, change); !done) {
        removeUserPicture(ctx.dataDir, banner);
        removeUserPicture(ctx.dataDir, logo);
        return std::unexpected(done.error());
    }
    removeUserPicture(ctx.dataDir, replacedBanner);
    removeUserPicture(ctx.dataDir, replacedLogo);
    if (renamed) ctx.enrichEntry(game->CorvaneGameID);
    ctx.requestLibrarySync();
    return okReply();
}

Result<Reply> editGame(ApiContext& ctx, const ApiRequest& req) {
    return req.http.method == "GET" ? entryForm(ctx, req) : saveGame(ctx, req);
}

Result<Reply> resetGame(ApiContext& ctx, const ApiRequest& req) {
    auto game = requestedGame(ctx, req, kNotFound);
    if (!game) return std::unexpected(game.error());
    if (game->Source == kAddedSource)
        return fail(ErrorKind::Conflict, "You added this game yourself: no scan found anything to go back to.");
    const Game before = *game;
    if (auto done = ctx.library.apply(game->CorvaneGameID, resetUserChoices); !done)
        return std::unexpected(done.error());
    if (userChose(before, UserBanner)) removeUserPicture(ctx.dataDir, before.BannerPath);
    if (userChose(before, UserLogo)) removeUserPicture(ctx.dataDir, before.LogoPath);
    ctx.enrichEntry(before.CorvaneGameID);
    ctx.requestLibrarySync();
    return okReply();
}

constexpr Route kEntryRoutes[] = {
    {"/api/browse", Get, browse},
    {"/api/file-dialog", Get | Post, fileDialog},
    // The picture's bytes as the body.
    {"/api/pictures", Post, uploadPicture, TokenSource::Header, ErrorForm::Json, kPictureBodyLimit},
    {"/api/games/add", Post, addGame},
    {"/api/games/edit", Get | Post, editGame},
    {"/api/games/reset", Post, resetGame},
};

}  // namespace

std::span<const Route> entryRoutes() { return kEntryRoutes; }

}  // namespace corvane::api
