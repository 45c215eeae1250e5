/*
 * Turns play sessions into journal lines and back, and sums them per game. PlayJournal appends a
 * line or reads the whole text under its mutex, and decodePlayJournal splits that text, drops what
 * decodePlaySession refuses and folds repeated sessions into one.
 */
#include "library/play_journal.h"

#include <map>
#include <utility>

#include "platform/fs.h"
#include "support/json_text.h"
#include "support/record_schema.h"

namespace corvane {
namespace {

constexpr auto kPlaySessionFields = std::to_array<Field<PlaySession>>({
    {"game", &PlaySession::GameID},
    {"start", &PlaySession::Start},
    {"end", &PlaySession::End},
    {"seconds", &PlaySession::Seconds},
    {"pid", &PlaySession::PID, Presence::UnlessEmpty},
    {"open", &PlaySession::Open, Presence::UnlessEmpty},
});

// A century of seconds: past that a time is garbage.
constexpr std::int64_t kLatestTime = 4102444800;

}  // namespace

std::string encodePlaySession(const PlaySession& session) {
    std::string out;
    // The -1 asks for the compact form on one line; a line feed inside a record would make
    // decodePlayJournal cut it in two.
    appendRecord(out, session, kPlaySessionFields, -1);
    return out;
}

std::optional<PlaySession> decodePlaySession(std::string_view line) {
    const auto json = parseJSONDocument(line);
    if (!json || !json->is_object()) return std::nullopt;
    PlaySession s;
    decodeRecord(*json, s, kPlaySessionFields);
    // With Start 1000 and End 1600, Seconds may be 0 to 600; 601 refuses the line. Start and End
    // are bounded first, so the subtraction cannot overflow.
    if (s.GameID.empty() || s.Start <= 0 || s.End < s.Start || s.End > kLatestTime || s.Seconds < 0 ||
        s.Seconds > s.End - s.Start)
        return std::nullopt;
    return s;
}

std::vector<PlaySession> decodePlayJournal(std::string_view text) {
    std::vector<PlaySession> sessions;
    std::map<std::pair<std::string, std::int64_t>, std::size_t> at;
    while (!text.empty()) {
        const std::size_t cut = text.find('\n');
        const std::string_view line = text.substr(0, cut);
        // A last line without a line feed is still decoded; the text then becomes empty, which
        // ends the loop.
        text = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
        auto s = decodePlaySession(line);
        if (!s) continue;
        // The map holds each session's index in the vector. If lines A, B, A come in, the third
        // finds index 0 and replaces the first, so the result is A (latest), B.
        auto [it, fresh] = at.try_emplace({s->GameID, s->Start}, sessions.size());
        if (fresh) sessions.push_back(std::move(*s));
        else sessions[it->second] = std::move(*s);
    }
    return sessions;
}

// Adds up every element it is given, so a session must appear once: pass the output of
// decodePlayJournal, where repeats are already folded.
std::unordered_map<std::string, PlayTotal> playTotals(const std::vector<PlaySession>& sessions) {
    std::unordered_map<std::string, PlayTotal> totals;
    for (const PlaySession& s : sessions) {
        PlayTotal& t = totals[s.GameID];
        t.Seconds += s.Seconds;
        t.LastEnd = std::max(t.LastEnd, s.End);
    }
    return totals;
}

Result<> PlayJournal::append(const PlaySession& session) {
    std::lock_guard guard(lock_);
    return platform::appendDataLine(path_, encodePlaySession(session));
}

std::vector<PlaySession> PlayJournal::read() const {
    // The same mutex as in append, so a read through this object never meets a line half written
    // by it.
    std::lock_guard guard(lock_);
    const auto text = platform::readFile(path_);
    return text ? decodePlayJournal(*text) : std::vector<PlaySession>{};
}

std::vector<PlaySession> PlayJournal::sessionsOf(std::string_view gameID) const {
    std::vector<PlaySession> all = read();
    std::erase_if(all, [&](const PlaySession& s) { return s.GameID != gameID; });
    return all;
}

}  // namespace corvane
