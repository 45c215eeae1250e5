/*
 * Holds the library's entries in memory, saves them to the stored file and publishes the visible
 * ones as a GameList. Entries are shared and never changed in place: a change puts a new entry in
 * the old one's place, so copied pointers serve as a snapshot and comparing pointers shows what
 * changed. A LibraryScan builds its own keyed result beside the model and commits it from time to
 * time; edits made meanwhile go to both. The model's lock_ guards the scan's maps too, and methods
 * ending in Locked expect it to be held. Saving takes writeLock_ first and lock_ inside it.
 */
#include "library/library_model.h"

#include <algorithm>
#include <unordered_set>

#include "library/views.h"
#include "platform/native_path.h"
#include "rules/identity.h"
#include "support/case_fold.h"
#include "support/path_text.h"
#include "support/text.h"

namespace corvane {
namespace {

using Clock = std::chrono::steady_clock;
using Entry = std::shared_ptr<const Game>;
// Whether an entry's banner and logo can be shown, by the entry they were told of.
using PictureFlags = std::unordered_map<const Game*, std::pair<bool, bool>>;

// Folded as Windows compares folder names, so "Ä" and "ä" name one folder.
std::string locationKey(const std::string& location) {
    return foldCase(cleanPath(location, platform::kNativePathStyle));
}
std::string idKey(const std::string& id) { return lowerCaseText(trimSpace(id)); }

// Work that copies or encodes the whole library waits its interval, and also
// kCostFactor times what it cost the last time, so that its share of a scan
// stays bounded however large the library grows: without the second rule a
// library of tens of thousands of entries would spend most of a scan
// re-encoding itself. An interval of 0 turns spacing off.
constexpr int kCostFactor = 4;
// Time counts from the start of one run to the start of the next. With an interval of 500 ms, a
// run that cost 50 ms is due again after 500 ms, but one that cost 300 ms only after 1200 ms, so
// it takes at most about a quarter of the time.
bool due(Clock::time_point now, Clock::time_point last, std::int64_t intervalMs, Clock::duration cost) {
    if (intervalMs <= 0) return true;
    return now - last >= std::max<Clock::duration>(std::chrono::milliseconds(intervalMs), kCostFactor * cost);
}

// Indexes every entry of the list by stable game id.
template <class List, class Get>
std::unordered_multimap<std::string_view, std::size_t> byGameID(const List& list, Get get) {
    // A multimap, because several entries may carry the same id and a change has to reach each of
    // them.
    std::unordered_multimap<std::string_view, std::size_t> index;
    index.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) index.emplace(get(list[i]).CorvaneGameID, i);
    return index;
}

// The old entry may still be in a published list or in a save that is being encoded, so it stays
// as it is. The new address is also what tells publishLocked that the entry changed.
Entry changedCopy(const Entry& entry, const EntryChange& change) {
    Game g = *entry;
    change(g);
    return std::make_shared<const Game>(std::move(g));
}

}  // namespace

LibraryModel::LibraryModel(std::string path, const SettingsStore& settings)
    : file_(std::move(path)), settings_(settings) {}

LibraryModel::~LibraryModel() = default;

void LibraryModel::loadStored() {
    std::vector<Entry> entries;
    Game scratch;
    // scratch is reset before each record, so that a field missing from one record does not keep
    // the value of the record before.
    const bool loaded = file_.loadStoredInto({.reserve = [&](std::size_t n) { entries.reserve(n); },
                                              .begin = [&]() -> Game& { return scratch = Game{}; },
                                              .end = [&](Game& g) {
                                                  entries.push_back(std::make_shared<const Game>(std::move(g)));
                                              }});
    // A load that fails halfway may already have delivered entries; a partial library is not kept.
    if (!loaded) entries.clear();
    // Nothing is looked at yet: a picture counts when its path names one.
    PictureFlags flags;
    flags.reserve(entries.size());
    for (const Entry& e : entries) flags[e.get()] = {namesWebImage(e->BannerPath), namesWebImage(e->LogoPath)};
    std::lock_guard lock(lock_);
    entries_ = std::move(entries);
    // Equal numbers mean that the entries match the file, so saveUnlessWritten has nothing to
    // write until something changes.
    savedRevision_ = ++entriesRevision_;
    publishLocked(&flags);
}

// Works in three steps: copy the pointers under the lock, look at the disk without it, then bring
// the findings back under it. It does not save; a repair waits for the next save.
void LibraryModel::checkFiles() {
    std::vector<Entry> entries;
    {
        std::lock_guard lock(lock_);
        entries = entries_;
    }
    // Looked at without the lock: thousands of folders and pictures.
    std::unordered_map<const Game*, Entry> repaired;
    // Both maps are keyed by address. The local entries and repaired keep those objects alive, so
    // no new entry can turn up at an address used here.
    PictureFlags flags;
    flags.reserve(entries.size());
    for (const Entry& e : entries) {
        Entry now = e;
        // Only an entry whose installed state differs gets a new copy; the others keep their
        // address and so do not look changed.
        if (const bool installed = installedNow(*e); installed != e->Installed) {
            now = changedCopy(e, [installed](Game& g) { g.Installed = installed; });
            repaired[e.get()] = now;
        }
        flags[now.get()] = {isWebImage(now->BannerPath), isWebImage(now->LogoPath)};
    }
    std::lock_guard lock(lock_);
    // Entries changed meanwhile keep their change; the rest take the repair.
    for (Entry& e : entries_)
        if (auto it = repaired.find(e.get()); it != repaired.end()) e = it->second;
    // Counts the repairs as a change, so that the next save does not take the file for current.
    if (!repaired.empty()) ++entriesRevision_;
    publishLocked(&flags);
}

// Calls back without the lock, so a slow callback blocks nobody; it sees the entries as they were
// at the start.
void LibraryModel::forEachEntry(const std::function<void(const Game&)>& each) const {
    std::vector<Entry> entries;
    {
        std::lock_guard lock(lock_);
        entries = entries_;
    }
    for (const Entry& e : entries) each(*e);
}

std::vector<Game> LibraryModel::entries() const {
    std::vector<Entry> entries;
    {
        std::lock_guard lock(lock_);
        entries = entries_;
    }
    // The full copies are made after the lock is released; under it only pointers were copied.
    std::vector<Game> out;
    out.reserve(entries.size());
    for (const Entry& e : entries) out.push_back(*e);
    return out;
}

std::size_t LibraryModel::size() const {
    std::lock_guard lock(lock_);
    return entries_.size();
}

// Both counters only go up, so the sum moves when either does. Hiding an entry by a setting moves
// revision_ alone; changing an entry that is hidden moves entriesRevision_ alone.
std::uint64_t LibraryModel::revision() const { return revision_.load() + entriesRevision_.load(); }

// Builds the visible list from entries_ and publishes it if it differs from the last one. given
// holds picture flags the caller has just worked out; with null, those of the last list are used
// again.
void LibraryModel::publishLocked(const PictureFlagsArg* given) {
    const UserConfig cfg = settings_.current();
    // Held to the end of the method, so the addresses taken from it as keys stay in use and cannot
    // belong to a newer entry.
    const GameListCopy previous = list_.copy();
    PictureFlags known;
    if (!given) {
        // An entry the last list held has the same paths: its flags stand.
        known.reserve(previous->size());
        for (const ListedGame& l : *previous) known[l.game.get()] = {l.HasBanner, l.HasLogo};
    }
    const PictureFlags& flags = given ? *given : known;
    auto list = std::make_shared<std::vector<ListedGame>>();
    list->reserve(entries_.size());
    for (const Entry& e : entries_) {
        if (!isVisible(*e, cfg)) continue;
        auto it = flags.find(e.get());
        // An entry without known flags is new, changed or was hidden until now. Its pictures are
        // looked at here, under the lock, which is cheap for a few entries but not for a whole
        // library.
        const auto [banner, logo] =
            it != flags.end() ? it->second : std::pair(isWebImage(e->BannerPath), isWebImage(e->LogoPath));
        list->push_back({e, banner, logo});
    }
    // Comparing addresses is enough, because every change makes a new entry.
    const bool same = list->size() == previous->size() &&
                      std::equal(list->begin(), list->end(), previous->begin(), [](const auto& a, const auto& b) {
                          return a.game == b.game && a.HasBanner == b.HasBanner && a.HasLogo == b.HasLogo;
                      });
    if (same) return;
    list_.publish(std::move(list));
    // Counted after publishing, so whoever sees this counter move finds the new list.
    ++revision_;
}

// Applies each change to every copy of its entry: in entries_ and, during a scan, in the scan's
// own maps. A change can therefore run several times for one call and should depend on nothing but
// the Game it is given. Returns whether any id was found.
bool LibraryModel::applyAllLocked(const EntryChanges& changes) {
    bool found = false;
    // Built once for all changes, so that a long list of changes does not walk the library once
    // for each.
    const auto index = byGameID(entries_, [](const Entry& e) -> const Game& { return *e; });
    for (const auto& [id, change] : changes) {
        auto [first, last] = index.equal_range(id);
        for (auto it = first; it != last; ++it) {
            entries_[it->second] = changedCopy(entries_[it->second], change);
            found = true;
        }
    }
    // Without this the scan's next commit would put its unchanged copy back. It also sets found
    // for a title that so far only the scan knows.
    if (scan_) scan_->applyAllLocked(changes, found);
    if (found) {
        ++entriesRevision_;
        publishLocked(nullptr);
    }
    return found;
}

Result<> LibraryModel::apply(const std::string& corvaneGameID, const EntryChange& change) {
    {
        std::lock_guard lock(lock_);
        if (!applyAllLocked({{corvaneGameID, change}})) return fail(ErrorKind::NotFound, "Library entry not found.");
    }
    // Called after lock_ is released, since saving takes it again. If the write fails, the error
    // is returned but the change stays in memory, and a later save tries again.
    return saveUnlessWritten();
}

Result<> LibraryModel::applyAll(const EntryChanges& changes) {
    {
        std::lock_guard lock(lock_);
        // Ids that match nothing are passed over; if none matches, the call succeeds without a
        // write.
        if (!applyAllLocked(changes)) return {};
    }
    return saveUnlessWritten();
}

Result<> LibraryModel::add(Game entry) {
    {
        std::lock_guard lock(lock_);
        for (const Entry& e : entries_)
            if (e->CorvaneGameID == entry.CorvaneGameID)
                return fail(ErrorKind::Conflict, "The library already has an entry with this id.");
        auto added = std::make_shared<const Game>(std::move(entry));
        // In library order, as a scan would have placed it.
        const std::string name = lowerCaseText(added->Name);
        // The new entry goes before the first greater name and so after equal ones: "Braid" added
        // to "Abzu", "braid", "Celeste" lands between "braid" and "Celeste".
        const auto at = std::find_if(entries_.begin(), entries_.end(),
                                     [&](const Entry& e) { return lowerCaseText(e->Name) > name; });
        entries_.insert(at, added);
        // The scan's commit replaces entries_ as a whole, so an entry it did not know would
        // vanish.
        if (scan_) scan_->addLocked(added);
        ++entriesRevision_;
        publishLocked(nullptr);
    }
    return saveUnlessWritten();
}

Result<> LibraryModel::erase(const std::string& corvaneGameID) {
    {
        std::lock_guard lock(lock_);
        const std::size_t before = entries_.size();
        std::erase_if(entries_, [&](const Entry& e) { return e->CorvaneGameID == corvaneGameID; });
        const bool found = entries_.size() != before;
        // Told even when entries_ lacks the id, because the scan may hold the title or be working
        // on it.
        if (scan_) scan_->eraseLocked(corvaneGameID);
        if (!found) return fail(ErrorKind::NotFound, "Library entry not found.");
        ++entriesRevision_;
        publishLocked(nullptr);
    }
    return saveUnlessWritten();
}

Result<> LibraryModel::replace(std::vector<Game> games) {
    {
        std::lock_guard lock(lock_);
        std::vector<Entry> entries;
        entries.reserve(games.size());
        for (Game& g : games) {
            repairStoredEntry(g, false);
            entries.push_back(std::make_shared<const Game>(std::move(g)));
        }
        // Has to come before the move below, which leaves entries empty.
        if (scan_) scan_->replaceLocked(entries);
        entries_ = std::move(entries);
        ++entriesRevision_;
        publishLocked(nullptr);
    }
    return saveUnlessWritten();
}

// Visibility depends on the settings, so the list is built again; the entries stay the same and
// nothing needs saving.
void LibraryModel::settingsChanged() {
    std::lock_guard lock(lock_);
    publishLocked(nullptr);
}

Result<> LibraryModel::save() { return saveUnlessWritten(); }

Result<> LibraryModel::saveUnlessWritten() {
    // One write in flight. A writer that waited here finds its entries
    // written by the one before it, or writes the latest entries itself,
    // which covers every change made while it waited.
    std::lock_guard writing(writeLock_);
    std::vector<Entry> entries;
    std::uint64_t revision = 0;
    {
        std::lock_guard lock(lock_);
        // Matching numbers are not enough: the file itself must also still hold what was last
        // saved.
        if (savedRevision_ == entriesRevision_ && file_.holdsLastSave()) return {};
        entries = entries_;
        // Taken under the same lock as the entries, so the number belongs to exactly this
        // snapshot. If the snapshot is 7 and a change makes 8 during the write, savedRevision_
        // becomes 7 and the next call writes again.
        revision = entriesRevision_;
    }
    // Encoded without the lock: the entries never change in place.
    auto saved = file_.save(entries.size(), [&](std::size_t i) -> const Game& { return *entries[i]; });
    // savedRevision_ stays as it was, so the next save tries again.
    if (!saved) return saved;
    std::lock_guard lock(lock_);
    // loadStored may have set a higher number while the file was being written; that one is kept.
    savedRevision_ = std::max(savedRevision_, revision);
    return {};
}

std::unique_ptr<LibraryScan> LibraryModel::openScan(CommitSpacing spacing, const EarlierRepair& repair) {
    std::lock_guard lock(lock_);
    // One scan at a time: the caller gets null while another is open.
    if (scan_) return nullptr;
    std::unique_ptr<LibraryScan> scan(new LibraryScan(*this, spacing));
    scan->startLocked(entries_, repair);
    // The model only borrows the scan, which the caller owns; finish() clears this pointer. The
    // scan refers to the model, so the model has to outlive it.
    scan_ = scan.get();
    return scan;
}

// ---- the scan session ----

LibraryScan::LibraryScan(LibraryModel& model, CommitSpacing spacing) : model_(model), spacing_(spacing) {}

LibraryScan::~LibraryScan() {
    // A scan dropped early still hands over what it has. Its result began with the earlier
    // entries, so titles it did not reach are not lost.
    if (!finished_) finish();
}

// Fills the result with the earlier entries and indexes them by id, folder and added place, so
// that earlierFor can match what the scan finds. An entry that repair turns down, or that has no
// identity key, does not enter the result.
void LibraryScan::startLocked(const std::vector<Entry>& entries, const EarlierRepair& repair) {
    earlier_.reserve(entries.size());
    for (const Entry& e : entries) {
        Game g = *e;
        if (repair && !repair(g)) continue;
        // An unrepaired entry keeps its address, so neither the comparison below nor publishLocked
        // takes it for changed.
        Entry entry = g == *e ? e : std::make_shared<const Game>(std::move(g));
        // earlier_.size() is the position the entry gets at the end of this round. Of entries with
        // the same id the last one wins.
        if (!entry->ID.empty()) earlierById_[idKey(entry->ID)] = earlier_.size();
        if (filedByFolder(*entry)) earlierByLocation_[locationKey(entry->InstallLocation)] = earlier_.size();
        indexAddedLocked(*entry, earlier_.size());
        if (std::string key = gameIdentityKey(*entry); !key.empty() && keepEarlierSteamEntry(key, *entry))
            result_[key] = entry;
        earlier_.push_back(std::move(entry));
    }
    // Whatever the start changed (a repair, an entry left out, the order)
    // is a change the next save writes.
    const std::vector<Entry> order = orderLocked();
    changed_ = order.size() != entries.size() || !std::equal(order.begin(), order.end(), entries.begin());
}

// Earlier scans filed a Steam game once per library that held a manifest of
// it. Of such entries the one the rule ranks first stays, the later played
// breaking a tie.
bool LibraryScan::keepEarlierSteamEntry(const std::string& key, const Game& g) {
    const std::string id = steamAppKey(g);
    // Anything that is not a Steam app is filed without this rule.
    if (id.empty()) return true;
    // Claims the app for this key; true obliges the caller to file the entry under it at once.
    // Both callers do, which is why the lookup of the other key below finds an entry.
    const auto [it, first] = steamKeys_.try_emplace(id, key);
    if (first || it->second == key) return true;
    const Game& other = *result_.at(it->second);
    if (steamAppKey(other) != id) {  // its key has since been taken by another entry
        it->second = key;
        return true;
    }
    // Without a higher rank the newcomer is left out and the entry already filed stays.
    if (!steamRecordOutranks(g, g.LastPlayed, other, other.LastPlayed)) return false;
    result_.erase(it->second);
    it->second = key;
    return true;
}

std::size_t LibraryScan::size() const {
    std::lock_guard lock(model_.lock_);
    return result_.size();
}

// Looks for the entry that a found title continues: by folder if asked, else by id. What the
// result already holds under the key goes before both, as it carries the latest state. An entry
// the user added is tried last, and only for an installed candidate.
std::optional<Game> LibraryScan::earlierFor(const Game& candidate, const std::string& key, bool byFolder) {
    std::lock_guard lock(model_.lock_);
    const Game* earlier = nullptr;
    if (byFolder)
        if (auto it = earlierByLocation_.find(locationKey(candidate.InstallLocation)); it != earlierByLocation_.end())
            earlier = earlier_[it->second].get();
    if (!earlier && !trimSpace(candidate.ID).empty())
        if (auto it = earlierById_.find(idKey(candidate.ID)); it != earlierById_.end())
            earlier = earlier_[it->second].get();
    if (auto it = result_.find(key); it != result_.end()) earlier = it->second.get();
    if (earlier && erased_.contains(earlier->CorvaneGameID)) earlier = nullptr;
    if (!earlier && candidate.Installed) earlier = addedEntryLocked(candidate);
    if (!earlier) return std::nullopt;
    // From here until file() gets a title with this id, changes to it are held, because the caller
    // works on a copy they cannot reach.
    inFlight_.push_back(earlier->CorvaneGameID);
    return *earlier;
}

void LibraryScan::indexAddedLocked(const Game& g, std::size_t at) {
    if (g.Source != kAddedSource) return;
    // Filed under its folder and its program, so either can match; the first entry to claim a
    // place keeps it.
    for (const std::string* place : {&g.InstallLocation, &g.Executable})
        if (!trimSpace(*place).empty()) addedByPlace_.try_emplace(locationKey(*place), at);
}

// A game the user added that the scan now finds (the same folder or
// program): the find merges with it, once, and takes its place.
const Game* LibraryScan::addedEntryLocked(const Game& candidate) {
    for (const std::string* place : {&candidate.InstallLocation, &candidate.Executable}) {
        if (trimSpace(*place).empty()) continue;
        auto it = addedByPlace_.find(locationKey(*place));
        if (it == addedByPlace_.end()) continue;
        const Entry& added = earlier_[it->second];
        std::erase_if(addedByPlace_, [&](const auto& kv) { return kv.second == it->second; });
        if (erased_.contains(added->CorvaneGameID)) continue;
        // Filed meanwhile under its key, perhaps changed: that copy is the one.
        const std::string key = gameIdentityKey(*added);
        auto inResult = result_.find(key);
        // The key may have passed to another entry since, so the id has to match as well.
        if (inResult == result_.end() || inResult->second->CorvaneGameID != added->CorvaneGameID) continue;
        // The find may be filed under a different key; file() uses this note to remove the entry
        // from the old one.
        movedFrom_[added->CorvaneGameID] = key;
        return inResult->second.get();
    }
    return nullptr;
}

void LibraryScan::addLocked(const Entry& entry) {
    if (std::string key = gameIdentityKey(*entry); !key.empty()) result_[key] = entry;
    // Indexed before the push, while size() is still the position the entry is about to get.
    indexAddedLocked(*entry, earlier_.size());
    earlier_.push_back(entry);
    changed_ = listChanged_ = true;
}

void LibraryScan::eraseLocked(const std::string& corvaneGameID) {
    // Removing it from the result is not enough: a title in work would come back through file().
    // The id is remembered so that file() drops it and earlierFor no longer offers it.
    erased_.insert(corvaneGameID);
    if (std::erase_if(result_, [&](const auto& kv) { return kv.second->CorvaneGameID == corvaneGameID; }) > 0)
        changed_ = listChanged_ = true;
    std::erase_if(heldChanges_, [&](const auto& held) { return held.first == corvaneGameID; });
}

void LibraryScan::file(const std::string& key, Game title) {
    // Takes a finished title into the result. Held changes go in first, so that the comparison at
    // the end sees the title as it will be kept.
    std::lock_guard lock(model_.lock_);
    // What other writers changed of this title while it was worked on.
    for (const auto& [id, change] : heldChanges_)
        if (id == title.CorvaneGameID) change(title);
    std::erase_if(heldChanges_, [&](const auto& held) { return held.first == title.CorvaneGameID; });
    if (auto it = std::find(inFlight_.begin(), inFlight_.end(), title.CorvaneGameID); it != inFlight_.end())
        inFlight_.erase(it);
    // Removed for good while it was worked on.
    if (erased_.contains(title.CorvaneGameID)) return;
    if (auto moved = movedFrom_.find(title.CorvaneGameID); moved != movedFrom_.end()) {
        if (auto old = result_.find(moved->second);
            moved->second != key && old != result_.end() && old->second->CorvaneGameID == title.CorvaneGameID) {
            // The title moves to its new key; left under the old one as well, it would appear
            // twice.
            result_.erase(old);
            changed_ = listChanged_ = true;
        }
        movedFrom_.erase(moved);
    }
    // A fresh record of a Steam app replaces whatever entry stood for the
    // app under another key.
    if (const std::string id = steamAppKey(title); !id.empty()) {
        auto [at, first] = steamKeys_.try_emplace(id, key);
        if (!first && at->second != key) {
            result_.erase(at->second);
            at->second = key;
            changed_ = listChanged_ = true;
        }
    }
    auto it = result_.find(key);
    // An equal record keeps the old entry and sets no flag, so a scan that finds nothing new
    // causes no new list and no write.
    if (it != result_.end() && *it->second == title) return;
    result_[key] = std::make_shared<const Game>(std::move(title));
    changed_ = listChanged_ = true;
}

void LibraryScan::applyAllLocked(const EntryChanges& changes, bool& found) {
    // Pointers to the map's slots, so that a position from the index leads back to the slot to
    // replace.
    std::vector<Entry*> result;
    result.reserve(result_.size());
    for (auto& [key, e] : result_) result.push_back(&e);
    const auto inResult = byGameID(result, [](const Entry* e) -> const Game& { return **e; });
    const auto inEarlier = byGameID(earlier_, [](const Entry& e) -> const Game& { return *e; });
    for (const auto& [id, change] : changes) {
        for (auto [it, last] = inResult.equal_range(id); it != last; ++it) {
            Entry& e = *result[it->second];
            e = changedCopy(e, change);
            found = true;
            changed_ = listChanged_ = true;
        }
        // earlier_ is kept in step so that a later earlierFor hands out the changed entry. This
        // does not set found, since an entry here may no longer be in the result.
        for (auto [it, last] = inEarlier.equal_range(id); it != last; ++it)
            earlier_[it->second] = changedCopy(earlier_[it->second], change);
        if (std::find(inFlight_.begin(), inFlight_.end(), id) != inFlight_.end()) {
            // The copy being worked on is out of reach, so the change waits for file(). It counts
            // as found, because the title is still to be filed.
            heldChanges_.emplace_back(id, change);
            found = true;
        }
    }
}

void LibraryScan::replaceLocked(const std::vector<Entry>& entries) {
    result_.clear();
    steamKeys_.clear();
    for (const Entry& e : entries)
        if (std::string key = gameIdentityKey(*e); !key.empty() && keepEarlierSteamEntry(key, *e)) result_[key] = e;
    // These belong to the entries just replaced; file() accepts a title that is no longer listed
    // here.
    inFlight_.clear();
    heldChanges_.clear();
    changed_ = listChanged_ = true;
}

// The key pointers lead into result_, so they hold only under the lock and while their entries
// stay filed.
std::vector<std::pair<const std::string*, LibraryScan::Entry>> LibraryScan::keyedOrderLocked() const {
    // Lower-cased name order; equal names in key order, so that the same
    // library always gives the same file.
    std::vector<std::pair<std::string, std::pair<const std::string*, Entry>>> order;
    order.reserve(result_.size());
    for (const auto& [key, e] : result_) order.push_back({lowerCaseText(e->Name), {&key, e}});
    // Stable, so equal names keep the map's key order. Keys a, b, c with the names "Zuma",
    // "braid", "Braid" come out as b, c, a.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<const std::string*, Entry>> out;
    out.reserve(order.size());
    for (auto& [name, keyed] : order) out.push_back(std::move(keyed));
    return out;
}

std::vector<LibraryScan::Entry> LibraryScan::orderLocked() const {
    std::vector<Entry> out;
    out.reserve(result_.size());
    for (auto& [key, e] : keyedOrderLocked()) out.push_back(std::move(e));
    return out;
}

// Puts the scan's result in place of the model's entries without publishing or saving. changed_
// says that the result has moved on from those entries; listChanged_ says that a publish is still
// owed, so a commit made for a save leaves it set.
void LibraryScan::commitLocked() {
    if (!changed_) return;
    model_.entries_ = orderLocked();
    ++model_.entriesRevision_;
    changed_ = false;
}

void LibraryScan::publish(bool force) {
    std::lock_guard lock(model_.lock_);
    // Read after the lock is taken, so that waiting for it does not count as cost.
    const auto now = Clock::now();
    // force skips both the wait and the question whether anything changed.
    if (!force && !(listChanged_ && due(now, lastPublish_, spacing_.publishIntervalMs, publishCost_))) return;
    commitLocked();
    model_.publishLocked(nullptr);
    listChanged_ = false;
    lastPublish_ = now;
    publishCost_ = Clock::now() - now;
}

void LibraryScan::saveIfDue() {
    const auto now = Clock::now();
    {
        std::lock_guard lock(model_.lock_);
        if (!changed_) return;
        if (!due(now, lastSave_, spacing_.saveIntervalMs, saveCost_)) return;
        commitLocked();
    }
    (void)model_.saveUnlessWritten();
    // Set after a failed write too, so the next try waits out the interval like any other.
    lastSave_ = now;
    saveCost_ = Clock::now() - now;
}

LibraryScan::Unsized LibraryScan::unsizedFolders() const {
    std::lock_guard lock(model_.lock_);
    Unsized out;
    const auto order = keyedOrderLocked();
    out.total = order.size();
    // k is the place among all titles, not among the folders returned: if the second and fifth of
    // five lack a size, total is 5 and the places are 1 and 4.
    for (std::size_t k = 0; k < order.size(); ++k) {
        const Game& g = *order[k].second;
        // An added program's folder may be one that many share (/usr/bin).
        if (g.Installed && g.SizeBytes == 0 && g.Source != kAddedSource) out.folders.push_back({k, *order[k].first, g.Name, g.InstallLocation});
    }
    return out;
}

void LibraryScan::setSize(const std::string& key, std::int64_t size) {
    std::lock_guard lock(model_.lock_);
    auto it = result_.find(key);
    // The title may have been removed while its folder was measured; its size is then dropped. An
    // equal size changes nothing.
    if (it == result_.end() || it->second->SizeBytes == size) return;
    it->second = changedCopy(it->second, [size](Game& g) { g.SizeBytes = size; });
    changed_ = listChanged_ = true;
}

void LibraryScan::finish() {
    if (finished_) return;
    // Forced, so that the last finds reach the model and the page whatever the spacing says.
    publish(true);
    (void)model_.saveUnlessWritten();
    std::lock_guard lock(model_.lock_);
    // Cleared last, so that edits made until now still reach the scan. They are in entries_ as
    // well, and each editing call saves its own change, so none is lost when the scan goes.
    model_.scan_ = nullptr;
    finished_ = true;
}

}  // namespace corvane
