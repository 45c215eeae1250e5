#pragma once
// The library while the program runs: every entry, read from library.json
// once and held here as the one source of truth. Every writer goes through
// the model: a scan files its titles into a scan session and commits them,
// the cloud sync and the routes change entries by stable game id or replace
// the list, and a settings change re-derives what the page sees. The visible
// list is derived here and nowhere else; one revision number moves with every
// change, so polls compare numbers instead of contents. library.json is the
// model's copy on disk, written whole by one coalescing writer.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "library/game_list.h"
#include "library/library_store.h"
#include "library/settings_store.h"
#include "rules/game.h"
#include "support/error.h"

namespace corvane {

// A change to the entries that carry one stable game id.
using EntryChange = std::function<void(Game&)>;
// Several changes by stable game id, applied in order.
using EntryChanges = std::vector<std::pair<std::string, EntryChange>>;

// How often a running scan's commits reach the page and the disk: at most
// this often, and never more often than four times what the work costs, so
// that its share of a scan stays bounded however large the library grows.
// 0: with every commit.
struct CommitSpacing {
    std::int64_t publishIntervalMs = 250;
    std::int64_t saveIntervalMs = 500;
};

class LibraryScan;

// Readies an earlier entry for a scan (its installed flag from the folder,
// and whatever else the scan's rules repair); false leaves it out.
using EarlierRepair = std::function<bool(Game&)>;

class LibraryModel {
public:
    LibraryModel(std::string path, const SettingsStore& settings);
    ~LibraryModel();
    LibraryModel(const LibraryModel&) = delete;
    LibraryModel& operator=(const LibraryModel&) = delete;

    const std::string& path() const { return file_.path(); }

    // Reads library.json into the model and publishes its visible entries at
    // once, without looking at any file: installed flags as stored, a picture
    // counted as present when its path names one (checkFiles looks later). A
    // missing or damaged file gives an empty library. The app calls it once.
    void loadStored();
    // Looks at every entry's install folder and pictures; what differs is
    // taken into the entries and published. Saves nothing by itself.
    void checkFiles();

    // The visible entries as the page sees them, a shared unchanging copy.
    GameListCopy visible() const { return list_.copy(); }
    const GameList& list() const { return list_; }
    std::optional<Game> findVisible(std::string_view id) const { return list_.find(id); }
    // Every entry, hidden ones included, in library order.
    std::vector<Game> entries() const;
    // Visits every entry as it is now, without copying any.
    void forEachEntry(const std::function<void(const Game&)>& each) const;
    std::size_t size() const;
    // Moves whenever the entries or the visible list change.
    std::uint64_t revision() const;

    // Changes every entry with this stable game id and saves. NotFound when
    // none has it; a failed save is the error (the change stays in memory and
    // the next change or save writes it).
    Result<> apply(const std::string& corvaneGameID, const EntryChange& change);
    // Several changes in one save; ids that no entry carries are passed over.
    Result<> applyAll(const EntryChanges& changes);
    // Adds an entry the user made (Conflict when its stable game id is taken).
    Result<> add(Game entry);
    // Removes every entry with this stable game id for good, from an open
    // scan's result too (NotFound when none has it).
    Result<> erase(const std::string& corvaneGameID);
    // Replaces every entry (a restore, a sync that brings the whole list).
    Result<> replace(std::vector<Game> entries);
    // The settings changed (hidden entries, the launcher and app toggles):
    // the visible list is derived again from the settings as they are now.
    void settingsChanged();
    // Writes the entries unless the file already holds them: the exit's last
    // try for a change whose own save failed.
    Result<> save();

    // Opens the scan session (one at a time: nullptr while one is open).
    // The session starts from the entries as they are now, each readied by
    // the repair.
    std::unique_ptr<LibraryScan> openScan(CommitSpacing spacing = {}, const EarlierRepair& repair = {});

private:
    friend class LibraryScan;
    using Entry = std::shared_ptr<const Game>;
    using PictureFlagsArg = std::unordered_map<const Game*, std::pair<bool, bool>>;

    // Derives the visible list from the entries and the settings as they are
    // now; publishes it (and moves the revision) when it differs. Picture
    // flags as given, else as the last list had them for the same entry,
    // else looked at.
    void publishLocked(const PictureFlagsArg* flags);
    Result<> saveUnlessWritten();
    // Applies the changes to every live copy of the entries with their ids:
    // the model's and an open scan's. Whether any entry had one of the ids.
    bool applyAllLocked(const EntryChanges& changes);

    LibraryStore file_;
    const SettingsStore& settings_;
    GameList list_;
    mutable std::mutex lock_;
    std::vector<Entry> entries_;
    // Written under lock_, read without it: every poll asks, and a scan may
    // hold the lock while it looks at thousands of folders.
    std::atomic<std::uint64_t> revision_ = 0;
    // Revision of the entries (not the visible list), and the one on disk.
    std::atomic<std::uint64_t> entriesRevision_ = 0;
    std::uint64_t savedRevision_ = 0;
    std::mutex writeLock_;  // one write in flight
    LibraryScan* scan_ = nullptr;
};

// A scan's view of the model. The result starts out holding every usable
// earlier entry under its identity key and receives every filed title; what
// it holds when the session finishes is the new library. Changes by id that
// other writers make meanwhile reach the result, the earlier entries and a
// title in flight alike, so no scan save undoes them.
class LibraryScan {
public:
    ~LibraryScan();
    LibraryScan(const LibraryScan&) = delete;
    LibraryScan& operator=(const LibraryScan&) = delete;

    // How many entries the result holds.
    std::size_t size() const;
    // The entry a candidate filed under key merges with: the result's entry
    // of that key; else an earlier entry of the same folder (byFolder) or of
    // the same id. Until the title is filed, changes by id to that entry are
    // kept for it; several titles may be in flight at once.
    std::optional<Game> earlierFor(const Game& candidate, const std::string& key, bool byFolder);
    // Stores the title under its key (one entry per Steam app: an earlier
    // entry of the same app under another key makes way).
    void file(const std::string& key, Game title);
    // Publishes the result's visible entries when it changed since and the
    // spacing allows (always when forced).
    void publish(bool force);
    // Saves the result when it changed and the spacing allows.
    void saveIfDue();
    // The installed entries without a size, with their places in library order.
    struct UnsizedFolder {
        std::size_t position;
        std::string key, name, folder;
    };
    struct Unsized {
        std::size_t total = 0;  // entries in the result
        std::vector<UnsizedFolder> folders;
    };
    Unsized unsizedFolders() const;
    void setSize(const std::string& key, std::int64_t size);
    // The result becomes the library: published and saved (unless the file
    // is the one last saved and nothing changed). Ends the session.
    void finish();

private:
    friend class LibraryModel;
    using Clock = std::chrono::steady_clock;
    using Entry = std::shared_ptr<const Game>;
    LibraryScan(LibraryModel& model, CommitSpacing spacing);

    void startLocked(const std::vector<Entry>& entries, const EarlierRepair& repair);
    void applyAllLocked(const EntryChanges& changes, bool& found);
    void replaceLocked(const std::vector<Entry>& entries);
    void addLocked(const Entry& entry);
    void eraseLocked(const std::string& corvaneGameID);
    // Indexes an entry the user added by its folder and its program, where a
    // scan's find of the same game meets it.
    void indexAddedLocked(const Game& g, std::size_t at);
    const Game* addedEntryLocked(const Game& candidate);
    // The result in library order (lower-cased name; equal names by key).
    std::vector<std::pair<const std::string*, Entry>> keyedOrderLocked() const;
    std::vector<Entry> orderLocked() const;
    void commitLocked();
    bool keepEarlierSteamEntry(const std::string& key, const Game& g);

    LibraryModel& model_;
    const CommitSpacing spacing_;
    std::map<std::string, Entry> result_;
    std::vector<Entry> earlier_;
    std::unordered_map<std::string, std::size_t> earlierByLocation_;
    std::unordered_map<std::string, std::size_t> earlierById_;
    // Entries the user added, by folder and by program.
    std::unordered_map<std::string, std::size_t> addedByPlace_;
    // Stable game ids of an entry the user added that a find merged with ->
    // the key it stood under, which the merged title replaces when filed.
    std::unordered_map<std::string, std::string> movedFrom_;
    // Stable game ids removed for good while the scan ran.
    std::unordered_set<std::string> erased_;
    // Steam app id -> the key of the one entry filed for it.
    std::unordered_map<std::string, std::string> steamKeys_;
    // Stable game ids of the titles in flight, and the changes made to them meanwhile.
    std::vector<std::string> inFlight_;
    EntryChanges heldChanges_;
    bool changed_ = false;       // the result differs from what was last committed
    bool listChanged_ = true;    // the visible list has not seen the latest result
    bool finished_ = false;
    Clock::time_point lastSave_{}, lastPublish_{};
    Clock::duration saveCost_{}, publishCost_{};
};

}  // namespace corvane
