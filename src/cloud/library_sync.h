#pragma once
// The library sync: the whole library goes to the cloud service, and the
// developer and publisher names it knows come back for entries that lack them.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cloud/cloud_request.h"
#include "host/user_config.h"
#include "library/game.h"
#include "library/name_fills.h"
#include "library/shared_state.h"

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

// The reply's names by game id, the later of two entries winning, already in
// the form to store (missing names empty). Nullopt when the text is not a
// JSON object; entries whose "game_id" is no text are skipped.
std::optional<NameFills> readSyncReply(std::string_view text, const CloudNaming& naming);

struct LibrarySync {
    CloudContext& cloud;
    SharedState& state;
    CloudNaming naming;
    std::mutex running;  // one sync at a time
};

// One complete sync. Does nothing when cloud sync is off or unconfigured, or
// when the account cannot be registered; records transport failures and
// error statuses in the account; on a readable reply fills library.json and
// refreshes the visible list. While a scan runs, the fills and the list are
// left to the sync that the scan's end starts, since the scan saves and
// publishes its own entries.
void syncLibraryWithCloud(LibrarySync& sync);

// Sync requests from the library's triggers (scan end, launch, favourite,
// removal) run on one background task: a burst coalesces into at most one
// sync running and one waiting.
class SyncQueue {
public:
    explicit SyncQueue(std::function<void()> sync);
    ~SyncQueue();  // stops the task after the sync that runs, if any
    SyncQueue(const SyncQueue&) = delete;
    SyncQueue& operator=(const SyncQueue&) = delete;

    void request();
    // Blocks until no sync runs or waits; for tests and an orderly exit.
    void waitIdle();

private:
    void run(std::stop_token stop);

    std::function<void()> sync_;
    std::mutex lock_;
    std::condition_variable_any changed_;
    bool waiting_ = false;
    bool running_ = false;
    std::jthread worker_;
};

}  // namespace corvane
