#pragma once
// The play sessions the launcher measured, kept in a journal beside
// library.json (play_sessions.jsonl): one JSON line per session, only ever
// appended, so a session once written is never lost to a later write and the
// entries' play times can always be rebuilt from it. A damaged line (a crash
// in the middle of a write, a hand edit) is passed over; it takes no other
// line with it.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "support/error.h"

namespace corvane {

struct PlaySession {
    std::string GameID;         // the entry's stable game id
    std::int64_t Start = 0;     // Unix seconds: the first pass that saw the game run
    std::int64_t End = 0;       // the last pass that saw it
    std::int64_t Seconds = 0;   // played: End - Start less what no pass saw (the launcher not running)
    std::int64_t PID = 0;       // the game's process when the session was written
    bool Open = false;          // written by the launcher's exit while the game still ran

    bool operator==(const PlaySession&) const = default;
};

// One line of the journal (compact JSON, no line feed).
std::string encodePlaySession(const PlaySession& session);
// Nothing for a line that is not a whole session (no game id, times that do
// not fit, seconds outside 0 and End - Start).
std::optional<PlaySession> decodePlaySession(std::string_view line);

// The sessions of a journal's text in the order written; a session written
// again (the same game and start: continued after a restart of the launcher)
// counts once, as its latest line says.
std::vector<PlaySession> decodePlayJournal(std::string_view text);

struct PlayTotal {
    std::int64_t Seconds = 0;
    std::int64_t LastEnd = 0;
};
// Seconds played and the latest end, per stable game id.
std::unordered_map<std::string, PlayTotal> playTotals(const std::vector<PlaySession>& sessions);

class PlayJournal {
public:
    explicit PlayJournal(std::string path) : path_(std::move(path)) {}
    const std::string& path() const { return path_; }

    // Appends the session as one whole line; writers are serialised.
    Result<> append(const PlaySession& session);
    // Every session (decodePlayJournal of the file); none when it is missing.
    std::vector<PlaySession> read() const;
    // The sessions of one game, in the order written.
    std::vector<PlaySession> sessionsOf(std::string_view gameID) const;

private:
    std::string path_;
    mutable std::mutex lock_;
};

}  // namespace corvane
