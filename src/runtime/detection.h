#pragma once
// Which running processes belong to which library game, closing a running
// game, and the watcher that keeps the runtime states true to what runs.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "rules/game.h"
#include "library/game_list.h"
#include "platform/processes.h"
#include "runtime/play_time.h"
#include "runtime/runtime.h"
#include "support/error.h"

namespace corvane {

// One game's side of the matching rule, worked out once per pass.
struct GameMatchKey {
    std::string executableName;  // lower-cased file name of Executable; empty: no name rule
    std::string folderPrefix;    // cleaned, lower-cased install folder with a closing "\"; empty: no folder rule
};
GameMatchKey gameMatchKey(const Game& game);

// One process's side of the matching rule.
struct ProcessMatchKey {
    std::int64_t pid = 0;
    std::string name;         // lower-cased
    std::string cleanPath;    // cleaned, lower-cased, "\" separators; empty when unknown
    bool helperName = false;  // the path's file name marks a launcher, updater, crash reporter...
};
ProcessMatchKey processMatchKey(const platform::ProcessInfo& process);

bool processMatches(const ProcessMatchKey& process, const GameMatchKey& game);
bool processMatchesGame(std::int64_t pid, std::string_view name, std::string_view path, const Game& game);

// The processes of one snapshot, indexed so that finding a game's first
// matching process costs a few lookups however many processes run.
class ProcessIndex {
public:
    explicit ProcessIndex(const std::vector<platform::ProcessInfo>& snapshot);
    // Position in the snapshot of the first process that matches the game.
    std::optional<std::size_t> firstMatch(const GameMatchKey& game) const;
    // The same among the processes that are more than a launcher or helper
    // of the game: what counts as playing it.
    std::optional<std::size_t> firstPlaying(const GameMatchKey& game) const;

private:
    std::vector<bool> helper_;  // by position in the snapshot
    std::unordered_map<std::string, std::size_t> byName_;
    std::unordered_map<std::string, std::size_t> byFolder_;  // every folder that holds a non-helper process
};

// The processes that match the game right now (taken before a launch).
PidSet captureRelatedPIDs(const Game& game, const RuntimeServices& services = {});

// The process taken to be the launched game in a snapshot, or 0: the started
// process while it lives, else a new process of the game's executable, else a
// new process that matches the game.
std::int64_t findRelatedProcess(const std::vector<platform::ProcessInfo>& snapshot, std::int64_t pid,
                                const PidSet& preLaunch, const Game& game);

// Ends the game's running process tree and marks it idle.
Result<> closeRunningGame(RuntimeTable& runtime, const Game& game, const RuntimeServices& services = {});

// One pass of the watcher over the installed games of the list. playing,
// when given, receives every game that a process more than a launcher or
// helper of it runs.
void syncDetectedRuntime(RuntimeTable& runtime, const std::vector<ListedGame>& games,
                         const RuntimeServices& services = {}, std::vector<PlayingNow>* playing = nullptr);

// The watcher's loop, run by the app on a thread of its own until stopped: a
// pass at once, then one every 3 s (a late pass is followed at once, missed
// ticks are not made up for). Each pass goes on to the play time, when given.
void runRuntimeWatcher(std::stop_token stop, RuntimeTable& runtime, const GameList& games,
                       PlayTime* playTime = nullptr);

}  // namespace corvane
