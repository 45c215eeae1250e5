#include "runtime/play_time.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "support/clock.h"

namespace corvane {

void PlayTracker::resume(const std::vector<PlaySession>& openAtExit) {
    for (const PlaySession& s : openAtExit)
        if (s.Open && s.PID > 0) resumable_[s.GameID] = s;
}

void PlayTracker::end(Running& r, bool open, std::vector<EndedSession>& out) const {
    const std::int64_t seen = std::max<std::int64_t>(0, r.session.End - r.seenFrom);
    r.session.Seconds = r.countedBefore + seen;
    r.session.Open = open;
    if (r.countedBefore == 0 && r.session.Seconds < limits_.minimumSeconds) return;
    // A continued session that adds nothing is written again only to stay
    // continuable after this exit too.
    if (seen == 0 && !open) return;
    out.push_back({r.session, seen});
}

std::vector<EndedSession> PlayTracker::endAll(bool open) {
    std::vector<EndedSession> out;
    for (auto& [id, r] : running_) end(r, open, out);
    running_.clear();
    return out;
}

std::vector<EndedSession> PlayTracker::pass(std::int64_t now, const std::vector<PlayingNow>& playing) {
    std::vector<EndedSession> out;
    // A clock set back is treated like a gap: no session may end before it began.
    if (lastPass_ != 0 && (now - lastPass_ > limits_.longestGapSeconds || now < lastPass_)) out = endAll(false);

    std::unordered_set<std::string_view> seen;
    seen.reserve(playing.size());
    for (const PlayingNow& p : playing) {
        if (p.GameID.empty() || !seen.insert(p.GameID).second) continue;
        if (auto it = running_.find(p.GameID); it != running_.end()) {
            it->second.session.End = now;
            it->second.session.PID = p.PID;
            continue;
        }
        Running r;
        r.seenFrom = now;
        if (auto it = resumable_.find(p.GameID);
            it != resumable_.end() && it->second.PID == p.PID && it->second.End <= now) {
            r.session = it->second;
            r.countedBefore = it->second.Seconds;
        } else {
            r.session = PlaySession{.GameID = p.GameID, .Start = now, .PID = p.PID};
        }
        r.session.End = now;
        r.session.Open = false;
        running_.emplace(p.GameID, std::move(r));
    }
    // Only the first pass can continue what the last run left open.
    resumable_.clear();

    for (auto it = running_.begin(); it != running_.end();) {
        if (seen.contains(it->first)) {
            ++it;
            continue;
        }
        end(it->second, false, out);
        it = running_.erase(it);
    }
    lastPass_ = now;
    return out;
}

std::vector<EndedSession> PlayTracker::closeAll() { return endAll(true); }

PlayTime::PlayTime(LibraryModel& library, std::string journalPath, PlayLimits limits,
                   std::function<std::int64_t()> clock)
    : library_(library),
      journal_(std::move(journalPath)),
      clock_(clock ? std::move(clock) : std::function<std::int64_t()>(unixSecondsNow)),
      tracker_(limits) {}

void PlayTime::reconcile() {
    const std::vector<PlaySession> sessions = journal_.read();
    if (sessions.empty()) return;
    const auto totals = playTotals(sessions);
    EntryChanges changes;
    library_.forEachEntry([&](const Game& g) {
        const auto it = totals.find(g.CorvaneGameID);
        if (it == totals.end()) return;
        const PlayTotal total = it->second;
        if (g.PlayTime >= total.Seconds && g.LastPlayed >= total.LastEnd) return;
        changes.emplace_back(g.CorvaneGameID, [total](Game& e) {
            // What the journal holds beyond the entry is measured time the
            // entry lost; it counts as measured since the store's figure.
            if (const std::int64_t lost = total.Seconds - e.PlayTime; lost > 0) {
                e.PlayTime += lost;
                e.MeasuredSinceStore += lost;
            }
            e.LastPlayed = std::max(e.LastPlayed, total.LastEnd);
        });
    });
    if (!changes.empty()) (void)library_.applyAll(changes);

    // The latest line of each game says whether its last session was left open.
    std::unordered_map<std::string, PlaySession> latest;
    for (const PlaySession& s : sessions) latest[s.GameID] = s;
    std::vector<PlaySession> open;
    for (auto& [id, s] : latest)
        if (s.Open) open.push_back(std::move(s));
    std::lock_guard guard(lock_);
    tracker_.resume(open);
}

void PlayTime::pass(const std::vector<PlayingNow>& playing) {
    std::vector<EndedSession> ended;
    {
        std::lock_guard guard(lock_);
        ended = tracker_.pass(clock_(), playing);
    }
    record(ended);
}

void PlayTime::closeAll() {
    std::vector<EndedSession> ended;
    {
        std::lock_guard guard(lock_);
        ended = tracker_.closeAll();
    }
    record(ended);
}

void PlayTime::record(const std::vector<EndedSession>& ended) {
    if (ended.empty()) return;
    EntryChanges changes;
    for (const EndedSession& e : ended) {
        // The journal first: should the library's save fail, the start-up
        // after raises the entry from it.
        (void)journal_.append(e.session);
        changes.emplace_back(e.session.GameID, [added = e.added, end = e.session.End](Game& g) {
            g.PlayTime += added;
            g.MeasuredSinceStore += added;
            g.LastPlayed = std::max(g.LastPlayed, end);
        });
    }
    (void)library_.applyAll(changes);
}

}  // namespace corvane
