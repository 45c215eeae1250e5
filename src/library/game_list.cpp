#include "library/game_list.h"

#include <mutex>

#include "library/library_store.h"
#include "library/views.h"

namespace corvane {

GameList::GameList() : list_(std::make_shared<const std::vector<ListedGame>>()) {}

void GameList::put(GameListCopy list) {
    std::unique_lock lock(lock_);
    list_.swap(list);
    // The old list, when this held its last reference, is freed after the lock.
    lock.unlock();
}

namespace {

GameListCopy checkedListOf(std::vector<Game>& games) {
    auto list = std::make_shared<std::vector<ListedGame>>();
    list->reserve(games.size());
    for (Game& g : games) {
        const bool banner = isWebImage(g.BannerPath), logo = isWebImage(g.LogoPath);
        list->push_back({std::move(g), banner, logo});
    }
    return list;
}

}  // namespace

void GameList::replace(std::vector<Game> games) {
    GameListCopy list = checkedListOf(games);
    std::lock_guard writing(writeLock_);
    put(std::move(list));
}

void GameList::loadUnchecked(const LibraryStore& store, const UserConfig& cfg) {
    auto list = std::make_shared<std::vector<ListedGame>>();
    const bool loaded = store.loadStoredInto({.reserve = [&](std::size_t n) { list->reserve(n); },
                                              .begin = [&]() -> Game& { return list->emplace_back().game; },
                                              .end = [&](Game& g) {
                                                  if (!isVisible(g, cfg)) return list->pop_back();
                                                  list->back().HasBanner = namesWebImage(g.BannerPath);
                                                  list->back().HasLogo = namesWebImage(g.LogoPath);
                                              }});
    if (!loaded) list->clear();
    std::lock_guard writing(writeLock_);
    put(std::move(list));
}

void GameList::checkFiles() {
    // As one writer, so that no list published meanwhile is replaced by an
    // older one; readers are not held up.
    std::lock_guard writing(writeLock_);
    const GameListCopy current = copy();
    std::shared_ptr<std::vector<ListedGame>> checked;
    for (std::size_t i = 0; i < current->size(); ++i) {
        const ListedGame& was = (*current)[i];
        const bool installed = installedNow(was.game), banner = isWebImage(was.game.BannerPath),
                   logo = isWebImage(was.game.LogoPath);
        const bool same = installed == was.game.Installed && banner == was.HasBanner && logo == was.HasLogo;
        if (same && !checked) continue;
        if (!checked) {
            // Copied only from the first difference on.
            checked = std::make_shared<std::vector<ListedGame>>(current->begin(), current->begin() + i);
            checked->reserve(current->size());
        }
        checked->push_back(was);
        checked->back().game.Installed = installed;
        checked->back().HasBanner = banner;
        checked->back().HasLogo = logo;
    }
    if (checked) put(std::move(checked));
}

bool GameList::erase(std::string_view id) {
    // Read, filter and put back as one writer: a list published meanwhile is
    // never replaced by one filtered from its predecessor.
    std::lock_guard writing(writeLock_);
    const GameListCopy current = copy();
    auto list = std::make_shared<std::vector<ListedGame>>();
    list->reserve(current->size());
    bool found = false;
    for (const auto& entry : *current) {
        if (entry.game.ID == id) found = true;
        else list->push_back(entry);
    }
    if (found) put(std::move(list));
    return found;
}

GameListCopy GameList::copy() const {
    std::shared_lock lock(lock_);
    return list_;
}

std::optional<Game> GameList::find(std::string_view id) const {
    const GameListCopy list = copy();
    for (const auto& entry : *list)
        if (entry.game.ID == id) return entry.game;
    return std::nullopt;
}

std::size_t GameList::size() const { return copy()->size(); }

}  // namespace corvane
