#pragma once
// The library as the page sees it now: the visible entries in library order,
// each with whether its banner and logo can be shown. The list is replaced
// whole and read as a shared, unchanging copy, so readers never hold the lock
// across their own work, and no status poll looks at picture files.
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string_view>
#include <vector>

#include "rules/game.h"

namespace corvane {

class LibraryStore;
struct UserConfig;

struct ListedGame {
    Game game;
    bool HasBanner = false;
    bool HasLogo = false;
};

using GameListCopy = std::shared_ptr<const std::vector<ListedGame>>;

class GameList {
public:
    GameList();
    GameList(const GameList&) = delete;
    GameList& operator=(const GameList&) = delete;

    // Replaces the list; the picture files are looked at here, before the lock.
    void replace(std::vector<Game> games);
    // Replaces the list with the visible entries of the stored library,
    // decoded straight into it, without looking at any file: installed flags
    // as stored, and a picture counts as present when its path names one.
    // Start-up shows the library this way at once and looks at the files
    // afterwards, through checkFiles. A missing or damaged file gives an
    // empty list.
    void loadUnchecked(const LibraryStore& store, const UserConfig& cfg);
    // Looks at every entry's install folder and pictures, and publishes the
    // list again when anything differs from what it holds.
    void checkFiles();
    // Drops the entries with this id; false when there were none.
    bool erase(std::string_view id);

    GameListCopy copy() const;
    std::optional<Game> find(std::string_view id) const;
    std::size_t size() const;

private:
    void put(GameListCopy list);
    std::mutex writeLock_;  // one writer at a time; readers only take lock_
    mutable std::shared_mutex lock_;
    GameListCopy list_;
};

}  // namespace corvane
