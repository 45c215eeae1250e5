#pragma once
// library.json: the whole library between runs. The library store is the only
// code that reads or writes the file; the scan and every writer that changes
// entries by stable game id go through it, so no writer undoes another's newer
// change.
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

// A change to the entries that carry one stable game id.
using EntryChange = std::function<void(Game&)>;

// The stored library as a scan starts from it: the entries with their load
// repairs, and the stamp of the file when saving exactly these entries in this
// order would write the file's own bytes again: the file is the one the last
// save of this store wrote or found, unchanged since, and loading repaired
// nothing. Nullopt otherwise, and whenever that cannot be told.
struct LoadedGameCache {
    std::vector<Game> games;
    std::optional<platform::FileStamp> unchangedStamp;
    // Where the scan stands among the changes by id (see LibraryStore::saveScan).
    std::uint64_t changesSeen = 0;
};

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

    // The same for a scan, which later saves through saveScan and ends with
    // endScan; changes by id made between the two reach the scan's entries.
    LoadedGameCache loadForScan();
    void endScan();

    // Replaces library.json with the sequence, atomically; a save that would
    // write the bytes already on disk is skipped. Gives the stamp of the file
    // that then holds exactly this sequence.
    Result<platform::FileStamp> save(const std::vector<Game>& games);

    // The scan's save of its own entries, without copying them: the changes by
    // id made since changesSeen are first applied to the scan's entries (so
    // they stay in the scan's later saves too), and changesSeen moves on.
    Result<platform::FileStamp> saveScan(const std::vector<Game*>& games, std::uint64_t& changesSeen);

    // Load, change the entries with this stable game id, save, under the
    // store's lock. NotFound when no entry has the id.
    Result<> changeEntry(const std::string& corvaneGameID, const EntryChange& change);

    // Several changes by stable game id in one load-change-save (a cloud sync
    // fills thousands of entries at once); ids that no entry carries are
    // passed over.
    Result<> changeEntries(const std::vector<std::pair<std::string, EntryChange>>& changes);

    // Whether library.json is still the file of that stamp: written by nobody since.
    bool isStill(const platform::FileStamp& stamp) const;

private:
    LoadedGameCache loadLocked(bool wantStamp) const;
    Result<platform::FileStamp> saveEncodedLocked(const std::string& content);

    const std::string path_;
    mutable std::mutex lock_;
    // The file the last save wrote or found holding exactly its text.
    std::optional<platform::FileStamp> ownSave_;
    // Changes by id, kept while a scan is open, numbered from changesBase_ + 1.
    std::vector<std::pair<std::string, EntryChange>> changes_;
    std::uint64_t changesBase_ = 0;
    int scansOpen_ = 0;
};

}  // namespace corvane
