#pragma once
// The local JSON API under "/api/".
#include <httplib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "api/frame.h"
#include "cloud/library_sync.h"
#include "discovery/scan_state.h"
#include "host/session.h"
#include "library/library_model.h"
#include "library/play_journal.h"
#include "library/settings_store.h"
#include "library/user_config.h"
#include "library/views.h"
#include "runtime/runtime.h"
#include "support/task_group.h"
#include "update/update_state.h"
#include "update/updates.h"

namespace corvane::api {

struct PolledState;
std::shared_ptr<PolledState> makePolledState();

// The parts of the app that the endpoints use; the app owns them all.
struct ApiContext {
    Session& session;
    SettingsStore& settings;
    LibraryModel& library;
    ScanProgress& scan;
    RuntimeTable& runtimeStates;
    UpdateStatus& update;
    // Where launch monitors run.
    TaskGroup& tasks;
    // Runs a scan on a background task; the caller has already claimed the
    // scan progress (beginScan).
    std::function<void()> startScan;
    // How games are started, found and ended; tests swap single members.
    RuntimeServices runtime = {};
    // The update check and installation; without it the update endpoints are absent.
    UpdateContext* selfUpdate = nullptr;
    // The cloud account and library sync; without it the account view is the
    // empty one and the account endpoints answer as when the cloud is off.
    LibrarySync* cloud = nullptr;
    // The per-user data folder, whose artwork folder keeps the scaled pictures.
    std::string dataDir;
    // Asks for a background library sync (after a launch, a favourite change,
    // a removal).
    std::function<void()> requestLibrarySync = [] {};
    // Looks for an entry's studio and pictures on the web in the background
    // (an entry the user added or renamed), by stable game id.
    std::function<void(const std::string&)> enrichEntry = [](const std::string&) {};
    // The play sessions; without it a game's history is empty.
    const PlayJournal* playJournal = nullptr;
    // What /api/status and /api/bootstrap last showed, encoded once per change.
    std::shared_ptr<PolledState> polled = makePolledState();
};

// The runtime side of the games' views, from a copy of the runtime map.
LaunchStateOf launchStates(RuntimeMap map);

// The settings object of bootstrap, status and the settings endpoint.
Json settingsObject(const UserConfig& cfg);

// The session endpoints: /api/heartbeat, /api/bootstrap, /api/status.
std::span<const Route> sessionRoutes();

// The library endpoints: consent, scan, settings, favourites, removal,
// restore and the entries' pictures.
std::span<const Route> libraryRoutes();

// The game-control endpoints: launch, runtime states, close, and opening an
// entry's folder or an allowed outside address.
std::span<const Route> runtimeRoutes();

// The user's own entries: the folder browser, picture uploads, adding,
// editing and resetting entries.
std::span<const Route> entryRoutes();
// Every family's routes, in one list.
std::vector<Route> allRoutes();

// The update endpoints: /api/update/check and /api/update/install; attached
// only when the context has an update context.
std::span<const Route> updateRoutes();

// The account endpoints: the account view and profile change, Sync Now and
// the account page of the website.
std::span<const Route> accountRoutes();

// The account view of bootstrap, status and the account endpoints.
Json accountViewJSON(const ApiContext& ctx);

// The addresses /api/open-url may open: the configured and the fixed
// community-chat pages, and the maker's website with its own pages.
bool externalAddressAllowed(std::string_view address, const AppConfig& app);

// Every route of the API, guarded, on the server.
void registerAPI(httplib::Server& server, ApiContext& ctx);

// Encodes the polled bodies of what the context holds now, so that the first
// /api/bootstrap finds them made (or waits for this encoding instead of
// starting its own).
void preparePolledReplies(const ApiContext& ctx);

// Keeps the polled bodies gzip-compressed once they have stayed current for
// minAge: a 5,000-entry library's bodies are 2.2 MB of text, 150 KB
// compressed. True when it compressed them.
bool compactPolledReplies(const ApiContext& ctx, std::chrono::steady_clock::duration minAge);

}  // namespace corvane::api
