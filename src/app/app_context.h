#pragma once
// What the composition root makes once at start-up and hands down in parts:
// the data folder, the session (with the application configuration), the
// stores, the state each subsystem owns, the background tasks, and the hooks
// through which one subsystem starts another's work. Nothing below app/
// computes the data folder or reads the environment for it.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "api/api.h"
#include "cloud/account.h"
#include "discovery/scan_state.h"
#include "host/session.h"
#include "library/library_model.h"
#include "library/settings_store.h"
#include "runtime/play_time.h"
#include "runtime/runtime_state.h"
#include "support/task_group.h"
#include "update/update_state.h"

namespace corvane {

// <local application data>/CorvaneLibrary by the platform layer's rule,
// created (0700 on Linux) when missing.
std::string prepareDataFolder();

struct AppContext {
    explicit AppContext(std::string dataFolder);
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    const std::string dataDir;
    Session session;
    SettingsStore settings;  // <data>/config.json
    LibraryModel library;    // <data>/library.json, held in memory; derives the visible list
    // <data>/play_sessions.jsonl; sessions measured by the watcher
    PlayTime playTime;
    AccountStore account;    // <data>/account.json
    ScanProgress scan;
    RuntimeTable runtime;
    UpdateStatus update;
    // The scan, the watcher, the launch monitors, the lifetime loop and the
    // taskbar task; all stopped and joined first on the way out.
    TaskGroup tasks;

    // Runs a scan on a task; the caller has already claimed the progress row
    // (beginScan).
    std::function<void()> requestScan = [] {};
    // Brings the cloud copy of the library up to date in the background
    // (coalesced; a no-op while cloud sync is off).
    std::function<void()> requestLibrarySync = [] {};
    // Looks for one entry's studio and pictures on the web on a task (an
    // entry the user added or renamed), by stable game id.
    std::function<void(const std::string&)> requestEnrich = [](const std::string&) {};
    // Ends the process through the one exit path with this status; callable
    // from any thread, returns at once (the first request wins).
    std::function<void(int status)> requestExit = [](int) {};
};

// The API's view of the app: its parts, the scan and sync started through
// the hooks, and the update side and library sync when given.
api::ApiContext apiContextOf(AppContext& app, UpdateContext* selfUpdate = nullptr, LibrarySync* cloud = nullptr);

// The exit request the main thread waits for.
class ExitSignal {
public:
    void request(int status) {
        {
            std::lock_guard guard(lock_);
            if (!status_) status_ = status;
        }
        wake_.notify_all();
    }
    int wait() {
        std::unique_lock lock(lock_);
        wake_.wait(lock, [&] { return status_.has_value(); });
        return *status_;
    }

private:
    std::mutex lock_;
    std::condition_variable wake_;
    std::optional<int> status_;
};

}  // namespace corvane
