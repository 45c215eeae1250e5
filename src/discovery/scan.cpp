#include "discovery/scan.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "discovery/steam.h"
#include "rules/classify.h"
#include "rules/identity.h"
#include "library/library_store.h"
#include "library/views.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "support/case_fold.h"
#include "support/text.h"

namespace corvane {
namespace {

using Clock = std::chrono::steady_clock;

std::string cleanLocation(const std::string& location) { return cleanPath(location, platform::kNativePathStyle); }
// Folded as Windows compares folder names, so "Ä" and "ä" name one folder.
std::string locationKey(const std::string& location) { return foldCase(cleanLocation(location)); }
std::string idKey(const std::string& id) { return lowerCaseText(trimSpace(id)); }

std::int64_t nowUnix() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

class Scan {
public:
    Scan(LibraryStore& library, bool showLaunchers, bool showExternalApps, const ProgressSink& sink,
         const ScanServices& services)
        : library_(library),
          showLaunchers_(showLaunchers),
          showExternalApps_(showExternalApps),
          sink_(sink),
          services_(services) {}

    std::vector<Game> run() {
        const std::vector<std::string> drives = services_.drives ? services_.drives() : std::vector<std::string>{};
        SteamUserState steamUser = services_.steamAccounts ? services_.steamAccounts(drives) : SteamUserState{};
        lastPlayed_ = std::move(steamUser.LastPlayed);
        steamOwned_ = std::move(steamUser.Owned);
        loadEarlierLibrary();
        struct EndScan {
            LibraryStore& library;
            ~EndScan() { library.endScan(); }
        } endScan{library_};

        std::string roots;
        for (const auto& d : drives) roots += (roots.empty() ? "" : "  ") + d;
        report(2, "Detecting drives", "Found " + std::to_string(drives.size()) + " connected fixed/removable drive(s).",
               roots, true);

        std::unordered_set<std::string> steamAppIDs;
        if (services_.steam) {
            auto candidates = services_.steam(drives, [this](const std::string& message) {
                report(6, "Reading Steam", message, "Steam", false);
            });
            for (const Game& c : candidates) steamAppIDs.insert(c.StoreAppID);
            for (std::size_t i = 0; i < candidates.size() && !stopped(); ++i)
                processTitle(7 + std::min<std::int64_t>(i / 3, 13), "Steam \xE2\x80\xA2 metadata & artwork",
                             std::move(candidates[i]));
        }
        ownedSteamTitles(steamAppIDs);
        messageSource(services_.epic, {30, "Reading Epic Games", "Epic Games"},
                      {31, 3, 9, "Epic Games \xE2\x80\xA2 metadata & artwork"});
        messageSource(services_.ubisoft, {41, "Reading Ubisoft Connect", "Ubisoft Connect"},
                      {42, 3, 5, "Ubisoft Connect \xE2\x80\xA2 metadata & artwork"});
        if (services_.launchers && !stopped()) {
            auto candidates = services_.launchers(drives, [this](const std::string& message) {
                report(44, "Reading other launchers", message, "Launchers", false);
            });
            const PerTitle perTitle{45, 5, 2, "Launcher titles \xE2\x80\xA2 metadata & artwork"};
            // The launcher sources give only folders they found there.
            for (std::size_t i = 0; i < candidates.size() && !stopped(); ++i)
                processTitle(perTitle.at(i), perTitle.phase, std::move(candidates[i]), true);
        }

        report(48, "Reading Windows metadata",
               "Checking installed-program records for games and enabled application types.", "Windows Registry", false);
        if (services_.installedPrograms && !stopped()) {
            auto candidates = services_.installedPrograms(showLaunchers_, showExternalApps_);
            for (std::size_t i = 0; i < candidates.size() && !stopped(); ++i)
                processTitle(49 + std::min<std::int64_t>(i / 10, 10), "Installed titles \xE2\x80\xA2 metadata & artwork",
                             std::move(candidates[i]));
        }

        driveSource(services_.driveFolders, drives, {60, "Scanning game folders"},
                    {67, 8, 7, "Game folders \xE2\x80\xA2 metadata & artwork"});
        driveSource(services_.legacyGames, drives, {75, "Finding legacy & standalone games"},
                    {82, 6, 7, "Legacy games \xE2\x80\xA2 metadata & artwork"});

        if (!stopped()) measureSizes();

        // From here on only the result counts: the earlier entries go before
        // the library is copied for the last time, and the final list takes
        // the result's entries instead of copying them, so that the end of a
        // scan holds the library twice (the list and the page's copy) rather
        // than four times.
        releaseEarlier();
        std::vector<Game> final = takeResult();
        report(99, "Finalizing library", "Saving " + std::to_string(final.size()) + " entries and their artwork cache.",
               "Library updated", true, &final);
        // The final save would write exactly what the last one wrote or found
        // when nothing has changed since and nobody has written the file in
        // between: an unchanged rescan then encodes the library once, not twice.
        if (dirty_ || !savedStamp_ || !library_.isStill(*savedStamp_)) {
            std::vector<Game*> entries;
            entries.reserve(final.size());
            for (Game& g : final) entries.push_back(&g);
            (void)library_.saveScan(entries, changesSeen_);
        }
        return final;
    }

private:
    bool stopped() const { return services_.stop.stop_requested(); }

    // Where a source's reading and its titles stand in the progress.
    struct Reading {
        std::int64_t percent;
        const char* phase;
        const char* current;
    };
    struct PerTitle {
        std::int64_t percent, perStep, maxSteps;
        const char* phase;
        std::int64_t at(std::size_t i) const {
            return percent + std::min<std::int64_t>(static_cast<std::int64_t>(i) / perStep, maxSteps);
        }
    };

    void messageSource(const std::function<std::vector<Game>(const SourceMessage&)>& source, Reading reading,
                       PerTitle perTitle) {
        if (!source || stopped()) return;
        auto candidates = source([&](const std::string& message) {
            report(reading.percent, reading.phase, message, reading.current, false);
        });
        for (std::size_t i = 0; i < candidates.size() && !stopped(); ++i)
            processTitle(perTitle.at(i), perTitle.phase, std::move(candidates[i]));
    }

    struct DriveReading {
        std::int64_t percent;
        const char* phase;
    };
    void driveSource(const std::function<std::vector<Game>(const std::vector<std::string>&, const DriveProgress&)>& source,
                     const std::vector<std::string>& drives, DriveReading reading, PerTitle perTitle) {
        if (!source || stopped()) return;
        auto candidates = source(drives, [&](std::size_t i, std::size_t n, const std::string& drive,
                                             const std::string& message) {
            const std::int64_t percent =
                n < 1 ? reading.percent
                      : reading.percent + static_cast<std::int64_t>(static_cast<double>(i) / static_cast<double>(n) * 7);
            report(percent, reading.phase, message, drive, false);
        });
        for (std::size_t i = 0; i < candidates.size() && !stopped(); ++i)
            processTitle(perTitle.at(i), perTitle.phase, std::move(candidates[i]));
    }

    // The titles the Steam accounts know that no library has installed, in
    // app id order, to be installed from Steam.
    void ownedSteamTitles(const std::unordered_set<std::string>& installed) {
        const PerTitle perTitle{20, 10, 8, "Steam Owned \xE2\x80\xA2 metadata & artwork"};
        std::size_t i = 0;
        for (const auto& [appID, record] : steamOwned_) {
            if (stopped()) return;
            const std::size_t index = i++;
            if (installed.contains(appID)) continue;
            Game c;
            c.Name = std::string(trimSpace(record.Name));
            if (c.Name.empty() && services_.steamStoreTitle) {
                StoreTitle store = services_.steamStoreTitle(appID);
                c.Name = std::string(trimSpace(store.Name));
                c.Developer = std::move(store.Developer);
                c.Publisher = std::move(store.Publisher);
            }
            if (c.Name.empty() || isBlockedTitle(c.Name)) continue;
            // Tools and servers are listed only while installed.
            if (steamAppKind(c.Name, "", "") != GameKind::Game) continue;
            c.ID = "steam:" + appID;
            c.StoreAppID = appID;
            c.LastPlayed = record.LastPlayed;
            c.BannerPath = record.BannerPath;
            c.LogoPath = record.LogoPath;
            c.LaunchTarget = "steam://install/" + appID;
            c.Kind = GameKind::Game;
            c.Source = "Steam";
            c.Owned = true;
            processTitle(perTitle.at(index), perTitle.phase, std::move(c));
        }
    }

    // An app id names one library entry: of two entries with the same Steam
    // id under different keys, the one filed last stays (see store()).
    static std::string steamIdKey(const Game& g) {
        std::string id = idKey(g.ID);
        return id.size() > 6 && id.starts_with("steam:") ? id : std::string();
    }

    void loadEarlierLibrary() {
        LoadedGameCache loaded = library_.loadForScan();
        changesSeen_ = loaded.changesSeen;
        const std::size_t count = loaded.games.size();
        earlier_.reserve(count);
        bool changed = false;
        for (Game& entry : loaded.games) {
            Game g = std::move(entry);
            if (g.Name.empty() || isBlockedEntry(g.Name, g.InstallLocation)) continue;
            // Loading has given every entry its library id and set Installed
            // from the folder already; asking again costs a lookup per entry.
            if (!g.InstallLocation.empty() && !g.Installed) {
                // A deleted Steam game can be installed again from Steam itself.
                if (g.Source == "Steam" && !g.StoreAppID.empty()) {
                    std::string target = "steam://install/" + g.StoreAppID;
                    if (g.LaunchTarget != target) {
                        g.LaunchTarget = std::move(target);
                        changed = true;
                    }
                }
            }
            if (!g.ID.empty()) earlierById_[idKey(g.ID)] = earlier_.size();
            if (filedByFolder(g)) earlierByLocation_[locationKey(g.InstallLocation)] = earlier_.size();
            if (std::string key = gameIdentityKey(g); !key.empty() && keepEarlierSteamEntry(key, g)) result_[key] = g;
            earlier_.push_back(std::move(g));
        }
        // A save now would write the file's own bytes again when the file is
        // still the one this process last saved, loading changed nothing, and
        // the library keeps every entry in the file's order. Otherwise the
        // first save finds out by comparing bytes.
        dirty_ = !loaded.unchangedStamp || changed || earlier_.size() != count || !resultIsInEarlierOrder();
        if (!dirty_) savedStamp_ = loaded.unchangedStamp;
    }

    // Earlier scans filed a Steam game once per library that held a manifest
    // of it. Of such entries the installed one stays, then the larger, then
    // the one played last.
    bool keepEarlierSteamEntry(const std::string& key, const Game& g) {
        const std::string id = steamIdKey(g);
        if (id.empty()) return true;
        const auto [it, first] = steamKeys_.try_emplace(id, key);
        if (first || it->second == key) return true;
        const Game& other = result_.at(it->second);
        if (steamIdKey(other) != id) {  // its key has since been taken by another entry
            it->second = key;
            return true;
        }
        const auto rank = [](const Game& x) { return std::tuple(x.Installed, x.SizeBytes, x.LastPlayed); };
        if (rank(g) <= rank(other)) return false;
        result_.erase(it->second);
        it->second = key;
        return true;
    }

    bool resultIsInEarlierOrder() {
        if (result_.size() != earlier_.size()) return false;
        const std::vector<Game*> order = libraryOrder();
        for (std::size_t i = 0; i < order.size(); ++i)
            if (!(*order[i] == earlier_[i])) return false;
        return true;
    }

    // The library in lower-cased name order; equal names in key order, so
    // that the same library always gives the same file.
    std::vector<Game*> libraryOrder() {
        std::vector<std::pair<std::string, Game*>> order;
        order.reserve(result_.size());
        for (auto& [key, g] : result_) order.emplace_back(lowerCaseText(g.Name), &g);
        std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<Game*> out;
        out.reserve(order.size());
        for (const auto& [name, g] : order) out.push_back(g);
        return out;
    }

    std::vector<Game> snapshot() {
        std::vector<Game> out;
        out.reserve(result_.size());
        for (const Game* g : libraryOrder()) out.push_back(*g);
        return out;
    }

    // The snapshot, moved out of the result: the last use of the result.
    std::vector<Game> takeResult() {
        std::vector<Game> out;
        out.reserve(result_.size());
        for (Game* g : libraryOrder()) out.push_back(std::move(*g));
        return out;
    }

    void releaseEarlier() {
        std::vector<Game>().swap(earlier_);
        std::unordered_map<std::string, std::size_t>().swap(earlierByLocation_);
        std::unordered_map<std::string, std::size_t>().swap(earlierById_);
    }

    // Work that copies the whole library (a save, a new games list for the
    // page) waits its interval, and also kCostFactor times what it cost the
    // last time, so that its share of a scan stays bounded however large the
    // library grows: without the second rule a library of tens of thousands
    // of entries would spend most of a scan re-encoding itself. An interval
    // of 0 turns spacing off altogether.
    static constexpr int kCostFactor = 4;
    static bool due(Clock::time_point now, Clock::time_point last, std::int64_t intervalMs, Clock::duration cost) {
        if (intervalMs <= 0) return true;
        return now - last >= std::max<Clock::duration>(std::chrono::milliseconds(intervalMs), kCostFactor * cost);
    }

    // The texts go out with every report; the games list, which costs a
    // snapshot of the whole library, only when due.
    // taken: the library once the result has been taken, copied for the page
    // in place of a snapshot.
    void report(std::int64_t percent, std::string phase, std::string detail, std::string current, bool force,
                const std::vector<Game>* taken = nullptr) {
        ScanReport r{percent, std::move(phase), std::move(detail), std::move(current),
                     static_cast<std::int64_t>(result_.size()), nullptr};
        std::vector<Game> snap;
        const auto now = Clock::now();
        const bool publish =
            force || (listChanged_ && due(now, lastPublish_, services_.publishIntervalMs, publishCost_));
        if (publish) {
            snap = taken ? *taken : snapshot();
            r.snapshot = &snap;
            listChanged_ = false;
        }
        if (sink_) sink_(r);
        if (publish) {
            lastPublish_ = now;
            publishCost_ = Clock::now() - now;
        }
    }

    // Saves after a title that changed the library. Titles that finish in
    // quick succession (no web work) share one save, so that a scan of
    // thousands of known titles does not rewrite the whole file thousands of
    // times; the final save of runScan writes whatever is left.
    void saveIfChanged() {
        if (!dirty_) return;
        const auto now = Clock::now();
        if (!due(now, lastSave_, services_.saveIntervalMs, saveCost_)) return;
        auto saved = library_.saveScan(libraryOrder(), changesSeen_);
        savedStamp_ = saved ? std::optional(*saved) : std::nullopt;
        lastSave_ = now;
        saveCost_ = Clock::now() - now;
        dirty_ = false;
    }

    void store(const std::string& key, Game g) {
        if (const std::string id = steamIdKey(g); !id.empty()) {
            auto [at, first] = steamKeys_.try_emplace(id, key);
            if (!first && at->second != key) {
                result_.erase(at->second);
                at->second = key;
                dirty_ = true;
                listChanged_ = true;
            }
        }
        auto it = result_.find(key);
        if (it != result_.end() && it->second == g) return;
        result_[key] = std::move(g);
        dirty_ = true;
        listChanged_ = true;
    }

    // folderChecked: the source has found InstallLocation to be a folder
    // already; asking again would cost a query per title.
    void processTitle(std::int64_t percent, const std::string& phase, Game c, bool folderChecked = false) {
        if (c.Name.empty() || isBlockedEntry(c.Name, c.InstallLocation)) return;
        if (c.Kind == GameKind::Game) c.Owned = true;
        if (!c.InstallLocation.empty()) {
            c.InstallLocation = cleanLocation(c.InstallLocation);
            if (!folderChecked && !platform::isDir(c.InstallLocation)) return;
            c.Installed = true;
        }
        if (!c.Installed && c.Kind != GameKind::Game) return;
        // Steam says this title is not (completely) installed: whatever an
        // earlier entry knew of a folder, it is installed from Steam.
        const bool steamNotInstalled = !c.Installed && c.Source == "Steam" && !c.StoreAppID.empty();

        // What Steam's own store cache says of the studio, before the
        // executable's company and before any web request.
        if (c.Source == "Steam" && !c.StoreAppID.empty())
            if (auto it = steamOwned_.find(c.StoreAppID); it != steamOwned_.end()) {
                if (studioMissing(c.Developer) && !it->second.Developer.empty()) c.Developer = it->second.Developer;
                if (c.Publisher.empty()) c.Publisher = it->second.Publisher;
            }
        if (c.Installed && c.Executable.empty() && services_.chooseExecutable)
            c.Executable = services_.chooseExecutable(c.InstallLocation, c.Name);
        if (c.Publisher.empty() && !c.Executable.empty() && services_.companyName)
            c.Publisher = services_.companyName(c.Executable);
        if (c.Manufacturer.empty()) c.Manufacturer = manufacturerFrom(c.Name, c.Publisher, c.Source);
        if (c.LaunchTarget.empty()) {
            if (c.Installed) c.LaunchTarget = c.Executable;
            else if (c.Source == "Steam" && !c.StoreAppID.empty()) c.LaunchTarget = "steam://install/" + c.StoreAppID;
        }
        if (c.Installed) {
            // One listing of the folder answers both.
            if ((c.BannerPath.empty() || c.LogoPath.empty()) && services_.localPictures) {
                auto [banner, logo] =
                    services_.localPictures(c.InstallLocation, c.BannerPath.empty(), c.LogoPath.empty());
                if (c.BannerPath.empty()) c.BannerPath = std::move(banner);
                if (c.LogoPath.empty()) c.LogoPath = std::move(logo);
            }
        }
        if (auto it = lastPlayed_.find(c.ID); it != lastPlayed_.end() && it->second > c.LastPlayed)
            c.LastPlayed = it->second;
        c.CorvaneGameID = ensureCorvaneGameID(c);

        const std::string key = gameIdentityKey(c);
        if (key.empty()) return;
        const Game* earlier = nullptr;
        if (filedByFolder(c))
            if (auto it = earlierByLocation_.find(locationKey(c.InstallLocation)); it != earlierByLocation_.end())
                earlier = &earlier_[it->second];
        if (!earlier && !trimSpace(c.ID).empty())
            if (auto it = earlierById_.find(idKey(c.ID)); it != earlierById_.end()) earlier = &earlier_[it->second];
        if (auto it = result_.find(key); it != result_.end()) earlier = &it->second;
        const bool known = earlier != nullptr;
        bool bannerIsFile = false;
        // Steam's manifest tells what an app is; an earlier scan may have
        // filed a tool as a game.
        const GameKind steamKind = c.Kind;
        const bool fromSteam = c.Source == "Steam" && !c.StoreAppID.empty();
        if (known) c = mergeExistingGame(*earlier, c, bannerIsFile);
        if (fromSteam && c.Source == "Steam") {
            c.Kind = steamKind;
            c.OtherKind.clear();
        }
        if (steamNotInstalled) {
            c.Installed = false;
            c.InstallLocation.clear();
            c.Executable.clear();
            c.LaunchTarget = "steam://install/" + c.StoreAppID;
        }
        c.CorvaneGameID = ensureCorvaneGameID(c);

        const bool isGame = c.Kind == GameKind::Game;
        const bool needsWork = !known || (isGame && studioMissing(c.Developer)) ||
                               (isGame && !bannerIsFile);
        const std::string name = c.Name;
        if (needsWork) {
            report(percent, phase, "Verifying studio and fetching banner artwork before moving to the next title\xE2\x80\xA6",
                   name, false);
            if (services_.enrich) c = services_.enrich(std::move(c));
            c.CorvaneGameID = ensureCorvaneGameID(c);
            store(key, std::move(c));
            saveIfChanged();
            report(percent, phase, name + " is ready. Continuing library scan\xE2\x80\xA6", name, false);
        } else {
            store(key, std::move(c));
            saveIfChanged();
            report(percent, phase,
                   name + " is already saved \xE2\x80\x94 refreshed status without re-downloading metadata or artwork.",
                   name, false);
        }
    }

    void measureSizes() {
        if (!services_.folderSize) return;
        // Positions follow the library order, as the page shows it.
        std::vector<std::pair<std::string, std::string>> order;  // lower-cased name, key
        order.reserve(result_.size());
        for (const auto& [key, g] : result_) order.emplace_back(lowerCaseText(g.Name), key);
        std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        const std::size_t n = order.size();
        for (std::size_t k = 0; k < n; ++k) {
            Game& g = result_[order[k].second];
            if (!g.Installed || g.SizeBytes != 0) continue;
            report(90 + static_cast<std::int64_t>(static_cast<double>(k) / static_cast<double>(n) * 8),
                   "Calculating installation sizes",
                   "Measuring " + g.Name + " (" + std::to_string(k + 1) + " of " + std::to_string(n) + ")\xE2\x80\xA6",
                   g.InstallLocation, false);
            const std::int64_t size = services_.folderSize(g.InstallLocation);
            if (size != g.SizeBytes) {
                g.SizeBytes = size;
                dirty_ = true;
                listChanged_ = true;
            }
        }
    }

    LibraryStore& library_;
    const bool showLaunchers_;
    const bool showExternalApps_;
    const ProgressSink& sink_;
    const ScanServices& services_;
    std::map<std::string, Game> result_;
    // The earlier entries as loaded, once; the two indexes point into it.
    std::vector<Game> earlier_;
    std::unordered_map<std::string, std::size_t> earlierByLocation_;
    std::unordered_map<std::string, std::size_t> earlierById_;
    std::unordered_map<std::string, std::int64_t> lastPlayed_;
    // What the Steam accounts know per app id.
    std::map<std::string, SteamOwnedRecord> steamOwned_;
    // Steam id -> the key of the one entry filed for it.
    std::unordered_map<std::string, std::string> steamKeys_;
    bool dirty_ = false;
    // The file that the last save wrote or found holding the library.
    std::optional<platform::FileStamp> savedStamp_;
    std::uint64_t changesSeen_ = 0;
    bool listChanged_ = true;
    Clock::time_point lastSave_{};
    Clock::time_point lastPublish_{};
    Clock::duration saveCost_{};
    Clock::duration publishCost_{};
};

}  // namespace

std::vector<Game> discoverGames(LibraryStore& library, bool showLaunchers, bool showExternalApps,
                                const ProgressSink& sink, const ScanServices& services) {
    return Scan(library, showLaunchers, showExternalApps, sink, services).run();
}

void runScan(const ScanTarget& target, const ScanServices& services) {
    const UserConfig settings = target.settings.current();
    auto sink = [&](const ScanReport& r) {
        target.progress.set(ScanState{true, r.percent, r.phase, r.detail, r.current, r.gamesFound});
        // Filtered where it lies: one copy of a large library fewer.
        if (r.snapshot) target.games.replace(visibleGames(std::move(*r.snapshot), settings));
    };
    std::vector<Game> library =
        discoverGames(target.library, settings.ShowLaunchers, settings.ShowExternalApps, sink, services);
    UserConfig after = target.settings.current();
    // Only the two scan fields change; everything else is as the user left it
    // while the scan ran. A scan cut short is no complete scan.
    if (!services.stop.stop_requested()) {
        auto recorded = target.settings.update([](UserConfig& cfg) {
            cfg.LastScan = nowUnix();
            cfg.ScannerRevision = kScannerRevision;
        });
        if (recorded) after = std::move(*recorded);
    }
    std::vector<Game> visible = visibleGames(std::move(library), after);
    const auto count = static_cast<std::int64_t>(visible.size());
    target.games.replace(std::move(visible));
    target.progress.set(ScanState{false, 100, "Scan complete",
                                  "Library saved. " + std::to_string(count) + " entries are currently visible.",
                                  "Library updated", count});
}

}  // namespace corvane
