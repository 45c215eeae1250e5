#pragma once
// Play time: sessions measured from the watcher's passes, for every game the
// watcher sees run however it was started, written to the play journal and
// added to the entries through the library model.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "library/library_model.h"
#include "library/play_journal.h"

namespace corvane {

// An entry whose game a pass saw run: a process of it that is more than a
// launcher or helper.
struct PlayingNow {
    std::string GameID;  // stable game id
    std::int64_t PID = 0;
};

struct PlayLimits {
    // A session shorter than this is a start that failed or a look, not play.
    std::int64_t minimumSeconds = 10;
    // Passes further apart than this mean the machine slept (or the watcher
    // could not run): the sessions end at the last pass that saw their game.
    std::int64_t longestGapSeconds = 15;
};

// A session that ended, and the seconds it adds to the entry's play time (a
// session continued after a restart adds only what was seen since).
struct EndedSession {
    PlaySession session;
    std::int64_t added = 0;
};

// Sessions from passes; no clock or file of its own, so tests and benches
// drive it with the times they choose.
class PlayTracker {
public:
    explicit PlayTracker(PlayLimits limits = {}) : limits_(limits) {}

    // Sessions an earlier run's exit closed while their game still ran: the
    // first pass that sees the same process of the game continues the session
    // instead of starting another, so it is not counted twice.
    void resume(const std::vector<PlaySession>& openAtExit);
    // One pass at now (Unix seconds): sessions start for games newly seen,
    // and end (at the last pass that saw them) for games no longer seen or
    // after a gap. Gives the sessions that ended and count.
    std::vector<EndedSession> pass(std::int64_t now, const std::vector<PlayingNow>& playing);
    // The exit: every running session ends at the last pass that saw it,
    // marked open so the next run can continue it.
    std::vector<EndedSession> closeAll();
    std::size_t running() const { return running_.size(); }

private:
    struct Running {
        PlaySession session;
        std::int64_t countedBefore = 0;  // seconds the session's earlier lines hold
        std::int64_t seenFrom = 0;       // the pass this run of the launcher first saw it
    };
    std::vector<EndedSession> endAll(bool open);
    void end(Running& r, bool open, std::vector<EndedSession>& out) const;

    PlayLimits limits_;
    std::unordered_map<std::string, Running> running_;
    std::unordered_map<std::string, PlaySession> resumable_;
    std::int64_t lastPass_ = 0;
};

// The tracker with its journal and the library model: each session that
// ends is written to the journal, then added to its entry (PlayTime,
// MeasuredSinceStore, LastPlayed) in one change.
class PlayTime {
public:
    PlayTime(LibraryModel& library, std::string journalPath, PlayLimits limits = {},
             std::function<std::int64_t()> clock = {});

    // At start-up, after the library is loaded: entries whose play time is
    // below what the journal holds (a library.json written by an older
    // launcher, or restored) are raised to it, and the sessions the last exit
    // left open are handed to the tracker.
    void reconcile();
    // One watcher pass.
    void pass(const std::vector<PlayingNow>& playing);
    // The exit: closes every running session (the watcher has stopped).
    void closeAll();

    const PlayJournal& journal() const { return journal_; }

private:
    void record(const std::vector<EndedSession>& ended);

    LibraryModel& library_;
    PlayJournal journal_;
    std::function<std::int64_t()> clock_;
    std::mutex lock_;  // the watcher's passes and the exit
    PlayTracker tracker_;
};

}  // namespace corvane
