#include "library/library_store.h"

#include <unordered_map>

#include "platform/fs.h"
#include "support/json_fields.h"
#include "support/text.h"

namespace corvane {
namespace {

// The repairs every load makes; whether any of them changed the entry.
bool repairLoaded(Game& g) {
    bool changed = false;
    auto put = [&](auto& field, auto value) {
        if (field == value) return;
        field = std::move(value);
        changed = true;
    };
    put(g.CorvaneGameID, ensureCorvaneGameID(g));
    if (!g.InstallLocation.empty()) put(g.Installed, platform::isDir(g.InstallLocation));
    if (g.Kind == "game" || g.Kind.empty()) put(g.Owned, true);
    return changed;
}

}  // namespace

Json toJson(const Game& g) {
    Json j = Json::object();
    j["id"] = g.ID;
    j["corvane_game_id"] = g.CorvaneGameID;
    j["name"] = g.Name;
    j["publisher"] = g.Publisher;
    j["developer"] = g.Developer;
    if (!g.StoreAppID.empty()) j["store_app_id"] = g.StoreAppID;
    j["manufacturer"] = g.Manufacturer;
    j["kind"] = g.Kind;
    j["install_location"] = g.InstallLocation;
    j["launch_target"] = g.LaunchTarget;
    j["launch_args"] = g.LaunchArgs;
    j["size_bytes"] = g.SizeBytes;
    j["banner_path"] = g.BannerPath;
    j["logo_path"] = g.LogoPath;
    j["executable"] = g.Executable;
    j["source"] = g.Source;
    j["owned"] = g.Owned;
    j["installed"] = g.Installed;
    j["last_played"] = g.LastPlayed;
    return j;
}

// Each entry is decoded as soon as the parser has read it and its document
// tree dropped, so that a library of thousands of entries is never held as a
// tree whole (which costs several times the file). A file that fails to parse
// anywhere still gives nothing.
std::vector<Game> decodeGameCache(std::string_view text) {
    std::vector<Game> games;
    bool topIsArray = false, first = true;
    auto decode = [&](const Json& item) {
        Game g;
        const JsonField fields[] = {
            {"id", &g.ID},
            {"corvane_game_id", &g.CorvaneGameID},
            {"name", &g.Name},
            {"publisher", &g.Publisher},
            {"developer", &g.Developer},
            {"store_app_id", &g.StoreAppID},
            {"manufacturer", &g.Manufacturer},
            {"kind", &g.Kind},
            {"install_location", &g.InstallLocation},
            {"launch_target", &g.LaunchTarget},
            {"launch_args", &g.LaunchArgs},
            {"size_bytes", &g.SizeBytes},
            {"banner_path", &g.BannerPath},
            {"logo_path", &g.LogoPath},
            {"executable", &g.Executable},
            {"source", &g.Source},
            {"owned", &g.Owned},
            {"installed", &g.Installed},
            {"last_played", &g.LastPlayed},
        };
        decodeFields(item, fields);
        games.push_back(std::move(g));
    };
    const Json value = Json::parse(
        text.begin(), text.end(),
        [&](int depth, Json::parse_event_t event, Json& parsed) {
            if (first) {
                topIsArray = event == Json::parse_event_t::array_start;
                first = false;
            }
            if (topIsArray && depth == 1 && event == Json::parse_event_t::object_end) {
                decode(parsed);
                return false;
            }
            return true;
        },
        false);
    if (value.is_discarded() || !value.is_array()) return {};
    return games;
}

namespace {

// One string as indentedJSON writes it. Plain printable ASCII, nearly every
// string of a library, is escaped here directly; anything else (control
// characters, other scripts, invalid UTF-8 and its replacement) goes through
// the JSON library's own writer, so that the two can never differ.
void appendString(std::string& out, const std::string& text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c >= 0x7F) {
            out += indentedJSON(Json(text));
            return;
        }
    }
    out += '"';
    for (char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '<': out += "\\u003c"; break;
            case '>': out += "\\u003e"; break;
            case '&': out += "\\u0026"; break;
            default: out += c;
        }
    }
    out += '"';
}

// One entry as indentedJSON(toJson(g)) writes it, one level deeper, without
// building its document tree: saving is the largest share of a rescan that
// finds nothing new.
void appendEntry(std::string& out, const Game& g) {
    bool first = true;
    auto key = [&](std::string_view name) {
        out += first ? "  {\n    \"" : ",\n    \"";
        first = false;
        out += name;
        out += "\": ";
    };
    auto text = [&](std::string_view name, const std::string& value) {
        key(name);
        appendString(out, value);
    };
    auto number = [&](std::string_view name, std::int64_t value) {
        key(name);
        out += std::to_string(value);
    };
    auto flag = [&](std::string_view name, bool value) {
        key(name);
        out += value ? "true" : "false";
    };
    text("id", g.ID);
    text("corvane_game_id", g.CorvaneGameID);
    text("name", g.Name);
    text("publisher", g.Publisher);
    text("developer", g.Developer);
    if (!g.StoreAppID.empty()) text("store_app_id", g.StoreAppID);
    text("manufacturer", g.Manufacturer);
    text("kind", g.Kind);
    text("install_location", g.InstallLocation);
    text("launch_target", g.LaunchTarget);
    text("launch_args", g.LaunchArgs);
    number("size_bytes", g.SizeBytes);
    text("banner_path", g.BannerPath);
    text("logo_path", g.LogoPath);
    text("executable", g.Executable);
    text("source", g.Source);
    flag("owned", g.Owned);
    flag("installed", g.Installed);
    number("last_played", g.LastPlayed);
    out += "\n  }";
}

// The text of indentedJSON for the whole array, built one entry at a time: a
// scan saves a library of thousands of entries often, and a document tree of
// all of them, its text and an escaped copy of that text cost far more memory
// and time than the file.
template <class EntryAt>
std::string encodeEntries(std::size_t count, EntryAt entryAt) {
    if (count == 0) return "[]";
    std::string out = "[\n";
    for (std::size_t i = 0; i < count; ++i) {
        appendEntry(out, entryAt(i));
        out += i + 1 < count ? ",\n" : "\n";
    }
    out += ']';
    return out;
}

}  // namespace

std::string encodeGameCache(const std::vector<Game>& games) {
    return encodeEntries(games.size(), [&](std::size_t i) -> const Game& { return games[i]; });
}

LibraryStore::LibraryStore(std::string path) : path_(std::move(path)) {}

Result<platform::FileStamp> LibraryStore::saveEncodedLocked(const std::string& content) {
    // Compared in pieces: a copy of a large library's file would be the
    // largest single allocation of a scan.
    if (!platform::fileHolds(path_, content)) {
        if (auto written = platform::writeFileAtomic(path_, content, 0600); !written) {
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
    auto text = platform::readFile(path_);
    if (!text) return out;
    out.games = decodeGameCache(*text);
    bool repaired = false;
    for (auto& g : out.games) repaired = repairLoaded(g) || repaired;
    // Saving what this store saved gives the same text again: the encoding
    // of decoded entries is the encoding of the entries that were saved.
    if (own && !repaired && before == own && platform::fileStamp(path_) == own) out.unchangedStamp = own;
    return out;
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
