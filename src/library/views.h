#pragma once
// Between the stored library and the page: which entries are visible, and the
// views the API sends.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <functional>

#include "library/game_list.h"
#include "library/user_config.h"
#include "rules/game.h"
#include "rules/run_state.h"
#include "support/json_text.h"

namespace corvane {

struct GameView {
    std::string ID;
    std::string CorvaneGameID;
    std::string Name;
    std::string Publisher;
    std::string Developer;
    std::string Manufacturer;
    std::string Kind;
    std::string InstallLocation;
    std::int64_t SizeBytes = 0;
    std::string Source;
    bool HasBanner = false;
    bool HasLogo = false;
    bool Favorite = false;
    std::int64_t LastPlayed = 0;
    std::int64_t PlayTime = 0;  // seconds
    RunState LaunchState = RunState::Idle;
    bool CanClose = false;
    bool Owned = false;
    bool Installed = false;
};

Json toJson(const GameView& view);

// compactJSON(toJson(view)), written without building the document: the
// status reply holds one per entry.
void appendCompact(std::string& out, const GameView& view);

// Not blocked, not hidden, and a launcher or app only when shown.
bool isVisible(const Game& game, const UserConfig& cfg);


// What the runtime says of one entry: fills LaunchState and CanClose of the
// view (left Idle and false when it does nothing).
using LaunchStateOf = std::function<void(const std::string& id, GameView& view)>;

// One view per visible entry of the list copy, in order. Touches no file: the
// picture flags were decided when the list was stored.
// forEachGameView hands each view over as it is made and keeps none: the
// polled replies of a large library are written from it without a second
// copy of every entry's text.
void forEachGameView(const std::vector<ListedGame>& games, const UserConfig& cfg, const LaunchStateOf& launchState,
                     const std::function<void(GameView&)>& visit);
std::vector<GameView> gameViews(const std::vector<ListedGame>& games, const UserConfig& cfg,
                                const LaunchStateOf& launchState = {});
Json gameViewsJSON(const std::vector<ListedGame>& games, const UserConfig& cfg, const LaunchStateOf& launchState = {});

// A path with a picture extension the page can show.
bool namesWebImage(std::string_view path);
// The same, of a file that exists.
bool isWebImage(std::string_view path);

}  // namespace corvane
