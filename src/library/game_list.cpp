/*
 * Keeps the current list behind a shared pointer: publish swaps the pointer under the lock, while
 * readers copy it and then work on a list that no later publish alters.
 */
#include "library/game_list.h"

#include <mutex>

#include "library/views.h"

namespace corvane {

GameList::GameList() : list_(std::make_shared<const std::vector<ListedGame>>()) {}

void GameList::publish(GameListCopy list) {
    std::unique_lock lock(lock_);
    list_.swap(list);
    // The old list, when this held its last reference, is freed after the lock.
    lock.unlock();
}

GameListCopy GameList::copy() const {
    std::shared_lock lock(lock_);
    return list_;
}

std::optional<Game> GameList::find(std::string_view id) const {
    const GameListCopy list = copy();
    // Compares ID exactly; the first match in list order wins and is returned as a copy.
    for (const auto& entry : *list)
        if (entry.game->ID == id) return *entry.game;
    return std::nullopt;
}

std::size_t GameList::size() const { return copy()->size(); }

GameListCopy listOf(std::vector<Game> games) {
    auto list = std::make_shared<std::vector<ListedGame>>();
    list->reserve(games.size());
    for (Game& g : games) {
        // Looked at before the move below, after which g's paths can no longer be relied on.
        const bool banner = isWebImage(g.BannerPath), logo = isWebImage(g.LogoPath);
        list->push_back({std::make_shared<const Game>(std::move(g)), banner, logo});
    }
    return list;
}

}  // namespace corvane
