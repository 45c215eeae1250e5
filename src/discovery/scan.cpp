#include "discovery/scan.h"

#include <algorithm>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "discovery/enrich_pool.h"
#include "discovery/folder_listings.h"
#include "discovery/steam.h"
#include "rules/classify.h"
#include "rules/identity.h"
#include "rules/user_choices.h"
#include "library/library_model.h"
#include "library/library_store.h"
#include "library/views.h"
#include "platform/dir_walk.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "support/clock.h"
#include "support/text.h"

namespace corvane {
namespace {

std::string cleanLocation(const std::string& location) { return cleanPath(location, platform::kNativePathStyle); }

// What a source has done for its title already, which asking again would
// cost a query or a listing per title: found InstallLocation to be a folder;
// looked for the folder's own pictures (an empty BannerPath or LogoPath: the
// folder has none).
struct Checked {
    bool folder = false;
    bool pictures = false;
};

class Scan {
public:
    Scan(LibraryModel& library, bool showLaunchers, bool showExternalApps, const ProgressSink& sink,
         const ScanServices& services)
        : library_(library),
          showLaunchers_(showLaunchers),
          showExternalApps_(showExternalApps),
          sink_(sink),
          services_(services) {}

    void run() {
        // The sources' walks of this scan share their listings (the drive
        // walk passes through the game folders the Steam source has
        // searched); they end with it.
        platform::ListingScope sharedListings;
        const std::vector<std::string> drives = services_.drives ? services_.drives() : std::vector<std::string>{};
        SteamUserState steamUser = services_.steamAccounts ? services_.steamAccounts(drives) : SteamUserState{};
        lastPlayed_ = std::move(steamUser.LastPlayed);
        playTime_ = std::move(steamUser.PlayTime);
        steamOwned_ = std::move(steamUser.Owned);
        {
            // The earlier entries' folders mostly sit side by side in a few
            // folders (a Steam library's "common"): one listing of each,
            // made now and dropped once the session has started, answers
            // them.
            FolderListings listings;
            session_ = library_.openScan(services_.spacing,
                                         [&listings](Game& g) { return readyEarlierEntry(g, listings); });
        }
        // One scan at a time: the claim on the progress row keeps a second out.
        if (!session_) return;
        now_ = services_.now ? services_.now() : unixSecondsNow();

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
            // What the source has looked at already (ScanServices::steam).
            for (std::size_t i = 0; i < candidates.size() && !stopped(); ++i) {
                const Game& c = candidates[i];
                const Checked checked{.folder = c.Installed, .pictures = c.Installed && !c.Executable.empty()};
                processTitle(7 + std::min<std::int64_t>(i / 3, 13), "Steam \xE2\x80\xA2 metadata & artwork",
                             std::move(candidates[i]), checked);
            }
            fileAll();
        }
        ownedSteamTitles(steamAppIDs);
        messageSource(services_.epic, {30, "Reading Epic Games", "Epic Games"},
                      {31, 3, 9, "Epic Games \xE2\x80\xA2 metadata & artwork"});
        messageSource(services_.ubisoft, {41, "Reading Ubisoft Connect", "Ubisoft Connect"},
                      {42, 3, 5, "Ubisoft Connect \xE2\x80\xA2 metadata & artwork"});
        if (services_.stores && !stopped()) {
            auto candidates = services_.stores(drives, [this](const std::string& message) {
                report(43, "Reading other stores", message, "Stores", false);
            });
            const PerTitle perTitle{43, 5, 1, "Store titles \xE2\x80\xA2 metadata & artwork"};
            for (std::size_t i = 0; i < candidates.size() && !stopped(); ++i)
                processTitle(perTitle.at(i), perTitle.phase, std::move(candidates[i]));
            fileAll();
        }
        if (services_.launchers && !stopped()) {
            auto candidates = services_.launchers(drives, [this](const std::string& message) {
                report(44, "Reading other launchers", message, "Launchers", false);
            });
            const PerTitle perTitle{45, 5, 2, "Launcher titles \xE2\x80\xA2 metadata & artwork"};
            // The launcher sources give only folders they found there.
            for (std::size_t i = 0; i < candidates.size() && !stopped(); ++i)
                processTitle(perTitle.at(i), perTitle.phase, std::move(candidates[i]), Checked{.folder = true});
            fileAll();
        }

        report(48, "Reading Windows metadata",
               "Checking installed-program records for games and enabled application types.", "Windows Registry", false);
        if (services_.installedPrograms && !stopped()) {
            auto candidates = services_.installedPrograms(showLaunchers_, showExternalApps_);
            for (std::size_t i = 0; i < candidates.size() && !stopped(); ++i)
                processTitle(49 + std::min<std::int64_t>(i / 10, 10), "Installed titles \xE2\x80\xA2 metadata & artwork",
                             std::move(candidates[i]));
            fileAll();
        }

        driveSource(services_.driveFolders, drives, {60, "Scanning game folders"},
                    {67, 8, 7, "Game folders \xE2\x80\xA2 metadata & artwork"});
        driveSource(services_.legacyGames, drives, {75, "Finding legacy & standalone games"},
                    {82, 6, 7, "Legacy games \xE2\x80\xA2 metadata & artwork"});

        fileAll();
        pool_.reset();
        if (!stopped()) measureSizes();

        // The result becomes the library, shown and saved (unless nothing
        // changed and the file is still the one last saved).
        session_->finish();
        report(99, "Finalizing library",
               "Saving " + std::to_string(session_->size()) + " entries and their artwork cache.", "Library updated",
               false);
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
        fileAll();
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
        fileAll();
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
        fileAll();
    }

    // An earlier entry as the scan starts from it: its installed flag from
    // the folder, and a deleted Steam game installable from Steam again.
    // Entries without a name or blocked are left out.
    static bool readyEarlierEntry(Game& g, FolderListings& listings) {
        if (g.Name.empty() || isBlockedEntry(g.Name, g.InstallLocation)) return false;
        if (!g.InstallLocation.empty()) g.Installed = listings.isDir(g.InstallLocation);
        if (!g.InstallLocation.empty() && !g.Installed && !userChose(g, UserProgram)) {
            if (g.Source == "Steam" && !g.StoreAppID.empty()) g.LaunchTarget = "steam://install/" + g.StoreAppID;
        }
        return true;
    }

    // checked: what the source has done for the title already.
    void processTitle(std::int64_t percent, const std::string& phase, Game c, Checked checked = {}) {
        if (c.Name.empty() || isBlockedEntry(c.Name, c.InstallLocation)) return;
        if (c.Kind == GameKind::Game) c.Owned = true;
        if (!c.InstallLocation.empty()) {
            c.InstallLocation = cleanLocation(c.InstallLocation);
            if (!checked.folder && !platform::isDir(c.InstallLocation)) return;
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
        if (c.LaunchTarget.empty()) {
            if (c.Installed) c.LaunchTarget = c.Executable;
            else if (c.Source == "Steam" && !c.StoreAppID.empty()) c.LaunchTarget = "steam://install/" + c.StoreAppID;
        }
        if (c.Installed) {
            // One listing of the folder answers both.
            if ((c.BannerPath.empty() || c.LogoPath.empty()) && !checked.pictures && services_.localPictures) {
                auto [banner, logo] =
                    services_.localPictures(c.InstallLocation, c.BannerPath.empty(), c.LogoPath.empty());
                if (c.BannerPath.empty()) c.BannerPath = std::move(banner);
                if (c.LogoPath.empty()) c.LogoPath = std::move(logo);
            }
        }
        if (auto it = lastPlayed_.find(c.ID); it != lastPlayed_.end() && it->second > c.LastPlayed)
            c.LastPlayed = it->second;
        if (auto it = playTime_.find(c.ID); it != playTime_.end() && it->second > c.StorePlayTime)
            c.StorePlayTime = it->second;
        c.CorvaneGameID = ensureCorvaneGameID(c);

        const std::string key = gameIdentityKey(c);
        if (key.empty()) return;
        // A title of this key still being worked on is filed first: this one
        // merges with it as it would have one after the other.
        while (std::any_of(pending_.begin(), pending_.end(), [&](const Pending& p) { return p.key == key; }))
            fileOldest();
        const std::optional<Game> earlier = session_->earlierFor(c, key, filedByFolder(c));
        const bool known = earlier.has_value();
        const bool filedBefore = filedThisScan_.contains(key);
        // The program's company is read only where it can count: the
        // version resource of every title's program at every scan would be
        // a good part of a rescan.
        const bool publisherKept = known && !filedBefore && mergeKeepsEarlierPublisher(*earlier, c);
        if (c.Publisher.empty() && !publisherKept && !c.Executable.empty() && services_.companyName)
            c.Publisher = services_.companyName(c.Executable);
        if (c.Manufacturer.empty()) c.Manufacturer = manufacturerFrom(c.Name, c.Publisher, c.Source);
        bool bannerIsFile = false;
        // Steam's manifest tells what an app is; an earlier scan may have
        // filed a tool as a game.
        const GameKind steamKind = c.Kind;
        const bool fromSteam = c.Source == "Steam" && !c.StoreAppID.empty();
        const std::int64_t storePlayTime = c.StorePlayTime;
        if (known) {
            const FileTest isPicture = [this](std::string_view path) { return pictureIsFile(std::string(path)); };
            c = filedBefore ? mergeLaterFind(*earlier, c, isPicture, bannerIsFile)
                            : mergeExistingGame(*earlier, c, isPicture, bannerIsFile);
        }
        filedThisScan_.insert(key);
        takeOverStorePlayTime(c, known ? &*earlier : nullptr, storePlayTime);
        if (fromSteam && c.Source == "Steam") {
            c.Kind = steamKind;
            c.OtherKind.clear();
        }
        if (steamNotInstalled) {
            c.Installed = false;
            c.InstallLocation.clear();
            // A program the user chose stays theirs to start; Steam's
            // install address is what a reset brings back.
            if (userChose(c, UserProgram)) {
                c.Found.ensure().Executable.clear();
                c.Found.ensure().LaunchTarget = "steam://install/" + c.StoreAppID;
            } else {
                c.Executable.clear();
                c.LaunchTarget = "steam://install/" + c.StoreAppID;
            }
        }
        c.CorvaneGameID = ensureCorvaneGameID(c);

        const bool isGame = c.Kind == GameKind::Game;
        // A title the web had nothing for lately is left alone until the
        // retry time, a new name or store id, or the user's asking again.
        const bool wantsWeb = isGame && (studioMissing(c.Developer) || !bannerIsFile);
        const bool needsWork = !known || (wantsWeb && !artworkNotFoundLately(c, now_));
        Pending p{key, c.Name, phase, percent, needsWork, {}, {}};
        if (needsWork) {
            report(percent, phase, "Verifying studio and fetching banner artwork before moving to the next title\xE2\x80\xA6",
                   p.name, false);
            // The threads start with the first title that needs them: a
            // rescan of an unchanged library has none.
            if (!pool_ && services_.enrich && services_.enrichWorkers > 1)
                pool_ = std::make_unique<EnrichPool>(services_.enrichWorkers, services_.enrich);
            if (pool_) p.result = pool_->submit(std::move(c));
            else p.title = services_.enrich ? services_.enrich(std::move(c)) : std::move(c);
        } else {
            p.title = std::move(c);
        }
        pending_.push_back(std::move(p));
        fileReady();
    }

    // A title on its way to the session: enriched on the pool (result) or
    // ready as it is (title).
    struct Pending {
        std::string key, name, phase;
        std::int64_t percent;
        bool enriched;
        std::future<Game> result;
        Game title;
        bool ready() const {
            return !result.valid() || result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        }
    };

    // Files the oldest titles whose work is done; waits for the oldest only
    // when the pool has as much ahead of it as it can work on.
    void fileReady() {
        while (!pending_.empty() && pending_.front().ready()) fileOldest();
        const std::size_t ahead = pool_ ? 2 * pool_->threads() : 0;
        while (pending_.size() > ahead) fileOldest();
    }
    void fileAll() {
        while (!pending_.empty()) fileOldest();
    }
    void fileOldest() {
        Pending p = std::move(pending_.front());
        pending_.pop_front();
        Game c = p.result.valid() ? p.result.get() : std::move(p.title);
        if (p.enriched) c.CorvaneGameID = ensureCorvaneGameID(c);
        session_->file(p.key, std::move(c));
        session_->saveIfDue();
        if (!p.enriched) {
            report(p.percent, p.phase,
                   p.name + " is already saved \xE2\x80\x94 refreshed status without re-downloading metadata or artwork.",
                   p.name, false);
        } else if (services_.picturesUnreachable && services_.picturesUnreachable()) {
            report(p.percent, p.phase, p.name + " is ready. " + kPicturesUnreachable + " Continuing library scan\xE2\x80\xA6",
                   p.name, false);
        } else {
            report(p.percent, p.phase, p.name + " is ready. Continuing library scan\xE2\x80\xA6", p.name, false);
        }
    }

    // The texts go out with every report; the visible list, which costs a
    // pass over the whole library, only when the session finds it due.
    void report(std::int64_t percent, std::string phase, std::string detail, std::string current, bool force) {
        if (session_) session_->publish(force);
        if (sink_)
            sink_(ScanReport{percent, std::move(phase), std::move(detail), std::move(current),
                             static_cast<std::int64_t>(session_ ? session_->size() : 0)});
    }

    void measureSizes() {
        if (!services_.folderSize) return;
        // Positions follow the library order, as the page shows it.
        const LibraryScan::Unsized unsized = session_->unsizedFolders();
        const std::size_t n = unsized.total;
        for (const auto& [k, key, name, folder] : unsized.folders) {
            if (stopped()) return;
            report(90 + static_cast<std::int64_t>(static_cast<double>(k) / static_cast<double>(n) * 8),
                   "Calculating installation sizes",
                   "Measuring " + name + " (" + std::to_string(k + 1) + " of " + std::to_string(n) + ")\xE2\x80\xA6",
                   folder, false);
            const std::int64_t size = services_.folderSize(folder);
            // A measurement cut short is no size.
            if (stopped()) return;
            session_->setSize(key, size);
        }
    }

    // Whether a picture the library or a source names is there. The
    // earlier entries' pictures mostly sit side by side in the artwork
    // cache, where a listing answers for all of them; the enrichment adds
    // files there while the scan runs, so only the listing's yes is taken.
    bool pictureIsFile(const std::string& path) {
        return pictureFolders_.listsAsFile(path) || platform::isFile(path);
    }

    LibraryModel& library_;
    const bool showLaunchers_;
    const bool showExternalApps_;
    const ProgressSink& sink_;
    const ScanServices& services_;
    std::unique_ptr<LibraryScan> session_;
    std::int64_t now_ = 0;
    // Declared after the session: the pool's threads end before it does.
    std::unique_ptr<EnrichPool> pool_;
    std::deque<Pending> pending_;
    // The keys this scan has filed a title under.
    std::unordered_set<std::string> filedThisScan_;
    FolderListings pictureFolders_;
    std::unordered_map<std::string, std::int64_t> lastPlayed_;
    std::unordered_map<std::string, std::int64_t> playTime_;
    // What the Steam accounts know per app id.
    std::map<std::string, SteamOwnedRecord> steamOwned_;
};

}  // namespace

void scanLibrary(LibraryModel& library, bool showLaunchers, bool showExternalApps, const ProgressSink& sink,
                 const ScanServices& services) {
    Scan(library, showLaunchers, showExternalApps, sink, services).run();
}

std::vector<Game> discoverGames(LibraryModel& library, bool showLaunchers, bool showExternalApps,
                                const ProgressSink& sink, const ScanServices& services) {
    scanLibrary(library, showLaunchers, showExternalApps, sink, services);
    return library.entries();
}

void runScan(const ScanTarget& target, const ScanServices& services) {
    const UserConfig settings = target.settings.current();
    auto sink = [&](const ScanReport& r) {
        target.progress.set(ScanState{true, r.percent, r.phase, r.detail, r.current, r.gamesFound});
    };
    scanLibrary(target.library, settings.ShowLaunchers, settings.ShowExternalApps, sink, services);
    // Only the two scan fields change; everything else is as the user left it
    // while the scan ran. A scan cut short is no complete scan.
    if (!services.stop.stop_requested())
        (void)target.settings.update([](UserConfig& cfg) {
            cfg.LastScan = unixSecondsNow();
            cfg.ScannerRevision = kScannerRevision;
        });
    const auto count = static_cast<std::int64_t>(target.library.visible()->size());
    std::string detail = "Library saved. " + std::to_string(count) + " entries are currently visible.";
    if (services.picturesUnreachable && services.picturesUnreachable()) detail += std::string(" ") + kPicturesUnreachable;
    target.progress.set(ScanState{false, 100, "Scan complete", std::move(detail), "Library updated", count});
}

}  // namespace corvane
