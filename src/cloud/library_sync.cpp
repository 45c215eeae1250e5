#include "cloud/library_sync.h"

#include <algorithm>
#include <shared_mutex>

#include "cloud/registration.h"
#include "discovery/identity.h"
#include "library/library_store.h"
#include "library/views.h"
#include "support/text.h"

namespace corvane {
namespace {

constexpr std::uint64_t kSyncReplyBytes = 4u << 20;

std::int64_t nowUnixSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string studioFor(const CloudNaming& naming, std::string_view raw) {
    if (studioMissing(raw)) return "";
    return naming.canonicalStudio ? naming.canonicalStudio(raw) : std::string(trimSpace(raw));
}

std::string publisherFor(const CloudNaming& naming, std::string_view raw) {
    if (trimSpace(raw).empty()) return "";
    return naming.canonicalPublisher ? naming.canonicalPublisher(raw) : std::string(trimSpace(raw));
}

const std::string* textMember(const Json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

bool scanRunning(SharedState& state) {
    std::shared_lock lock(state.lock);
    return state.scan.Scanning;
}

}  // namespace

std::string buildSyncBody(std::vector<Game>& games, const UserConfig& settings, const std::string& version,
                          const CloudNaming& naming) {
    Json list = Json::array();
    for (Game& g : games) {
        g.CorvaneGameID = ensureCorvaneGameID(g);
        if (!g.Kind.empty() && g.Kind != "game") continue;
        std::int64_t lastPlayed = g.LastPlayed;
        if (auto it = settings.LastPlayed.find(g.ID); it != settings.LastPlayed.end())
            lastPlayed = std::max(lastPlayed, it->second);
        auto favorite = settings.Favorites.find(g.ID);
        const std::string artwork = naming.artworkURL ? naming.artworkURL(g) : std::string();
        Json r = Json::object();
        if (!artwork.empty()) r["artwork_url"] = artwork;
        r["favorite"] = favorite != settings.Favorites.end() && favorite->second;
        r["game_id"] = g.CorvaneGameID;
        r["installed"] = g.Installed;
        r["last_played"] = lastPlayed;
        r["local_id"] = g.ID;
        r["name"] = g.Name;
        r["owned"] = g.Owned;
        r["publisher"] = g.Publisher;
        r["source"] = g.Source;
        if (!g.StoreAppID.empty()) r["store_app_id"] = g.StoreAppID;
        r["studio"] = g.Developer;
        list.push_back(std::move(r));
    }
    Json body = Json::object();
    body["app_version"] = version;
    body["games"] = std::move(list);
    return compactJSON(body);
}

std::optional<NameFills> readSyncReply(std::string_view text, const CloudNaming& naming) {
    auto value = parseJSONDocument(text);
    if (!value || !value->is_object()) return std::nullopt;
    NameFills fills;
    auto games = value->find("games");
    if (games == value->end() || !games->is_array()) return fills;
    for (const Json& entry : *games) {
        if (!entry.is_object()) continue;
        const std::string* id = textMember(entry, "game_id");
        if (!id || id->empty()) continue;
        const std::string* studio = textMember(entry, "studio");
        const std::string* publisher = textMember(entry, "publisher");
        // A later entry of the same id replaces the earlier one whole.
        fills[*id] = KnownNames{studio ? studioFor(naming, *studio) : "",
                                publisher ? publisherFor(naming, *publisher) : ""};
    }
    return fills;
}

void syncLibraryWithCloud(LibrarySync& sync) {
    CloudContext& ctx = sync.cloud;
    if (!cloudSyncConfigured(ctx.app)) return;
    std::lock_guard one(sync.running);
    if (!ensureLocalAccount(ctx.account).Registered) {
        syncAccountBootstrap(ctx);
        if (!ensureLocalAccount(ctx.account).Registered) return;
    }
    std::string body;
    {
        const UserConfig settings = loadUserConfig();
        std::vector<Game> games = loadGameCacheRaw();
        body = buildSyncBody(games, settings, ctx.app.Version, sync.naming);
    }
    auto reply = cloudRequestText(ctx, "POST", "/api/v1/library/sync", std::move(body), true, kSyncReplyBytes);
    if (!reply) {
        updateLocalAccount(ctx.account, [&](LocalAccount& a) { a.SyncError = reply.error().message; });
        return;
    }
    if (reply->status < 200 || reply->status > 299) {
        const std::string text = "Library sync returned " + statusLine(reply->status);
        updateLocalAccount(ctx.account, [&](LocalAccount& a) { a.SyncError = text; });
        return;
    }
    std::optional<NameFills> fills = readSyncReply(reply->body, sync.naming);
    reply->body = std::string();
    if (!fills) return;

    // A running scan saves its own copy of the library and would undo the
    // fills; the sync that follows its end fills them then.
    std::optional<std::vector<Game>> stored;
    if (!scanRunning(sync.state)) stored = fillMissingNamesInLibrary(*fills);

    updateLocalAccount(ctx.account, [](LocalAccount& a) {
        a.LastSync = nowUnixSeconds();
        a.SyncError.clear();
    });

    if (!stored) return;
    // The settings as they are now: a removal made while the sync ran stays
    // removed.
    std::vector<Game> visible = visibleGames(std::move(*stored), loadUserConfig());
    std::unique_lock lock(sync.state.lock);
    if (!sync.state.scan.Scanning) sync.state.games = std::move(visible);
}

SyncQueue::SyncQueue(std::function<void()> sync)
    : sync_(std::move(sync)), worker_([this](std::stop_token stop) { run(stop); }) {}

SyncQueue::~SyncQueue() {
    worker_.request_stop();
    changed_.notify_all();
}

void SyncQueue::request() {
    {
        std::lock_guard lock(lock_);
        waiting_ = true;
    }
    changed_.notify_all();
}

void SyncQueue::waitIdle() {
    std::unique_lock lock(lock_);
    changed_.wait(lock, [this] { return !waiting_ && !running_; });
}

void SyncQueue::run(std::stop_token stop) {
    std::unique_lock lock(lock_);
    for (;;) {
        if (!changed_.wait(lock, stop, [this] { return waiting_; })) return;
        waiting_ = false;
        running_ = true;
        lock.unlock();
        sync_();
        lock.lock();
        running_ = false;
        changed_.notify_all();
    }
}

}  // namespace corvane
