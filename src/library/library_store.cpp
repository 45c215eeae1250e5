#include "library/library_store.h"

#include <unordered_map>

#include "platform/fs.h"
#include "support/record_schema.h"
#include "support/text.h"

namespace corvane {
namespace {

}  // namespace

bool repairStoredEntry(Game& g, bool checkFolders) {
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

namespace {

// A text of the found fields, read and written through the box: entries the
// user never changed hold none.
template <std::string FoundFields::*M>
constexpr EnumMember<Game> foundText() {
    return {[](const Game& g) -> std::string_view { return g.Found ? std::string_view((*g.Found).*M) : std::string_view(); },
            [](Game& g, std::string_view text) {
                if (text.empty() && !g.Found) return;
                g.Found.ensure().*M = std::string(text);
            }};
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
    {"work_dir", &Game::WorkDir, Presence::UnlessEmpty},
    {"size_bytes", &Game::SizeBytes},
    {"banner_path", &Game::BannerPath},
    {"logo_path", &Game::LogoPath},
    {"executable", &Game::Executable},
    {"source", &Game::Source},
    {"owned", &Game::Owned},
    {"installed", &Game::Installed},
    {"last_played", &Game::LastPlayed},
    {"play_time", &Game::PlayTime, Presence::UnlessEmpty},
    {"store_play_time", &Game::StorePlayTime, Presence::UnlessEmpty},
    {"measured_since_store", &Game::MeasuredSinceStore, Presence::UnlessEmpty},
    // Read by this launcher only; older ones pass it over.
    {"artwork_not_found_at", &Game::ArtworkNotFoundAt, Presence::UnlessEmpty},
    // The user's own choices and what the scans found for those fields.
    {"user_set", &Game::UserSet, Presence::UnlessEmpty},
    {"found_name", foundText<&FoundFields::Name>(), Presence::UnlessEmpty},
    {"found_banner_path", foundText<&FoundFields::BannerPath>(), Presence::UnlessEmpty},
    {"found_logo_path", foundText<&FoundFields::LogoPath>(), Presence::UnlessEmpty},
    {"found_launch_target", foundText<&FoundFields::LaunchTarget>(), Presence::UnlessEmpty},
    {"found_executable", foundText<&FoundFields::Executable>(), Presence::UnlessEmpty},
    {"found_launch_args", foundText<&FoundFields::LaunchArgs>(), Presence::UnlessEmpty},
    {"found_work_dir", foundText<&FoundFields::WorkDir>(), Presence::UnlessEmpty},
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

Result<> LibraryStore::saveEncoded(const std::string& content) {
    std::lock_guard lock(lock_);
    // Compared in pieces: a copy of a large library's file would be the
    // largest single allocation of a save.
    if (!platform::fileHolds(path_, content)) {
        if (auto written = platform::writeDataFile(path_, content); !written) {
            ownSave_.reset();
            return std::unexpected(written.error());
        }
    }
    ownSave_ = platform::fileStamp(path_);
    if (!ownSave_) return fail("Could not read back " + path_ + ".");
    return {};
}

bool LibraryStore::loadStoredInto(const EntrySink& sink) const {
    struct Repairing {
        const EntrySink& sink;
        void reserve(std::size_t n) { sink.reserve(n); }
        Game& begin() { return sink.begin(); }
        void end(Game& g) {
            repairStoredEntry(g, false);
            sink.end(g);
        }
    } repairing{sink};
    // Reading takes no lock: the file is only ever replaced whole.
    const auto bytes = platform::FileBytes::read(path_);
    return bytes && decodeRecordArrayInto(bytes->view(), kGameFields, repairing);
}

std::vector<Game> LibraryStore::load() const {
    // Reading takes no lock: the file is only ever replaced whole.
    const auto bytes = platform::FileBytes::read(path_);
    if (!bytes) return {};
    std::vector<Game> games = decodeGameCache(bytes->view());
    for (auto& g : games) repairStoredEntry(g, true);
    return games;
}

Result<> LibraryStore::save(const std::vector<Game>& games) { return saveEncoded(encodeGameCache(games)); }

Result<> LibraryStore::save(std::size_t count, const std::function<const Game&(std::size_t)>& entryAt) {
    return saveEncoded(encodeEntries(count, entryAt));
}

bool LibraryStore::holdsLastSave() const {
    std::lock_guard lock(lock_);
    return ownSave_ && platform::fileStamp(path_) == ownSave_;
}

}  // namespace corvane
