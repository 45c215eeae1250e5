/*
 * Sends the library to the cloud service as one JSON body and stores the studio and publisher
 * names that come back for games lacking them. syncLibraryWithCloud leads: it makes sure the
 * account is registered, builds the body with buildSyncBody, posts it, parses the answer with
 * readSyncReply and applies fillMissingNames through the library model. The stable game id ties a
 * sent record to its reply entry, so ids must be set before the lacking games are listed.
 * SyncQueue decides when a sync runs and merges requests that arrive during one.
 */
#include "cloud/library_sync.h"

#include <algorithm>

#include "cloud/registration.h"
#include "library/views.h"
#include "rules/game_id.h"
#include "rules/identity.h"
#include "support/clock.h"
#include "support/json_text.h"
#include "support/record_schema.h"
#include "support/text.h"

namespace corvane {
namespace {

// 4 MiB, four times cloudRequestText's default, as the reply may name many games. A longer one is
// cut off, fails to parse and so fills nothing.
constexpr std::uint64_t kSyncReplyBytes = 4u << 20;

std::string studioFor(const CloudNaming& naming, std::string_view raw) {
    // A name that studioMissing rejects becomes empty, and fillMissingNames ignores empty names,
    // so it cannot be stored as if it were known.
    if (studioMissing(raw)) return "";
    return naming.canonicalStudio ? naming.canonicalStudio(raw) : std::string(trimSpace(raw));
}

std::string publisherFor(const CloudNaming& naming, std::string_view raw) {
    if (trimSpace(raw).empty()) return "";
    return naming.canonicalPublisher ? naming.canonicalPublisher(raw) : std::string(trimSpace(raw));
}

// Returns a pointer into the object, without a copy, valid while the object lives unchanged. A
// missing key and a value of another type both give null: "studio": 5 reads as absent.
const std::string* textMember(const Json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

// One game as the sync sends it.
struct SyncEntry {
    std::string ArtworkURL;
    bool Favorite = false;
    std::string GameID;
    bool Installed = false;
    std::int64_t LastPlayed = 0;
    std::string LocalID;
    std::string Name;
    bool Owned = false;
    std::string Publisher;
    std::string Source;
    std::string StoreAppID;
    std::string Studio;
};

// Keys in alphabetical order.
constexpr auto kSyncEntryFields = std::to_array<Field<SyncEntry>>({
    {"artwork_url", &SyncEntry::ArtworkURL, Presence::UnlessEmpty},
    {"favorite", &SyncEntry::Favorite},
    {"game_id", &SyncEntry::GameID},
    {"installed", &SyncEntry::Installed},
    {"last_played", &SyncEntry::LastPlayed},
    {"local_id", &SyncEntry::LocalID},
    {"name", &SyncEntry::Name},
    {"owned", &SyncEntry::Owned},
    {"publisher", &SyncEntry::Publisher},
    {"source", &SyncEntry::Source},
    {"store_app_id", &SyncEntry::StoreAppID, Presence::UnlessEmpty},
    {"studio", &SyncEntry::Studio},
});

}  // namespace

std::string buildSyncBody(std::vector<Game>& games, const UserConfig& settings, const std::string& version,
                          const CloudNaming& naming) {
    // Written as text record by record: a document tree of the whole
    // library would cost several times the body. One entry record is reused,
    // so its texts keep their buffers from game to game.
    std::string out = "{\"app_version\":";
    appendJSONString(out, version);
    out += ",\"games\":[";
    bool firstGame = true;
    SyncEntry entry;
    for (Game& g : games) {
        // Comes before the kind test, so entries left out of the body get their id too. The
        // caller's list is changed in place, and syncLibraryWithCloud takes the ids from it
        // afterwards.
        g.CorvaneGameID = ensureCorvaneGameID(g);
        if (g.Kind != GameKind::Game) continue;
        entry.LastPlayed = g.LastPlayed;
        // The later play time wins: 100 in the game and 250 in the settings send 250. Without a
        // settings entry the game's own value stands.
        if (auto it = settings.LastPlayed.find(g.ID); it != settings.LastPlayed.end())
            entry.LastPlayed = std::max(entry.LastPlayed, it->second);
        auto favorite = settings.Favorites.find(g.ID);
        entry.Favorite = favorite != settings.Favorites.end() && favorite->second;
        // As the record is reused, a field must be assigned even when its value is empty; one left
        // out would carry over from the previous game.
        entry.ArtworkURL = naming.artworkURL ? naming.artworkURL(g) : std::string();
        entry.GameID = g.CorvaneGameID;
        entry.Installed = g.Installed;
        entry.LocalID = g.ID;
        entry.Name = g.Name;
        entry.Owned = g.Owned;
        entry.Publisher = g.Publisher;
        entry.Source = g.Source;
        entry.StoreAppID = g.StoreAppID;
        entry.Studio = g.Developer;
        if (!firstGame) out += ',';
        firstGame = false;
        appendRecord(out, entry, kSyncEntryFields, -1);
    }
    out += "]}";
    return out;
}

std::optional<NameFills> readSyncReply(std::string_view text, const CloudNaming& naming) {
    auto value = parseJSONDocument(text);
    if (!value || !value->is_object()) return std::nullopt;
    NameFills fills;
    auto games = value->find("games");
    // An object without a "games" array is a readable reply with nothing to fill, so the sync
    // still completes; nullopt is kept for text that is no object at all.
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

bool fillMissingNames(Game& g, const KnownNames& names) {
    bool changed = false;
    // The two names are filled independently: a game with a known developer and a blank publisher
    // gets just the publisher. An empty cloud name changes nothing.
    if (!names.Developer.empty() && studioMissing(g.Developer)) {
        g.Developer = names.Developer;
        changed = true;
    }
    if (!names.Publisher.empty() && trimSpace(g.Publisher).empty()) {
        g.Publisher = names.Publisher;
        changed = true;
    }
    return changed;
}

void syncLibraryWithCloud(LibrarySync& sync) {
    CloudContext& ctx = sync.cloud;
    if (!cloudSyncConfigured(ctx.settings)) return;
    // Taken before the account is looked at, so a second caller waits and then sees a registration
    // made by the first.
    std::lock_guard one(sync.running);
    if (!ensureLocalAccount(ctx.account).Registered) {
        syncAccountBootstrap(ctx);
        // The account is read again because syncAccountBootstrap returns nothing and reports
        // through the store.
        if (!ensureLocalAccount(ctx.account).Registered) return;
    }
    // Only what the fills need is kept past the request; each change tests
    // the stored entry again when it lands.
    struct Lacking {
        std::string id;
        bool developer = false;
        bool publisher = false;
    };
    std::vector<Lacking> lacking;
    std::string body;
    {
        // The block ends the life of the whole game list before the request, which may take as
        // long as the time-out; the body holds its own copy of the texts.
        std::vector<Game> games = sync.library.entries();
        body = buildSyncBody(games, sync.settings.current(), ctx.settings.Version, sync.naming);
        // Has to follow buildSyncBody, which sets the ids that are moved out here.
        for (Game& g : games) {
            const bool developer = studioMissing(g.Developer), publisher = trimSpace(g.Publisher).empty();
            if (developer || publisher) lacking.push_back({std::move(g.CorvaneGameID), developer, publisher});
        }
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
    // A success status with an unreadable body leaves the account as it was, LastSync included.
    if (!fills) return;

    // One change per entry the reply names, through the library model by
    // stable game id: a scan that runs meanwhile takes the same changes into
    // its result, so neither undoes the other. Each change tests the
    // entry as it is then, so a name found since is never replaced.
    std::vector<std::pair<std::string, EntryChange>> changes;
    for (const Lacking& entry : lacking) {
        auto it = fills->find(entry.id);
        if (it == fills->end()) continue;
        const KnownNames& names = it->second;
        // Skips a game whose gap the reply cannot close: one that lacks a publisher gains nothing
        // from a reply that holds a studio alone.
        if (!(entry.developer && !names.Developer.empty()) && !(entry.publisher && !names.Publisher.empty())) continue;
        // The change owns its names, since the erase below destroys the map's entry. The move
        // empties what the names reference refers to, so it must come after the test above.
        changes.emplace_back(entry.id, [names = std::move(it->second)](Game& g) { fillMissingNames(g, names); });
        fills->erase(it);
    }
    if (!changes.empty()) (void)sync.library.applyAll(changes);

    // Also reached when no name had to be filled: LastSync marks a completed exchange, not a
    // changed library.
    updateLocalAccount(ctx.account, [](LocalAccount& a) {
        a.LastSync = unixSecondsNow();
        a.SyncError.clear();
    });
}

SyncQueue::SyncQueue(std::function<void()> sync, Start start) : sync_(std::move(sync)), start_(std::move(start)) {}

void SyncQueue::request() {
    {
        std::lock_guard lock(lock_);
        // Testing and setting running_ under one lock keeps two threads from both starting a task.
        // Three requests during a run set the same flag and lead to one further run.
        if (running_) {
            waiting_ = true;
            return;
        }
        running_ = true;
    }
    // Called with the lock released, because run takes it too. If the start is refused, both flags
    // are cleared so that waitIdle does not block and a later request can try again.
    if (!start_([this](std::stop_token stop) { run(stop); })) {
        std::lock_guard lock(lock_);
        running_ = false;
        waiting_ = false;
        changed_.notify_all();
    }
}

void SyncQueue::waitIdle() {
    std::unique_lock lock(lock_);
    changed_.wait(lock, [this] { return !waiting_ && !running_; });
}

void SyncQueue::run(std::stop_token stop) {
    for (;;) {
        // Runs unlocked, so request can return at once meanwhile. The test of waiting_ and the
        // clearing of running_ then share one lock: a request lands either before them and is
        // seen, or after them and starts a new task.
        sync_();
        std::lock_guard lock(lock_);
        // A requested stop ends the loop after the current sync and drops a waiting request.
        if (!waiting_ || stop.stop_requested()) {
            running_ = false;
            waiting_ = false;
            changed_.notify_all();
            return;
        }
        waiting_ = false;
    }
}

}  // namespace corvane
