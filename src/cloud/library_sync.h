#pragma once
// The library sync: the whole library goes to the cloud service, and the
// developer and publisher names it knows come back for entries that lack them.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cloud/cloud_request.h"
#include "library/library_model.h"
#include "library/settings_store.h"
#include "library/user_config.h"
#include "rules/game.h"

namespace corvane {

// What the sync asks of the artwork side, handed in by the app. Unset
// members fall back to no picture address and the trimmed name.
struct CloudNaming {
    std::function<std::string(const Game&)> artworkURL;
    std::function<std::string(std::string_view)> canonicalStudio;
    std::function<std::string(std::string_view)> canonicalPublisher;
};

// The request body: {"app_version", "games"} with every entry of kind "game"
// (or none) in library order, each record's keys in alphabetical order.
// Entries without a stable game id get theirs.
std::string buildSyncBody(std::vector<Game>& games, const UserConfig& settings, const std::string& version,
                          const CloudNaming& naming);

// Developer and publisher names the cloud knows, ready to store (canonical
// form; a missing name is empty), by stable game id.
struct KnownNames {
    std::string Developer;
    std::string Publisher;
};
using NameFills = std::unordered_map<std::string, KnownNames>;

// The reply's names by game id, the later of two entries winning. Nullopt
// when the text is not a JSON object; entries whose "game_id" is no text are
// skipped.
std::optional<NameFills> readSyncReply(std::string_view text, const CloudNaming& naming);

// Fills the names an entry lacks (a developer that counts as missing, a
// publisher of blanks) from the fills; a known name is never replaced.
// Whether the entry changed.
bool fillMissingNames(Game& game, const KnownNames& names);

struct LibrarySync {
    CloudContext& cloud;
    SettingsStore& settings;
    LibraryModel& library;
    CloudNaming naming;
    std::mutex running;  // one sync at a time
};

// One complete sync. Does nothing when cloud sync is off or unconfigured, or
// when the account cannot be registered; records transport failures and
// error statuses in the account; on a readable reply fills the entries by
// stable game id through the library model (a running scan takes the fills
// into its own result).
void syncLibraryWithCloud(LibrarySync& sync);

// Sync requests from the library's triggers (scan end, launch, favourite,
// removal) run on one background task at a time: a burst coalesces into at
// most one sync running and one waiting.
class SyncQueue {
public:
    // start runs a task in the background and says whether it was started
    // (the app's task group refuses once the exit has begun).
    using Start = std::function<bool(std::function<void(std::stop_token)>)>;
    SyncQueue(std::function<void()> sync, Start start);
    SyncQueue(const SyncQueue&) = delete;
    SyncQueue& operator=(const SyncQueue&) = delete;

    void request();
    // Blocks until no sync runs or waits; for tests and benchmarks.
    void waitIdle();

private:
    void run(std::stop_token stop);

    std::function<void()> sync_;
    Start start_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool waiting_ = false;
    bool running_ = false;
};

}  // namespace corvane
