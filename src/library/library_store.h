#pragma once
// library.json: the whole library between runs. The library store is the only
// code that reads or writes the file: its encoding, its load repairs and its
// atomic replacement. The library model (library_model.h) is its one user
// while the program runs.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs.h"
#include "rules/game.h"
#include "rules/game_id.h"
#include "support/error.h"
#include "support/json_text.h"

namespace corvane {

Json toJson(const Game& game);

// Lenient: keys matched without regard to case, unknown keys ignored, a wrong-
// typed field left empty; anything but a JSON array gives an empty library.
// Elements that are not objects are dropped.
std::vector<Game> decodeGameCache(std::string_view text);

// The array, two-space indent, no trailing line feed, markup characters escaped.
std::string encodeGameCache(const std::vector<Game>& games);

// The repairs a load makes to an entry (its stable game id, owned for
// games, and with checkFolders its installed flag); whether any changed it.
bool repairStoredEntry(Game& game, bool checkFolders);

// The installed flag as a load repairs it: for an entry with an install
// folder, whether the folder is there now; otherwise the stored flag.
bool installedNow(const Game& game);

class LibraryStore {
public:
    explicit LibraryStore(std::string path);
    LibraryStore(const LibraryStore&) = delete;
    LibraryStore& operator=(const LibraryStore&) = delete;

    const std::string& path() const { return path_; }

    // The stored library with its load repairs (library id, installed flag
    // from the folder, owned for games); hidden entries included. Never writes.
    std::vector<Game> load() const;

    // The same without looking at the folders (the installed flags are the
    // stored ones), each entry decoded straight into the place the caller
    // gives and handed back complete: start-up builds the shown list this way
    // and checks the folders afterwards (GameList::checkFiles), as a
    // list of thousands of entries built and then moved into another costs a
    // page fault per page twice in a fresh process. reserve is told first how
    // many entries the file probably holds; begin gives a default entry to
    // fill; end gets it with its repairs made. False when the file is missing
    // or does not parse: the entries handed over are then to be dropped.
    struct EntrySink {
        std::function<void(std::size_t expected)> reserve;
        std::function<Game&()> begin;
        std::function<void(Game&)> end;
    };
    bool loadStoredInto(const EntrySink& sink) const;

    // Replaces library.json with the sequence, atomically; a save that would
    // write the bytes already on disk is skipped.
    Result<> save(const std::vector<Game>& games);
    // The same for count entries handed over one by one, in order.
    Result<> save(std::size_t count, const std::function<const Game&(std::size_t)>& entryAt);

    // Whether library.json is still the file that the last save of this
    // store wrote or found holding its text: written by nobody since.
    bool holdsLastSave() const;

private:
    Result<> saveEncoded(const std::string& content);

    const std::string path_;
    mutable std::mutex lock_;
    // The file the last save wrote or found holding exactly its text.
    std::optional<platform::FileStamp> ownSave_;
};

}  // namespace corvane
