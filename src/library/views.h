#pragma once
// Between the stored library and the page: which entries are visible, and the
// views the API sends.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/user_config.h"
#include "library/game.h"
#include "library/shared_state.h"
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
    std::string LaunchState;
    bool CanClose = false;
    bool Owned = false;
    bool Installed = false;
};

Json toJson(const GameView& view);

// Not blocked, not hidden, and a launcher or app only when shown.
bool isVisible(const Game& game, const UserConfig& cfg);

// The visible entries in input order, an empty kind replaced by "game".
std::vector<Game> visibleGames(const std::vector<Game>& games, const UserConfig& cfg);
// The same, filtering the given list in place: no second copy of a large library.
std::vector<Game> visibleGames(std::vector<Game>&& games, const UserConfig& cfg);

// One view per visible entry of the games list, in order. The caller holds the
// shared state's lock (read or write): the runtime map is read.
std::vector<GameView> gameViews(const SharedState& state, const UserConfig& cfg);
Json gameViewsJSON(const SharedState& state, const UserConfig& cfg);

// A copy of the first entry of the games list with exactly this id; takes the
// read lock itself.
std::optional<Game> findGame(const SharedState& state, std::string_view id);

// A path of an existing file with a picture extension the page can show.
bool isWebImage(std::string_view path);

}  // namespace corvane
