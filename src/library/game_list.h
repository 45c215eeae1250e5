#pragma once
// The library as the page sees it now: the visible entries in library order,
// each with whether its banner and logo can be shown. The list is replaced
// whole by the library model and read as a shared, unchanging copy, so
// readers never hold the lock across their own work, and no status poll looks
// at picture files. Entries are shared with the model: a list costs a pointer
// per entry, not a copy of it.
#include <cstddef>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string_view>
#include <vector>

#include "rules/game.h"

namespace corvane {

struct ListedGame {
    std::shared_ptr<const Game> game;
    bool HasBanner = false;
    bool HasLogo = false;
};

using GameListCopy = std::shared_ptr<const std::vector<ListedGame>>;

class GameList {
public:
    GameList();
    GameList(const GameList&) = delete;
    GameList& operator=(const GameList&) = delete;

    GameListCopy copy() const;
    std::optional<Game> find(std::string_view id) const;
    std::size_t size() const;

    // Only the library model publishes, one list at a time.
    void publish(GameListCopy list);

private:
    mutable std::shared_mutex lock_;
    GameListCopy list_;
};

// A list of copies of these entries, pictures looked at now (tests, benches).
GameListCopy listOf(std::vector<Game> games);

}  // namespace corvane
