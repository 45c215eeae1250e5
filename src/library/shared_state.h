#pragma once
// The one in-memory record through which request handlers and background tasks
// see the library, the scan progress, the update state and the runtime states. Writers hold the
// lock for one short section and replace the games list whole; readers that
// need an entry beyond their section take a copy.
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "discovery/scan_state.h"
#include "library/game.h"
#include "library/revision_lock.h"
#include "runtime/runtime_state.h"
#include "update/update_state.h"

namespace corvane {

struct SharedState {
    // Its revision tells the polled replies when to encode themselves again.
    mutable RevisionLock lock;
    std::vector<Game> games;  // the visible entries, in library order
    ScanState scan;
    UpdateState update;
    RuntimeMap runtime;
};

// Tests Scanning and sets a requested-scan row under one write lock, so two
// overlapping requests can never both start a scan. False when one runs.
inline bool beginScan(SharedState& state, ScanState requestedRow) {
    std::unique_lock lock(state.lock);
    if (state.scan.Scanning) return false;
    requestedRow.Scanning = true;
    requestedRow.GamesFound = static_cast<std::int64_t>(state.games.size());
    state.scan = std::move(requestedRow);
    return true;
}

}  // namespace corvane
