#include "library/library_store.h"

#include <unordered_map>

#include "platform/fs.h"
#include "support/record_schema.h"
#include "support/text.h"

namespace corvane {
namespace {

// The repairs every load makes; whether any of them changed the entry. The
// installed flag only when the folders are looked at.
bool repairLoaded(Game& g, bool checkFolders) {
    bool changed = false;
    auto put = [&](auto& field, auto value) {
        if (field == value) return;
        field = std::move(value);
        changed = true;
    };
    put(g.CorvaneGameID, ensureCorvaneGameID(g));
    if (checkFolders) put(g.Installed, installedNow(g));
    if (g.Kind == GameKind::Game) put(g.Owned, true);
    return changed;
}

// The one list of an entry's fields: the decoder, toJson and the direct
// encoder of library.json all walk it.
constexpr auto kGameFields = std::to_array<Field<Game>>({
    {"id", &Game::ID},
    {"corvane_game_id", &Game::CorvaneGameID},
    {"name", &Game::Name},
    {"publisher", &Game::Publisher},
    {"developer", &Game::Developer},
    {"store_app_id", &Game::StoreAppID, Presence::UnlessEmpty},
    {"manufacturer", &Game::Manufacturer},
    {"kind", EnumMember<Game>{[](const Game& g) { return kindText(g); }, setKind}},
    {"install_location", &Game::InstallLocation},
    {"launch_target", &Game::LaunchTarget},
    {"launch_args", &Game::LaunchArgs},
    {"size_bytes", &Game::SizeBytes},
    {"banner_path", &Game::BannerPath},
    {"logo_path", &Game::LogoPath},
    {"executable", &Game::Executable},
    {"source", &Game::Source},
    {"owned", &Game::Owned},
    {"installed", &Game::Installed},
    {"last_played", &Game::LastPlayed},
});

}  // namespace

Json toJson(const Game& g) { return recordToJson(g, kGameFields); }

// Entries are built straight from the parser's events: a library of
// thousands of entries is read at every start, and a document tree per entry
// costs more than the entries themselves. A file that fails to parse anywhere
// still gives nothing.
std::vector<Game> decodeGameCache(std::string_view text) {
    return decodeRecordArray(text, kGameFields).value_or(std::vector<Game>{});
}

namespace {

// The text of indentedJSON for the whole array, built one entry at a time: a
// scan saves a library of thousands of entries often, and a document tree of
// all of them, its text and an escaped copy of that text cost far more memory
// and time than the file.
template <class EntryAt>
std::string encodeEntries(std::size_t count, EntryAt entryAt) {
    if (count == 0) return "[]";
    std::string out = "[\n";
    for (std::size_t i = 0; i < count; ++i) {
        // Each entry as indentedJSON(toJson(g)) writes it, one level deeper:
        // saving is the largest share of a rescan that finds nothing new.
        out += "  ";
        appendRecord(out, entryAt(i), kGameFields, 1);
        out += i + 1 < count ? ",\n" : "\n";
    }
    out += ']';
    return out;
}

}  // namespace

std::string encodeGameCache(const std::vector<Game>& games) {
    return encodeEntries(games.size(), [&](std::size_t i) -> const Game& { return games[i]; });
}

bool installedNow(const Game& g) { return g.InstallLocation.empty() ? g.Installed : platform::isDir(g.InstallLocation); }

LibraryStore::LibraryStore(std::string path) : path_(std::move(path)) {}

Result<platform::FileStamp> LibraryStore::saveEncodedLocked(const std::string& content) {
    // Compared in pieces: a copy of a large library's file would be the
    // largest single allocation of a scan.
    if (!platform::fileHolds(path_, content)) {
        if (auto written = platform::writeDataFile(path_, content); !written) {
            ownSave_.reset();
            return std::unexpected(written.error());
        }
    }
    ownSave_ = platform::fileStamp(path_);
    if (!ownSave_) return fail("Could not read back " + path_ + ".");
    return *ownSave_;
}

LoadedGameCache LibraryStore::loadLocked(bool wantStamp) const {
    LoadedGameCache out;
    const std::optional<platform::FileStamp> own = wantStamp ? ownSave_ : std::nullopt;
    // Stamped on both sides of the read: a file replaced in between is not
    // taken for the one this store saved.
    const auto before = own ? platform::fileStamp(path_) : std::nullopt;
    const auto bytes = platform::FileBytes::read(path_);
    if (!bytes) return out;
    out.games = decodeGameCache(bytes->view());
    bool repaired = false;
    for (auto& g : out.games) repaired = repairLoaded(g, true) || repaired;
    // Saving what this store saved gives the same text again: the encoding
    // of decoded entries is the encoding of the entries that were saved.
    if (own && !repaired && before == own && platform::fileStamp(path_) == own) out.unchangedStamp = own;
    return out;
}

bool LibraryStore::loadStoredInto(const EntrySink& sink) const {
    struct Repairing {
        const EntrySink& sink;
        void reserve(std::size_t n) { sink.reserve(n); }
        Game& begin() { return sink.begin(); }
        void end(Game& g) {
            repairLoaded(g, false);
            sink.end(g);
        }
    } repairing{sink};
    // Reading takes no lock: the file is only ever replaced whole.
    const auto bytes = platform::FileBytes::read(path_);
    return bytes && decodeRecordArrayInto(bytes->view(), kGameFields, repairing);
}

std::vector<Game> LibraryStore::load() const {
    // Reading takes no lock: the file is only ever replaced whole.
    return loadLocked(false).games;
}

LoadedGameCache LibraryStore::loadForScan() {
    std::lock_guard lock(lock_);
    LoadedGameCache out = loadLocked(true);
    ++scansOpen_;
    out.changesSeen = changesBase_ + changes_.size();
    return out;
}

void LibraryStore::endScan() {
    std::lock_guard lock(lock_);
    if (scansOpen_ > 0 && --scansOpen_ == 0) {
        changesBase_ += changes_.size();
        changes_.clear();
    }
}

Result<platform::FileStamp> LibraryStore::save(const std::vector<Game>& games) {
    const std::string content = encodeGameCache(games);
    std::lock_guard lock(lock_);
    return saveEncodedLocked(content);
}

Result<platform::FileStamp> LibraryStore::saveScan(const std::vector<Game*>& games, std::uint64_t& changesSeen) {
    std::lock_guard lock(lock_);
    const std::uint64_t end = changesBase_ + changes_.size();
    if (changesSeen < end) {
        // Indexed once: a sync may have logged a change for every entry.
        std::unordered_multimap<std::string_view, Game*> byID;
        byID.reserve(games.size());
        for (Game* g : games) byID.emplace(g->CorvaneGameID, g);
        for (std::uint64_t n = std::max(changesSeen, changesBase_); n < end; ++n) {
            const auto& [id, change] = changes_[n - changesBase_];
            auto [first, last] = byID.equal_range(id);
            for (auto it = first; it != last; ++it) change(*it->second);
        }
        changesSeen = end;
    }
    return saveEncodedLocked(encodeEntries(games.size(), [&](std::size_t i) -> const Game& { return *games[i]; }));
}

Result<> LibraryStore::changeEntry(const std::string& corvaneGameID, const EntryChange& change) {
    std::lock_guard lock(lock_);
    std::vector<Game> games = loadLocked(false).games;
    bool found = false;
    for (Game& g : games)
        if (g.CorvaneGameID == corvaneGameID) {
            change(g);
            found = true;
        }
    if (!found) return fail(ErrorKind::NotFound, "Library entry not found.");
    if (auto saved = saveEncodedLocked(encodeGameCache(games)); !saved) return std::unexpected(saved.error());
    // A running scan holds its own copy of the entries and saves it later: it
    // applies this change to that copy before its next save.
    if (scansOpen_ > 0) changes_.emplace_back(corvaneGameID, change);
    return {};
}

Result<> LibraryStore::changeEntries(const std::vector<std::pair<std::string, EntryChange>>& changes) {
    std::lock_guard lock(lock_);
    std::vector<Game> games = loadLocked(false).games;
    std::unordered_multimap<std::string_view, Game*> byID;
    byID.reserve(games.size());
    for (Game& g : games) byID.emplace(g.CorvaneGameID, &g);
    bool found = false;
    for (const auto& [id, change] : changes) {
        auto [first, last] = byID.equal_range(id);
        for (auto it = first; it != last; ++it) {
            change(*it->second);
            found = true;
        }
    }
    if (!found) return {};
    if (auto saved = saveEncodedLocked(encodeGameCache(games)); !saved) return std::unexpected(saved.error());
    if (scansOpen_ > 0) changes_.insert(changes_.end(), changes.begin(), changes.end());
    return {};
}

bool LibraryStore::isStill(const platform::FileStamp& stamp) const { return platform::fileStamp(path_) == stamp; }

}  // namespace corvane
