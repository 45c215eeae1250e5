/*
 * Matches running processes to library games and keeps the runtime table in step with them. Games
 * and processes are both reduced to lower-cased keys, which match by executable name or by the
 * process lying in the game's folder. The watcher takes one snapshot per pass, indexes it, looks
 * each installed game up in that index and passes the games being played on to the play-time
 * counter. A launch search instead walks a snapshot directly, leaving out processes that were
 * there before the start.
 */
#include "runtime/detection.h"

#include <algorithm>
#include <array>
#include <stop_token>

#include "support/task_group.h"

#include "support/path_text.h"
#include "support/text.h"

namespace corvane {
namespace {

// File names of the programs that sit beside a game without being it.
constexpr std::array<std::string_view, 11> kHelperWords{
    "launcher", "updater", "update", "crash", "report", "cefprocess",
    "helper",   "easyanticheat", "eac", "uninstall", "setup"};

std::string fileNameOf(std::string_view path) {
    auto cut = path.find_last_of("\\/");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// Both sides of the folder test are cleaned alike, whichever separators and
// letter case they were written with.
std::string cleanLower(std::string_view path) { return toLowerASCII(cleanPath(path, PathStyle::Windows)); }

}  // namespace

GameMatchKey gameMatchKey(const Game& game) {
    GameMatchKey key;
    if (!game.Executable.empty()) key.executableName = toLowerASCII(fileNameOf(game.Executable));
    // The closing backslash keeps sibling folders apart: "c:\games\foo\" is no prefix of
    // "c:\games\foobar\a.exe".
    if (!game.InstallLocation.empty()) key.folderPrefix = cleanLower(game.InstallLocation) + "\\";
    return key;
}

ProcessMatchKey processMatchKey(const platform::ProcessInfo& process) {
    ProcessMatchKey key{.pid = process.PID, .name = toLowerASCII(process.Name)};
    if (!process.Path.empty()) {
        key.cleanPath = cleanLower(process.Path);
        const std::string file = fileNameOf(key.cleanPath);
        // Helper words are looked for anywhere in the file name but not in the folders, so
        // "c:\setup\game.exe" is no helper while "c:\game\crashreport.exe" is.
        key.helperName = std::any_of(kHelperWords.begin(), kHelperWords.end(),
                                     [&](std::string_view w) { return file.find(w) != std::string::npos; });
    }
    return key;
}

// An exact executable name matches even for a helper and needs no path; the helper test only
// limits matches by folder.
bool processMatches(const ProcessMatchKey& process, const GameMatchKey& game) {
    if (process.pid <= 0) return false;
    if (!game.executableName.empty() && process.name == game.executableName) return true;
    if (process.cleanPath.empty() || game.folderPrefix.empty()) return false;
    return process.cleanPath.starts_with(game.folderPrefix) && !process.helperName;
}

bool processMatchesGame(std::int64_t pid, std::string_view name, std::string_view path, const Game& game) {
    return processMatches(processMatchKey({pid, std::string(name), std::string(path)}), gameMatchKey(game));
}

// Files each process under its name and under each folder above it, so that a game is found by two
// lookups instead of a walk through the snapshot. "c:\games\foo\a.exe" is filed under "c:\",
// "c:\games\" and "c:\games\foo\".
ProcessIndex::ProcessIndex(const std::vector<platform::ProcessInfo>& snapshot) : helper_(snapshot.size(), false) {
    for (std::size_t i = 0; i < snapshot.size(); ++i) {
        const ProcessMatchKey p = processMatchKey(snapshot[i]);
        if (p.pid <= 0) continue;
        helper_[i] = p.helperName;
        // try_emplace keeps the first process of a key, so the stored positions are the lowest
        // ones, which firstMatch relies on.
        byName_.try_emplace(p.name, i);
        if (p.cleanPath.empty() || p.helperName) continue;
        // A game's folder prefix always ends in "\", so the process lies in
        // that folder exactly when the prefix is one of these.
        for (std::size_t cut = p.cleanPath.find('\\'); cut != std::string::npos;
             cut = p.cleanPath.find('\\', cut + 1))
            byFolder_.try_emplace(p.cleanPath.substr(0, cut + 1), i);
    }
}

// Takes the lower position of the name hit and the folder hit, which is the process that a walk
// through the snapshot with processMatches would meet first.
std::optional<std::size_t> ProcessIndex::firstMatch(const GameMatchKey& game) const {
    std::optional<std::size_t> best;
    if (!game.executableName.empty()) {
        if (auto it = byName_.find(game.executableName); it != byName_.end()) best = it->second;
    }
    if (!game.folderPrefix.empty()) {
        if (auto it = byFolder_.find(game.folderPrefix); it != byFolder_.end() && (!best || it->second < *best))
            best = it->second;
    }
    return best;
}

// Differs from firstMatch in passing over a helper that matches by name. With such a helper at
// position 3 and another program of the game's folder at 7, firstMatch gives 3 and this gives 7.
std::optional<std::size_t> ProcessIndex::firstPlaying(const GameMatchKey& game) const {
    // A helper's name is its file name, so the first process of a name is a
    // helper exactly when every process of that name is.
    std::optional<std::size_t> best;
    if (!game.executableName.empty()) {
        if (auto it = byName_.find(game.executableName); it != byName_.end() && !helper_[it->second])
            best = it->second;
    }
    if (!game.folderPrefix.empty()) {
        if (auto it = byFolder_.find(game.folderPrefix); it != byFolder_.end() && (!best || it->second < *best))
            best = it->second;
    }
    return best;
}

// Taken before a start, this set lets findRelatedProcess tell the new processes from those that
// matched already.
PidSet captureRelatedPIDs(const Game& game, const RuntimeServices& services) {
    const GameMatchKey key = gameMatchKey(game);
    PidSet pids;
    for (const auto& p : services.snapshot())
        if (processMatches(processMatchKey(p), key)) pids.insert(p.PID);
    return pids;
}

std::int64_t findRelatedProcess(const std::vector<platform::ProcessInfo>& snapshot, std::int64_t pid,
                                const PidSet& preLaunch, const Game& game) {
    // The started process is trusted for as long as it lives.
    if (pid > 0 && std::any_of(snapshot.begin(), snapshot.end(), [&](const auto& p) { return p.PID == pid; }))
        return pid;
    // The name is tried on the whole snapshot before the folder is, so the game's own executable
    // wins over another program of its folder that comes earlier in the list. 0 means that nothing
    // matched.
    const GameMatchKey key = gameMatchKey(game);
    if (!key.executableName.empty()) {
        for (const auto& p : snapshot)
            if (p.PID > 0 && !preLaunch.contains(p.PID) && toLowerASCII(p.Name) == key.executableName) return p.PID;
    }
    for (const auto& p : snapshot)
        if (!preLaunch.contains(p.PID) && processMatches(processMatchKey(p), key)) return p.PID;
    return 0;
}

Result<> closeRunningGame(RuntimeTable& runtime, const Game& game, const RuntimeServices& services) {
    const RuntimeState current = runtime.get(game.ID);
    if (current.State != RunState::Running || current.PID <= 0) return fail("game process is no longer running");
    // A failed kill returns before the table is touched, so the game stays Running under its PID.
    if (auto killed = services.killTree(current.PID); !killed) return killed;
    runtime.set(game.ID, RunState::Idle, 0, false);
    return {};
}

void syncDetectedRuntime(RuntimeTable& runtime, const std::vector<ListedGame>& games,
                         const RuntimeServices& services, std::vector<PlayingNow>* playing) {
    if (games.empty()) return;
    // One snapshot serves all games of the pass, and the positions the index returns are valid for
    // this snapshot alone.
    const auto snapshot = services.snapshot();
    const ProcessIndex index(snapshot);
    for (const ListedGame& entry : games) {
        const Game& game = *entry.game;
        if (!game.Installed || game.ID.empty()) continue;
        const RuntimeState current = runtime.get(game.ID);
        const GameMatchKey key = gameMatchKey(game);
        const auto hit = index.firstMatch(key);
        if (!hit) {
            // A game still launching is left to its monitor's search.
            if (current.State == RunState::Running) runtime.set(game.ID, RunState::Idle, 0, false);
            continue;
        }
        const std::int64_t pid = snapshot[*hit].PID;
        // Written only when the state or the PID changes, so a game that simply runs on causes no
        // update. A Launching game with a match becomes Running here.
        if (current.State != RunState::Running || current.PID != pid) runtime.set(game.ID, RunState::Running, pid, true);
        // A game can be Running without being counted as played: when only a helper matches by
        // name, firstPlaying finds nothing.
        if (playing && !game.CorvaneGameID.empty()) {
            if (const auto played = index.firstPlaying(key))
                playing->push_back({game.CorvaneGameID, snapshot[*played].PID});
        }
    }
}

void runRuntimeWatcher(std::stop_token stop, RuntimeTable& runtime, const GameList& games, PlayTime* playTime) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kTick = std::chrono::seconds(3);
    auto next = Clock::now();
    std::vector<PlayingNow> playing;
    while (!stop.stop_requested()) {
        // syncDetectedRuntime only appends, so the last pass's games must go first.
        playing.clear();
        syncDetectedRuntime(runtime, *games.copy(), {}, playTime ? &playing : nullptr);
        if (playTime) playTime->pass(playing);
        // Ticks are counted from the planned time, not from the end of the pass: after a pass of 1
        // second the sleep is 2 seconds, which keeps the passes 3 seconds apart.
        next += kTick;
        const auto now = Clock::now();
        if (next <= now) {
            // A pass that overran its tick is followed at once, and the
            // ticks missed meanwhile are dropped.
            next = now;
            continue;
        }
        if (!sleepFor(stop, next - now)) return;
    }
}

}  // namespace corvane
