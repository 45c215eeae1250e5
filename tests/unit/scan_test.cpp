/*
 * Runs whole library scans in a temporary folder with scripted sources, and checks the returned
 * list, the saved file, the settings and the progress rows. A test fills in the callbacks it
 * needs, then calls either scan(), which returns the list and records the reports, or runScan(),
 * which also moves the progress row and records the finished scan in the settings. The library
 * model and its file carry state from one scan to the next, so many tests scan twice and compare.
 * Tests that write the library file by hand before a scan call loadStored() so that the model
 * takes it in.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "discovery/scan.h"
#include "discovery/steam.h"
#include "library/library_store.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "rules/game_id.h"
#include "rules/user_choices.h"
#include "support/test_support.h"

namespace corvane {
namespace {

// Real settings and library stores over a temporary folder, with the outside world replaced by
// callbacks. A source that a test leaves unset is passed over, so each test names only what its
// case needs.
class ScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Two made-up drives. Several tests count on there being two, in the reported text and in
        // the percentages.
        services_.drives = [] { return std::vector<std::string>{"C:\\", "D:\\"}; };
        // Names a program without looking whether it exists, so titles get an executable without
        // any file being written.
        services_.chooseExecutable = [](const std::string& folder, const std::string&) {
            return platform::joinNative(folder, "game.exe");
        };
        services_.companyName = [](const std::string&) { return std::string("Some Company"); };
        services_.folderSize = [this](const std::string&) {
            // Counted so that tests can show when a scan measured no folder at all.
            ++sizeCalls_;
            return std::int64_t{4096};
        };
        services_.spacing = {0, 0};
    }

    // Creates the folder on disk as well, because a find whose install folder does not exist is
    // dropped from the library.
    std::string gameFolder(const std::string& name) {
        std::string folder = dir_.sub("games/" + name);
        platform::makeDirs(folder);
        return folder;
    }
    // An installed Steam game with everything the web would add: a rescan
    // has no work for it.
    Game knownGame(const std::string& banner) {
        const std::string folder = gameFolder("Known");
        // The banner has to be a real file: a title whose picture is gone goes back to the artwork
        // step.
        test::writeText(banner, "jpg");
        // Size and executable are filled in too, the latter with the very path the scripted
        // chooseExecutable gives, so no step finds anything to change.
        return {.ID = "steam:9", .Name = "Known", .Developer = "Studio", .StoreAppID = "9", .Kind = GameKind::Game,
                .InstallLocation = folder, .LaunchTarget = "steam://rungameid/9", .SizeBytes = 10,
                .BannerPath = banner, .Executable = platform::joinNative(folder, "game.exe"), .Source = "Steam",
                .Owned = true, .Installed = true};
    }
    // Clears the old reports first, so reports_ describes the latest scan only. It calls
    // discoverGames directly and leaves out the progress row that runScan gets through target().
    std::vector<Game> scan() {
        reports_.clear();
        return discoverGames(library_, false, false, [this](const ScanReport& r) { reports_.push_back(r); }, services_);
    }
    // Folds neighbouring equal values into one: 2, 6, 6, 7 gives 2, 6, 7. A value that returned
    // later would show up again, so comparing the list also checks the order.
    std::vector<std::int64_t> percents() const {
        std::vector<std::int64_t> out;
        for (const auto& r : reports_)
            if (out.empty() || out.back() != r.percent) out.push_back(r.percent);
        return out;
    }

    std::string cachePath() const { return library_.path(); }
    ScanTarget target() { return {settings_, library_, progress_}; }
    // Reads through a store of its own, so the answer comes from the file and not from what
    // library_ holds in memory.
    std::vector<Game> stored() const { return LibraryStore(cachePath()).load(); }

    // The order matters: the stores below take their paths from dir_, and library_ also takes
    // settings_. Being declared first, dir_ is destroyed after them.
    test::TempDir dir_;
    SettingsStore settings_{dir_.sub("appdata/config.json")};
    LibraryModel library_{dir_.sub("appdata/library.json"), settings_};
    ScanProgress progress_;
    ScanServices services_;
    std::vector<ScanReport> reports_;
    int sizeCalls_ = 0;
};

TEST_F(ScanTest, AnEmptyWorldReportsTheFixedRowsAndFinishes) {
    ASSERT_TRUE(beginScan(progress_, library_, ScanState{.Percent = 1, .Phase = "Preparing scan"}));
    // A scan already under way makes a second start fail.
    EXPECT_FALSE(beginScan(progress_, library_, ScanState{.Percent = 1, .Phase = "Preparing scan"}));
    // Set after the scan has begun; the settings written at its end must keep it.
    ASSERT_TRUE(settings_.update([](UserConfig& c) { c.Consent = true; }));
    // A setting changed while the scan runs survives its end.
    services_.installedPrograms = [this](bool, bool) {
        EXPECT_TRUE(settings_.update([](UserConfig& c) { c.Favorites["steam:1"] = true; }));
        return std::vector<Game>{};
    };
    runScan(target(), services_);
    const ScanState row = progress_.get();
    EXPECT_EQ(row.Scanning, false);
    EXPECT_EQ(row.Percent, 100);
    EXPECT_EQ(row.Phase, "Scan complete");
    EXPECT_EQ(row.Detail, "Library saved. 0 entries are currently visible.");
    EXPECT_EQ(row.Current, "Library updated");
    UserConfig cfg = settings_.current();
    // Only a scan that runs to its end records the revision; the test of a stopped scan finds 0
    // here.
    EXPECT_EQ(cfg.ScannerRevision, kScannerRevision);
    EXPECT_GT(cfg.LastScan, 1700000000);
    EXPECT_TRUE(cfg.Consent);
    EXPECT_TRUE(cfg.Favorites["steam:1"]);
    // An empty library is still saved, as an empty list, and the file is not left missing.
    EXPECT_EQ(test::readText(cachePath()), "[]");

    scan();
    // Sources that are not set leave out their rows as well. What remains is the drive list, the
    // installed programs and the final save.
    EXPECT_EQ(percents(), (std::vector<std::int64_t>{2, 48, 99}));
    EXPECT_EQ(reports_[0].detail, "Found 2 connected fixed/removable drive(s).");
    EXPECT_EQ(reports_[0].current, "C:\\  D:\\");
    EXPECT_EQ(reports_[1].phase, "Reading Windows metadata");
    EXPECT_EQ(reports_.back().detail, "Saving 0 entries and their artwork cache.");
}

// Steam offers three titles, of which two are dropped. The installed programs find the third one
// again in the same folder, and an older saved title has lost its folder. Two entries must remain.
TEST_F(ScanTest, SourcesAreFiledMergedAndReportedByThePhaseTable) {
    const std::string portal = gameFolder("Portal");
    test::writeText(platform::joinNative(portal, "cover.jpg"), "jpg");
    test::writeText(platform::joinNative(portal, "icon.png"), "png");
    // The real picture search, so that cover.jpg and icon.png are found in the folder itself.
    services_.localPictures = defaultScanServices().localPictures;
    // Never created, so the saved game 400 counts as uninstalled from the start.
    const std::string deleted = platform::joinNative(dir_.path(), "games", "Deleted");
    // The second saved entry is no game by the library's rules and must be gone after the scan,
    // although no source mentions it.
    test::writeText(cachePath(), encodeGameCache({
        {.ID = "steam:400", .Name = "Old Deleted", .StoreAppID = "400", .Kind = GameKind::Game, .InstallLocation = deleted,
         .LaunchTarget = "steam://rungameid/400", .Source = "Steam", .Owned = true, .Installed = true},
        {.ID = "drive:ue", .Name = "Unreal Engine 5", .Kind = GameKind::Game},
    }));
    library_.loadStored();
    services_.steam = [&](const std::vector<std::string>& drives, const SourceMessage& message) {
        EXPECT_EQ(drives.size(), 2u);
        // Comes back as the text of the row at 6 percent.
        message("1 Steam manifests in X");
        // Portal 2 has a closing slash on its folder to show that the path is cleaned. "Gone" is
        // dropped because its folder is missing, and "Quixel Bridge" although its folder exists.
        return std::vector<Game>{
            {.ID = "steam:620", .Name = "Portal 2", .StoreAppID = "620", .Kind = GameKind::Game, .InstallLocation = portal + "/",
             .LaunchTarget = "steam://rungameid/620", .Source = "Steam", .Owned = true, .Installed = true},
            {.ID = "steam:1", .Name = "Gone", .Kind = GameKind::Game, .InstallLocation = dir_.sub("nowhere"), .Source = "Steam"},
            {.ID = "steam:2", .Name = "Quixel Bridge", .Kind = GameKind::Game, .InstallLocation = portal, .Source = "Steam"},
        };
    };
    services_.installedPrograms = [&](bool, bool) {
        // Shares its folder with Portal 2, so it has to merge into that entry and not add a third
        // one.
        return std::vector<Game>{{.ID = "reg:portal", .Name = "Portal 2 (installed)", .Publisher = "Valve",
                                  .Kind = GameKind::Game, .InstallLocation = portal, .Executable = portal + "/portal2.exe",
                                  .Source = "Installed", .Owned = true, .Installed = true}};
    };
    auto library = scan();
    ASSERT_EQ(library.size(), 2u);
    EXPECT_EQ(library[0].Name, "Old Deleted");
    EXPECT_FALSE(library[0].Installed);
    // The play address of an uninstalled Steam game turns into the install address for the same
    // app id.
    EXPECT_EQ(library[0].LaunchTarget, "steam://install/400");
    const Game& p = library[1];
    EXPECT_EQ(p.Name, "Portal 2");  // the Steam record stays the better one
    EXPECT_EQ(p.BannerPath, platform::joinNative(portal, "cover.jpg"));
    EXPECT_EQ(p.LogoPath, platform::joinNative(portal, "icon.png"));
    // Found by Steam in this scan: it stands under Steam, started by Steam.
    EXPECT_EQ(p.ID, "steam:620");
    EXPECT_EQ(p.StoreAppID, "620");
    EXPECT_EQ(p.InstallLocation, cleanPath(portal, platform::kNativePathStyle));
    EXPECT_EQ(p.Source, "Steam");
    EXPECT_EQ(p.LaunchTarget, "steam://rungameid/620");
    // Steam gave no size, so the folder was measured by the scripted callback.
    EXPECT_EQ(p.SizeBytes, 4096);
    // The company name was filled in while the Steam title was filed; the publisher "Valve" that
    // the installed program brings later does not replace it.
    EXPECT_EQ(p.Publisher, "Some Company");
    EXPECT_TRUE(p.CorvaneGameID.starts_with("CL-Game-ID"));

    // Portal 2 is second of two in the size phase: 90 + 1/2 * 8.
    EXPECT_EQ(percents(), (std::vector<std::int64_t>{2, 6, 7, 48, 49, 94, 99}));
    std::vector<std::string> details;
    // Picks the rows of the per-title steps: 7 for the Steam titles and 49 for the installed ones.
    // Each title gives one row before its work and one after it.
    for (const auto& r : reports_)
        if (r.percent == 7 || r.percent == 49) details.push_back(r.phase + " | " + r.detail);
    EXPECT_EQ(details, (std::vector<std::string>{
                           "Steam \xE2\x80\xA2 metadata & artwork | Verifying studio and fetching banner artwork "
                           "before moving to the next title\xE2\x80\xA6",
                           "Steam \xE2\x80\xA2 metadata & artwork | Portal 2 is ready. Continuing library scan\xE2\x80\xA6",
                           "Installed titles \xE2\x80\xA2 metadata & artwork | Verifying studio and fetching banner "
                           "artwork before moving to the next title\xE2\x80\xA6",
                           "Installed titles \xE2\x80\xA2 metadata & artwork | Portal 2 is ready. Continuing library "
                           "scan\xE2\x80\xA6"}));
    EXPECT_EQ(reports_[1].detail, "1 Steam manifests in X");
    // The file holds the same two entries, so the dropped finds were not saved either.
    EXPECT_EQ(decodeGameCache(test::readText(cachePath())).size(), 2u);
}

// With the real Steam source, program search, pictures and drive walk, which
// share what they look at within a scan: the next scan sees what changed in
// the game folders since (a game installed with its picture, a program, an
// older title's folder inside a game folder, a game uninstalled).
TEST_F(ScanTest, ARescanOfASteamLibrarySeesWhatChangedSinceTheLastScan) {
    using platform::joinNative;
    const std::string drive = dir_.sub("drive");
    const std::string root = joinNative(drive, "Steam");
    // Writes only the manifest and returns the path of the game folder. The folder itself appears
    // with the first file a test writes into it.
    auto install = [&](const std::string& id, const std::string& name) {
        test::writeText(joinNative(root, "steamapps", "appmanifest_" + id + ".acf"),
                        "\"AppState\"\n{\n\t\"appid\"\t\t\"" + id + "\"\n\t\"name\"\t\t\"" + name +
                            "\"\n\t\"StateFlags\"\t\t\"4\"\n\t\"installdir\"\t\t\"" + name + "\"\n}\n");
        return joinNative(root, "steamapps", "common", name);
    };
    const std::string alpha = install("10", "Alpha"), beta = install("20", "Beta"), gamma = install("30", "Gamma");
    test::writeText(joinNative(alpha, "Alpha.exe"), "MZ");
    // A data file alone: the folder exists, but there is no program to choose yet.
    test::writeText(joinNative(beta, "data", "level0"), "x");
    test::writeText(joinNative(gamma, "Gamma.exe"), "MZ");
    const ScanServices real = defaultScanServices();
    services_.drives = [drive] { return std::vector<std::string>{drive}; };
    // Given a fixed root, the real search reads only the Steam library built here and not one on
    // the machine that runs the test.
    services_.steam = [root](const std::vector<std::string>&, const SourceMessage& message) {
        return discoverSteamIn({root}, message);
    };
    services_.legacyGames = real.legacyGames;
    services_.chooseExecutable = real.chooseExecutable;
    services_.localPictures = real.localPictures;
    // Entries with equal names would fold into one, so the size checks below count names. They
    // come before the lookups because [] on a missing name would add an empty game.
    auto byName = [](const std::vector<Game>& games) {
        std::map<std::string, Game> named;
        for (const Game& g : games) named[g.Name] = g;
        return named;
    };

    auto before = byName(scan());
    ASSERT_EQ(before.size(), 3u);
    EXPECT_EQ(before["Alpha"].Executable, joinNative(alpha, "Alpha.exe"));
    // The game is listed all the same; only its program is unknown.
    EXPECT_EQ(before["Beta"].Executable, "");
    EXPECT_TRUE(before["Gamma"].Installed);

    const std::string delta = install("40", "Delta");
    test::writeText(joinNative(delta, "Delta.exe"), "MZ");
    // Written before the scan that first sees this game, so its picture has to be found on that
    // first sight.
    test::writeText(joinNative(delta, "header.jpg"), "jpg");
    // One level down, in a folder the first scan already looked through. A listing kept from then
    // would miss it.
    test::writeText(joinNative(beta, "data", "Beta.exe"), "MZ");
    // A game folder inside another game's folder. The search for older titles must list it as an
    // entry of its own, under its proper name.
    const std::string older = joinNative(beta, "data", "TransformersDevastation");
    test::writeText(joinNative(older, "TD.exe"), "MZ");
    // Only the folder goes and the manifest stays. The entry is kept, but marked as not installed
    // and with the install address.
    std::filesystem::remove_all(platform::fsPath(gamma));
    auto after = byName(scan());
    // The three from before, plus Delta and the older title; the uninstalled Gamma still counts.
    ASSERT_EQ(after.size(), 5u);
    EXPECT_EQ(after["Delta"].BannerPath, joinNative(delta, "header.jpg"));
    EXPECT_EQ(after["Beta"].Executable, joinNative(beta, "data", "Beta.exe"));
    EXPECT_EQ(after["Transformers: Devastation"].InstallLocation, older);
    EXPECT_FALSE(after["Gamma"].Installed);
    EXPECT_EQ(after["Gamma"].LaunchTarget, "steam://install/30");
}

TEST_F(ScanTest, KnownCompleteTitlesAreNotReworkedAndAnUnchangedLibraryIsNotRewritten) {
    const std::string banner = dir_.sub("art/known.jpg");
    const Game known = knownGame(banner);
    services_.steam = [&](const std::vector<std::string>&, const SourceMessage&) { return std::vector<Game>{known}; };
    // The first run files the title and writes the library, which gives the second run something
    // to leave alone.
    runScan(target(), services_);
    const std::string first = test::readText(cachePath());
    // Puts the file a day back, so that a rewrite would show even where file times are coarse.
    std::filesystem::last_write_time(platform::fsPath(cachePath()),
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(24));
    const auto before = platform::fileModTime(cachePath());

    sizeCalls_ = 0;
    reports_.clear();
    runScan(target(), services_);
    EXPECT_EQ(platform::fileModTime(cachePath()), before) << "an unchanged library was rewritten";
    EXPECT_EQ(test::readText(cachePath()), first);
    // The title came with its size, so its folder is not measured again.
    EXPECT_EQ(sizeCalls_, 0);
    // Runs once more through scan(), because runScan() does not fill reports_.
    auto library = scan();
    bool sawKnown = false;
    for (const auto& r : reports_)
        sawKnown |= r.detail == "Known is already saved \xE2\x80\x94 refreshed status without re-downloading "
                                "metadata or artwork.";
    EXPECT_TRUE(sawKnown);
    EXPECT_EQ(library_.visible()->size(), 1u);

    // Once its banner is gone, the same title goes back to the artwork step.
    std::filesystem::remove(platform::fsPath(banner));
    reports_.clear();
    scan();
    bool reworked = false;
    // This row stands for the full per-title work; a title that is complete gets the "already
    // saved" row instead.
    for (const auto& r : reports_) reworked |= r.detail.starts_with("Verifying studio and fetching banner artwork");
    EXPECT_TRUE(reworked);
}

// An unchanged rescan does not save again at its end, but only while
// library.json is still the file its last save found: one written by anyone
// else in between is saved over.
TEST_F(ScanTest, TheFinalSaveIsSkippedOnlyWhileTheFileIsTheOneLastSaved) {
    const std::string banner = dir_.sub("art/known.jpg");
    const Game known = knownGame(banner);
    services_.steam = [&](const std::vector<std::string>&, const SourceMessage&) { return std::vector<Game>{known}; };
    // Leaves a file that this process saved last, the state in which a rescan may skip its own
    // save.
    scan();
    const std::string saved = test::readText(cachePath());
    ASSERT_EQ(decodeGameCache(saved).size(), 1u);

    // The second text only adds a space and holds the same games. It must be noticed too, so
    // comparing the decoded entries would not be enough.
    for (const std::string& other : {std::string("[]"), saved + " "}) {
        // Another writer, after the scan's last per-title save.
        services_.installedPrograms = [&](bool, bool) {
            // Runs while the installed programs are read, after the Steam title has been filed and
            // before the save at the end.
            EXPECT_TRUE(platform::writeFileAtomic(cachePath(), other));
            return std::vector<Game>{};
        };
        scan();
        EXPECT_EQ(test::readText(cachePath()), saved) << other;
    }
}

// A scan that starts from the file this process saved last skips its saves
// only while they would write that file's bytes again; each row leaves the
// file saved here different from what the scan makes of it.
TEST_F(ScanTest, AScanFromItsOwnLastSaveStillSavesWhatItChanges) {
    const std::string alpha = gameFolder("Alpha"), beta = gameFolder("Beta");
    // Gives an installed Steam title with nothing left to fill in but the pictures. An empty app
    // id leaves "steam:" as the id, which the caller has to replace.
    auto entry = [](std::string name, std::string folder, std::string appID) {
        return Game{.ID = "steam:" + appID, .Name = name, .Developer = "Studio", .StoreAppID = appID, .Kind = GameKind::Game,
                    .InstallLocation = folder, .LaunchTarget = "steam://rungameid/" + appID, .SizeBytes = 10,
                    .Source = "Steam", .Owned = true, .Installed = true};
    };
    const Game a = entry("Alpha", alpha, "1"), b = entry("Beta", beta, "2");
    // Not from Steam: nothing but the installed flag changes when its folder goes.
    Game program = entry("Beta", beta, "");
    program.ID = "reg:beta";
    program.Source = "Registry";
    // Its folder is never created and it is already marked as not installed, but the play address
    // is still there for the scan to correct.
    Game gone = entry("Gone", dir_.sub("games/Gone"), "3");
    gone.Installed = false;
    // `saved` is what the library holds before the scan; `then` changes the disk after that save
    // and before the scan looks.
    struct Row {
        const char* what;
        std::vector<Game> saved;
        std::function<void()> then;
    };
    const Row rows[] = {
        {"entries saved out of library order", {b, a}, [] {}},
        {"a blocked entry", {a, entry("Unreal Engine", gameFolder("UE"), "4")}, [] {}},
        {"an installed program whose folder went", {a, program},
         [&] { std::filesystem::remove_all(platform::fsPath(beta)); }},
        {"a deleted Steam game still with its play address", {a, gone}, [] {}},
        {"nothing", {a}, [] {}},
    };
    for (const auto& row : rows) {
        // One row removes this folder, so it is made again each time to keep the rows independent
        // of their order.
        platform::makeDirs(beta);
        std::vector<Game> saved = row.saved;
        // Gives out the stable ids beforehand. Otherwise adding them would itself change the file,
        // and a wrongly skipped save could go unnoticed.
        for (auto& g : saved) g.CorvaneGameID = ensureCorvaneGameID(g);
        // Saves through the model, so the scan starts from a file that this process wrote last.
        ASSERT_TRUE(library_.replace(saved)) << row.what;
        row.then();
        const std::vector<Game> library = scan();
        // Compares the bytes of the file with the encoded result, so a difference in order or in a
        // single flag is enough to fail.
        EXPECT_EQ(test::readText(cachePath()), encodeGameCache(library)) << row.what;
    }
    // The last row saved Alpha alone, and nothing of the rows before it may have come back.
    const std::vector<Game> library = decodeGameCache(test::readText(cachePath()));
    ASSERT_EQ(library.size(), 1u);
    EXPECT_EQ(library[0].Name, "Alpha");
}

// Another writer changes an entry by its stable id while the scan runs (as the
// cloud sync fills in studios): the scan's own saves keep that change.
TEST_F(ScanTest, AChangeByIdDuringTheScanSurvivesTheScansSaves) {
    const std::string banner = dir_.sub("art/known.jpg");
    Game known = knownGame(banner);
    known.Developer = "";
    // The change below finds its entry by this id, so it has to be fixed before the scan starts.
    known.CorvaneGameID = ensureCorvaneGameID(known);
    ASSERT_TRUE(library_.replace({known}));
    services_.steam = [&](const std::vector<std::string>&, const SourceMessage&) {
        // Made from inside the source, when the scan is already under way. The title returned next
        // still has no studio, and that empty value must not win over the change.
        EXPECT_TRUE(library_.apply(known.CorvaneGameID, [](Game& g) { g.Developer = "Filled In"; }));
        return std::vector<Game>{known};
    };
    const std::vector<Game> library = scan();
    ASSERT_EQ(library.size(), 1u);
    EXPECT_EQ(library[0].Developer, "Filled In");
    // Checked in the file too, since the scan's own saves could have put the older entry back.
    EXPECT_EQ(stored()[0].Developer, "Filled In");
    // The change log ends with the scan: the next scan starts from the file.
    services_.steam = {};
    EXPECT_EQ(scan()[0].Developer, "Filled In");
}

// A stop asked for mid-scan ends it at the next title boundary: titles done
// so far are saved, no further title is taken, and the scan is not recorded.
TEST_F(ScanTest, AStoppedScanSavesWhatItHasAndTakesNoFurtherTitle) {
    std::stop_source stop;
    services_.stop = stop.get_token();
    // Counts how often the installed programs were asked for. It stays at 0 because a stopped scan
    // goes on to no further source.
    int offered = 0;
    services_.installedPrograms = [&](bool, bool) {
        ++offered;
        return std::vector<Game>{};
    };
    // Asks for the stop in the middle of the first title's work, so that title is still finished
    // and saved while "Two" and "Three" are not begun.
    services_.companyName = [&](const std::string&) {
        stop.request_stop();
        return std::string();
    };
    // Only installed titles ask for a company name; make the first one so.
    const std::string folder = gameFolder("One");
    services_.steam = [&, folder](const std::vector<std::string>&, const SourceMessage&) {
        // The only title with a folder and the installed flag, and so the only one that reaches
        // the company name callback.
        std::vector<Game> out{{.ID = "steam:1", .Name = "One", .StoreAppID = "1", .Kind = GameKind::Game,
                               .InstallLocation = folder, .Source = "Steam", .Owned = true, .Installed = true}};
        for (const char* name : {"Two", "Three"})
            out.push_back({.ID = std::string("steam:") + name, .Name = name, .StoreAppID = name, .Kind = GameKind::Game,
                           .Source = "Steam", .Owned = true});
        return out;
    };
    runScan(target(), services_);
    const std::vector<Game> saved = stored();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].Name, "One");
    EXPECT_EQ(offered, 0);
    // Folder sizes are measured after all sources, a step the stopped scan does not reach.
    EXPECT_EQ(sizeCalls_, 0);
    // Without the revision the scan does not count as done, yet the progress row must be released,
    // as the next check shows.
    EXPECT_EQ(settings_.current().ScannerRevision, 0);
    EXPECT_FALSE(progress_.get().Scanning);
}

// Plain byte order would put "Abd" before "abc", because capitals sort first. Lower-cased, the
// order is abc, abd, b, and it does not depend on the order in which Steam gave them.
TEST_F(ScanTest, SnapshotIsInLowerCasedNameOrder) {
    services_.steam = [&](const std::vector<std::string>&, const SourceMessage&) {
        std::vector<Game> out;
        for (const char* name : {"b", "Abd", "abc"})
            out.push_back({.ID = std::string("steam:") + name, .Name = name, .StoreAppID = name, .Kind = GameKind::Game,
                           .Source = "Steam", .Owned = true});
        return out;
    };
    auto library = scan();
    ASSERT_EQ(library.size(), 3u);
    EXPECT_EQ(library[0].Name, "abc");
    EXPECT_EQ(library[1].Name, "Abd");
    EXPECT_EQ(library[2].Name, "b");
    // The source set no launch target; the install address is made from the app id, since the
    // title is not installed.
    EXPECT_EQ(library[0].LaunchTarget, "steam://install/abc");
    EXPECT_FALSE(library[0].Installed);
}

// Owned titles come from the account data and are added only where no installed one has the same
// app id. They need a usable name and must not be on the blocked list.
TEST_F(ScanTest, OwnedSteamTitlesAndPlayTimes) {
    const std::string portal = gameFolder("Portal 2");
    services_.steamAccounts = [](const std::vector<std::string>& drives) {
        EXPECT_EQ(drives.size(), 2u);
        SteamUserState s;
        s.Owned["620"] = {"620", "Portal 2 (cache)", 1700000100};
        // The blanks around the name have to be trimmed, or the name checked below would not
        // match.
        s.Owned["10"] = {"10", "  Counter-Strike  ", 1600000000};
        s.Owned["30"] = {"30", "", 0};
        s.Owned["40"] = {"40", "Steamworks Common Redistributables", 0};
        // Keyed by entry id, "steam:620", while Owned is keyed by the bare app id.
        s.LastPlayed = {{"steam:620", 1700000100}, {"steam:10", 1600000000}};
        return s;
    };
    services_.steam = [&](const std::vector<std::string>&, const SourceMessage&) {
        return std::vector<Game>{{.ID = "steam:620", .Name = "Portal 2", .StoreAppID = "620", .Kind = GameKind::Game,
                                  .InstallLocation = portal, .LaunchTarget = "steam://rungameid/620",
                                  .Source = "Steam", .Owned = true, .Installed = true}};
    };
    auto library = scan();
    ASSERT_EQ(library.size(), 2u) << "installed 620 is not added again; 30 has no name; 40 is blocked";
    EXPECT_EQ(library[0].Name, "Counter-Strike");
    EXPECT_EQ(library[0].ID, "steam:10");
    EXPECT_EQ(library[0].LaunchTarget, "steam://install/10");
    EXPECT_EQ(library[0].LastPlayed, 1600000000);
    EXPECT_FALSE(library[0].Installed);
    EXPECT_TRUE(library[0].Owned);
    EXPECT_EQ(library[1].Name, "Portal 2");
    EXPECT_EQ(library[1].LastPlayed, 1700000100) << "the per-title step takes the play time over";
    // Owned titles have a phase of their own at 20 percent, apart from the installed Steam titles
    // at 7.
    EXPECT_NE(std::find_if(reports_.begin(), reports_.end(),
                           [](const ScanReport& r) {
                               return r.percent == 20 && r.phase == "Steam Owned \xE2\x80\xA2 metadata & artwork" &&
                                      r.current == "Counter-Strike";
                           }),
              reports_.end());

    // With the store's help the nameless title gets a name and studio.
    services_.steamStoreTitle = [](const std::string& appID) {
        // Knows only app 30; an empty title means that the store had no answer.
        return appID == "30" ? StoreTitle{"Thirty", "Dev", "Pub"} : StoreTitle{};
    };
    library = scan();
    // The two earlier entries stay and 30 joins them now that it has a name. 40 is still blocked.
    ASSERT_EQ(library.size(), 3u);
    EXPECT_EQ(library[2].Name, "Thirty");
    EXPECT_EQ(library[2].Developer, "Dev");
    EXPECT_EQ(library[2].Publisher, "Pub");
}

// Steam's own files answer first: the play time of the manifest when it is
// the latest, the studio and portrait of the account's caches, the kind of
// the manifest over what an earlier scan filed; a rescan has no web work.
TEST_F(ScanTest, SteamsOwnFilesAnswerBeforeTheWeb) {
    const std::string portal = gameFolder("Portal 2");
    const std::string server = gameFolder("DayZServer");
    const std::string portrait = dir_.sub("steam/appcache/librarycache/10/library_600x900.jpg");
    test::writeText(portrait, "jpg");
    const std::string banner = dir_.sub("art/620.jpg");
    test::writeText(banner, "jpg");
    // The earlier state differs from what Steam says now: the server is filed as a game, and
    // Portal 2 has a banner but neither studio nor publisher.
    test::writeText(cachePath(), encodeGameCache({
        {.ID = "steam:223350", .Name = "DayZ Server", .StoreAppID = "223350", .Kind = GameKind::Game,
         .InstallLocation = server, .Source = "Steam", .Owned = true, .Installed = true},
        {.ID = "steam:620", .Name = "Portal 2", .StoreAppID = "620", .Kind = GameKind::Game, .InstallLocation = portal,
         .BannerPath = banner, .Source = "Steam", .Owned = true, .Installed = true},
    }));
    library_.loadStored();
    services_.steamAccounts = [&](const std::vector<std::string>&) {
        SteamUserState s;
        // Played at 1600000000 by the account data, but at 1700000000 by the manifest below. The
        // larger of the two is kept.
        s.Owned["620"] = {.AppID = "620", .LastPlayed = 1600000000, .Developer = "Valve", .Publisher = "Valve Pub"};
        s.Owned["10"] = {.AppID = "10", .Name = "Owned Only", .Developer = "Dev Ten", .Publisher = "Pub Ten",
                         .BannerPath = portrait};
        // Owned but not installed, and a server by its name, so it must not be listed. The
        // installed DayZ Server stays.
        s.Owned["30"] = {.AppID = "30", .Name = "Rust Dedicated Server"};
        s.LastPlayed = {{"steam:620", 1600000000}};
        return s;
    };
    services_.steam = [&](const std::vector<std::string>&, const SourceMessage&) {
        return std::vector<Game>{
            {.ID = "steam:620", .Name = "Portal 2", .StoreAppID = "620", .Kind = GameKind::Game, .InstallLocation = portal,
             .LaunchTarget = "steam://rungameid/620", .Source = "Steam", .Owned = true, .Installed = true,
             .LastPlayed = 1700000000},
            {.ID = "steam:223350", .Name = "DayZ Server", .StoreAppID = "223350", .Kind = GameKind::App,
             .InstallLocation = server, .Source = "Steam", .Installed = true},
        };
    };
    std::vector<std::string> enriched;
    // Notes who is sent to the web step and returns the title unchanged, so what is checked below
    // can come only from Steam's own data.
    services_.enrich = [&](Game g) {
        enriched.push_back(g.Name);
        return g;
    };
    // Without this callback no program file can supply a publisher, which leaves the account data
    // as its only source.
    services_.companyName = nullptr;
    auto library = scan();
    std::map<std::string, Game> byID;
    for (auto& g : library) byID[g.ID] = g;
    ASSERT_EQ(byID.size(), 3u) << "a server that is not installed is not listed";
    EXPECT_EQ(byID["steam:620"].LastPlayed, 1700000000) << "the manifest's later time wins";
    EXPECT_EQ(byID["steam:620"].Developer, "Valve");
    EXPECT_EQ(byID["steam:620"].Publisher, "Valve Pub");
    EXPECT_EQ(byID["steam:10"].Developer, "Dev Ten");
    EXPECT_EQ(byID["steam:10"].Publisher, "Pub Ten");
    EXPECT_EQ(byID["steam:10"].BannerPath, portrait);
    EXPECT_EQ(byID["steam:223350"].Kind, GameKind::App) << "an earlier scan filed it as a game";
    EXPECT_EQ(enriched, (std::vector<std::string>{"Owned Only"})) << "only the title new to the library";

    // All three titles are in the library by now, so the web step is called for none of them.
    enriched.clear();
    scan();
    EXPECT_TRUE(enriched.empty());
}

// A program's version resource is read for its company only where the
// library has no publisher for the title: a rescan reads none.
TEST_F(ScanTest, TheProgramsCompanyIsReadOnlyWhereTheLibraryHasNoPublisher) {
    // Each title has its own program name, so the list of files read tells which titles were asked
    // about.
    auto steamGame = [&](const std::string& id, const std::string& name) {
        const std::string folder = gameFolder(name);
        return Game{.ID = "steam:" + id, .Name = name, .StoreAppID = id, .Kind = GameKind::Game,
                    .InstallLocation = folder, .LaunchTarget = "steam://rungameid/" + id,
                    .Executable = platform::joinNative(folder, name + ".exe"), .Source = "Steam", .Owned = true,
                    .Installed = true};
    };
    const Game kept = steamGame("1", "Kept");
    const Game bare = steamGame("2", "Bare");
    const Game fresh = steamGame("3", "Fresh");
    // Both are in the library before the scan, but only one has a publisher; the third title is
    // new.
    Game keptBefore = kept, bareBefore = bare;
    keptBefore.Publisher = "Earlier Pub";
    keptBefore.Manufacturer = "Earlier Pub";
    test::writeText(cachePath(), encodeGameCache({keptBefore, bareBefore}));
    library_.loadStored();
    services_.steam = [&](const std::vector<std::string>&, const SourceMessage&) {
        return std::vector<Game>{kept, bare, fresh};
    };
    std::vector<std::string> read;
    services_.companyName = [&](const std::string& executable) {
        read.push_back(executable);
        return std::string("Exe Company");
    };
    std::map<std::string, Game> byID;
    for (auto& g : scan()) byID[g.ID] = g;
    // The known title without a publisher and the new one are read, in the order Steam gave them.
    // "Kept" is left out.
    EXPECT_EQ(read, (std::vector<std::string>{bare.Executable, fresh.Executable}));
    EXPECT_EQ(byID["steam:1"].Publisher, "Earlier Pub");
    EXPECT_EQ(byID["steam:1"].Manufacturer, "Earlier Pub");
    EXPECT_EQ(byID["steam:2"].Publisher, "Exe Company");
    EXPECT_EQ(byID["steam:3"].Publisher, "Exe Company");
    // The company name fills the manufacturer as well as the publisher.
    EXPECT_EQ(byID["steam:3"].Manufacturer, "Exe Company");

    read.clear();
    scan();
    EXPECT_TRUE(read.empty()) << "every title has its publisher now";
}

TEST_F(ScanTest, EverySourceRunsInItsPhase) {
    // Makes a real folder for each find, since one without its folder would be dropped before it
    // reached its phase.
    auto one = [this](const std::string& name, const std::string& source) {
        return Game{.ID = source + ":" + name, .Name = name, .Kind = GameKind::Game, .InstallLocation = gameFolder(name),
                    .Source = source};
    };
    services_.epic = [&](const SourceMessage& message) {
        message("Reading 1 Epic Games manifests");
        return std::vector<Game>{one("Epic One", "Epic Games")};
    };
    services_.ubisoft = [&](const SourceMessage& message) {
        message("Reading 1 Ubisoft Connect install record(s)");
        return std::vector<Game>{one("Ubi One", "Ubisoft")};
    };
    // Builds a source that reports once for each drive, counting from 0, before it returns its one
    // find. With two drives that gives the rows 60 and 63 for the folders and 75 and 78 for the
    // older games.
    auto perDrive = [&](const std::string& name, const std::string& message) {
        // The name and the message are copied because they are parameters of perDrive and gone
        // when the source runs.
        return [&, name, message](const std::vector<std::string>& drives, const DriveProgress& progress) {
            for (std::size_t i = 0; i < drives.size(); ++i) progress(i, drives.size(), drives[i], message);
            return std::vector<Game>{one(name, "Drive Scan")};
        };
    };
    services_.driveFolders = perDrive("Folder One", "folders");
    services_.legacyGames = perDrive("Legacy One", "legacy");
    scan();
    // The four titles share the size phase as 90 + i/4 * 8, which gives 90, 92, 94 and 96.
    EXPECT_EQ(percents(), (std::vector<std::int64_t>{2, 30, 31, 41, 42, 48, 60, 63, 67, 75, 78, 82, 90, 92, 94, 96, 99}));
    struct Row {
        std::int64_t percent;
        std::string phase, current;
    };
    const Row rows[] = {
        {30, "Reading Epic Games", "Epic Games"},
        {31, "Epic Games \xE2\x80\xA2 metadata & artwork", "Epic One"},
        {41, "Reading Ubisoft Connect", "Ubisoft Connect"},
        {42, "Ubisoft Connect \xE2\x80\xA2 metadata & artwork", "Ubi One"},
        {63, "Scanning game folders", "D:\\"},
        {67, "Game folders \xE2\x80\xA2 metadata & artwork", "Folder One"},
        {78, "Finding legacy & standalone games", "D:\\"},
        {82, "Legacy games \xE2\x80\xA2 metadata & artwork", "Legacy One"},
    };
    for (const auto& row : rows) {
        // Takes the first report with that percentage. 63 and 78 belong to the second drive, so
        // the current item there is D:\.
        const auto it = std::find_if(reports_.begin(), reports_.end(),
                                     [&](const ScanReport& r) { return r.percent == row.percent; });
        // Has to end the test on a missing row, because the next lines read through the iterator.
        ASSERT_NE(it, reports_.end()) << row.percent;
        EXPECT_EQ(it->phase, row.phase) << row.percent;
        EXPECT_EQ(it->current, row.current) << row.percent;
    }
}

// An app id names one entry: earlier scans that filed a game once per
// library, and a download that has not finished, leave one entry each.
TEST_F(ScanTest, OneEntryPerSteamAppID) {
    const std::string oldCopy = gameFolder("old/Counter-Strike");
    const std::string newCopy = gameFolder("new/Counter-Strike");
    const std::string dota = gameFolder("dota");
    // Game 730 is filed twice with different folders, and the test expects the second, "CS new",
    // to remain.
    test::writeText(cachePath(), encodeGameCache({
        {.ID = "steam:730", .Name = "CS old", .StoreAppID = "730", .Kind = GameKind::Game, .InstallLocation = oldCopy,
         .SizeBytes = 10, .Source = "Steam", .Owned = true, .Installed = true},
        {.ID = "steam:730", .Name = "CS new", .StoreAppID = "730", .Kind = GameKind::Game, .InstallLocation = newCopy,
         .SizeBytes = 20, .Source = "Steam", .Owned = true, .Installed = true},
        {.ID = "steam:570", .Name = "Dota 2", .StoreAppID = "570", .Kind = GameKind::Game, .InstallLocation = dota,
         .SizeBytes = 30, .Source = "Steam", .Owned = true, .Installed = true, .LastPlayed = 1700000000},
        // Ids without an app id name no game: these stay apart.
        {.ID = "epic:", .Name = "First", .Kind = GameKind::Game, .InstallLocation = gameFolder("first"), .Source = "Epic Games"},
        {.ID = "epic:", .Name = "Second", .Kind = GameKind::Game, .InstallLocation = gameFolder("second"), .Source = "Epic Games"},
    }));
    library_.loadStored();
    // No source is set here, so the doubled entry has to be folded from the saved library alone.
    auto library = scan();
    std::vector<std::string> names;
    for (const auto& g : library) names.push_back(g.Name);
    EXPECT_EQ(names, (std::vector<std::string>{"CS new", "Dota 2", "First", "Second"}));

    // Steam now reports 570's download as unfinished: one entry, not
    // installed, to be completed by Steam; and 730 found in the old library.
    services_.steam = [&](const std::vector<std::string>&, const SourceMessage&) {
        // 570 comes without a folder and not installed, 730 with the folder that lost out in the
        // first scan.
        return std::vector<Game>{
            {.ID = "steam:570", .Name = "Dota 2", .StoreAppID = "570", .Kind = GameKind::Game,
             .LaunchTarget = "steam://install/570", .Source = "Steam", .Owned = true},
            {.ID = "steam:730", .Name = "Counter-Strike 2", .StoreAppID = "730", .Kind = GameKind::Game,
             .InstallLocation = oldCopy, .LaunchTarget = "steam://rungameid/730", .Source = "Steam", .Owned = true,
             .Installed = true},
        };
    };
    library = scan();
    ASSERT_EQ(library.size(), 4u);
    const Game& cs = library[0];
    EXPECT_EQ(cs.ID, "steam:730");
    // The folder comes from the new find, although the entry kept by the first scan pointed to the
    // other copy.
    EXPECT_EQ(cs.InstallLocation, oldCopy);
    const Game& dota2 = library[1];
    EXPECT_EQ(dota2.ID, "steam:570");
    EXPECT_FALSE(dota2.Installed);
    // Has to be cleared although the folder still exists on disk. With the old path left in place,
    // the entry would look installed again.
    EXPECT_EQ(dota2.InstallLocation, "");
    EXPECT_EQ(dota2.Executable, "");
    EXPECT_EQ(dota2.LaunchTarget, "steam://install/570");
    EXPECT_EQ(dota2.LastPlayed, 1700000000) << "what the earlier entry knew stays";
    // Saved that way: the next start does not take the folder for an install.
    const auto saved = stored();
    // Counts in the file, where a second entry for 570 could remain without showing in the
    // returned list.
    EXPECT_EQ(std::count_if(saved.begin(), saved.end(), [](const Game& g) { return g.ID == "steam:570"; }), 1);
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// What the user added or changed by hand meets what later scans find.
class UserEntriesScanTest : public ScanTest {
protected:
    // An entry as the user's own adding leaves it: the program is its own launch target and its
    // folder is the install location. The stable id is made from `id`, so a test can name the
    // entry later without looking it up.
    Game added(const std::string& id, const std::string& name, const std::string& program) {
        Game g{.ID = id, .Name = name, .Kind = GameKind::Game,
               .InstallLocation = program.substr(0, program.find_last_of("/\\")), .LaunchTarget = program,
               .Executable = program, .Source = std::string(kAddedSource), .Owned = true, .Installed = true};
        // Marks the name, program, arguments and start folder as the user's, so a later find must
        // not replace them.
        g.UserSet = UserName | UserProgram | UserArgs | UserStartIn;
        g.LaunchArgs = "--windowed";
        g.CorvaneGameID = corvaneGameIDOf(id);
        return g;
    }
    // The callback keeps its own copy of the list, because it runs long after this call has
    // returned.
    void steamFinds(std::vector<Game> games) {
        services_.steam = [games](const std::vector<std::string>&, const SourceMessage&) { return games; };
    }
    Game steamGame(const std::string& folder, const std::string& appID, const std::string& name) {
        return {.ID = "steam:" + appID, .Name = name, .StoreAppID = appID, .Kind = GameKind::Game,
                .InstallLocation = folder, .LaunchTarget = "steam://rungameid/" + appID, .Source = "Steam",
                .Owned = true, .Installed = true};
    }
};

TEST_F(UserEntriesScanTest, AScanThatFindsAnAddedGameMakesOneEntryWithTheUsersChoices) {
    const std::string folder = gameFolder("Foo");
    const std::string program = platform::joinNative(folder, "foo.sh");
    const std::string other = gameFolder("Shared");
    // Found by its folder, by its program, and two added programs of one
    // folder that no scan finds stay two.
    struct Row {
        const char* what;
        Game find;
    };
    // Its install location is the parent folder, not Foo, so the shared program is the only thing
    // that links it to the added entry.
    Game byProgram{.ID = "reg:foo", .Name = "Foo (installed)", .Kind = GameKind::Game,
                   .InstallLocation = dir_.sub("games"), .Executable = program, .Source = "Installed", .Owned = true,
                   .Installed = true};
    const Row rows[] = {{"folder", steamGame(folder, "70", "Foo: The Game")}, {"program", byProgram}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row starts from a fresh file and a fresh load, so nothing merged for the row before
        // is left.
        test::writeText(cachePath(), encodeGameCache({added("user:1", "My Foo", program),
                                                      added("user:2", "Tool A", platform::joinNative(other, "a")),
                                                      added("user:3", "Tool B", platform::joinNative(other, "b"))}));
        library_.loadStored();
        // The find comes from exactly one source; the other one returns an empty list.
        steamFinds(row.find.Source == "Steam" ? std::vector<Game>{row.find} : std::vector<Game>{});
        services_.installedPrograms = [&](bool, bool) {
            return row.find.Source == "Installed" ? std::vector<Game>{row.find} : std::vector<Game>{};
        };
        const auto library = scan();
        // The merged game and the two tools. A fourth entry would mean that the find was filed
        // beside the added one.
        ASSERT_EQ(library.size(), 3u);
        const Game& foo = library[0];
        EXPECT_EQ(foo.Name, "My Foo");
        // Where the game comes from is taken from the find, while name, program and arguments stay
        // the user's.
        EXPECT_EQ(foo.Source, row.find.Source);
        EXPECT_EQ(foo.LaunchTarget, program);
        EXPECT_EQ(foo.LaunchArgs, "--windowed");
        // The added entry's id survives the merge, so anything that refers to the game by it still
        // finds it.
        EXPECT_EQ(foo.CorvaneGameID, corvaneGameIDOf("user:1"));
        // What the scan itself found is kept beside the user's values, which is what a reset goes
        // back to.
        ASSERT_TRUE(foo.Found);
        EXPECT_EQ(foo.Found->Name, row.find.Name);
        EXPECT_EQ(library[1].Name, "Tool A");
        EXPECT_EQ(library[2].Name, "Tool B");
        // A second scan finds the merged entry under its own key: still one.
        EXPECT_EQ(scan().size(), 3u);
        EXPECT_EQ(stored().size(), 3u);
    }
}

TEST_F(UserEntriesScanTest, ChoicesOnAFoundEntrySurviveRescansAndAResetBringsTheFindBack) {
    const std::string folder = gameFolder("Bar");
    steamFinds({steamGame(folder, "80", "Bar")});
    ASSERT_EQ(scan().size(), 1u);
    const std::string banner = dir_.sub("art/mine.png");
    test::writeText(banner, "png");
    const std::string id = stored()[0].CorvaneGameID;
    // The choices are made through the library by id, on an entry the first scan has already
    // filed.
    ASSERT_TRUE(library_.apply(id, [&](Game& g) {
        setUserChoice(g, UserName, "Bar (Director's Cut)");
        setUserChoice(g, UserBanner, banner);
        setUserChoice(g, UserProgram, platform::joinNative(folder, "bar.sh"));
    }));
    // Steam now names it otherwise and says it is not installed any more.
    Game renamed = steamGame(folder, "80", "Bar Remastered");
    // The same app id still ties this find to the entry, although name, folder and installed state
    // have all changed.
    renamed.Installed = false;
    renamed.InstallLocation.clear();
    steamFinds({renamed});
    auto library = scan();
    ASSERT_EQ(library.size(), 1u);
    EXPECT_EQ(library[0].Name, "Bar (Director's Cut)");
    EXPECT_EQ(library[0].BannerPath, banner);
    // The chosen program stays the launch target even though Steam now calls the game uninstalled.
    EXPECT_EQ(library[0].LaunchTarget, platform::joinNative(folder, "bar.sh"));
    ASSERT_TRUE(library[0].Found);
    // The find under the choices follows the latest scan while the visible name does not move.
    EXPECT_EQ(library[0].Found->Name, "Bar Remastered");

    ASSERT_TRUE(library_.apply(id, resetUserChoices));
    const Game reset = stored()[0];
    // The reset brings back the newest find and not "Bar", the name from when the choice was made.
    EXPECT_EQ(reset.Name, "Bar Remastered");
    // No scan had found a banner, so taking the user's picture away leaves none.
    EXPECT_EQ(reset.BannerPath, "");
    EXPECT_EQ(reset.LaunchTarget, "steam://install/80");
    EXPECT_EQ(reset.UserSet, 0);
    EXPECT_FALSE(reset.Found);
}

TEST_F(UserEntriesScanTest, AnAddedGameRemovedDuringAScanStaysRemoved) {
    const std::string program = platform::joinNative(gameFolder("Baz"), "baz.sh");
    test::writeText(cachePath(), encodeGameCache({added("user:9", "Baz", program)}));
    library_.loadStored();
    // Removed while the scan works on a title of the same folder.
    services_.installedPrograms = [&](bool, bool) {
        // Erased after the scan has begun with this entry in the library. The find returned next
        // lies in the same folder, so a scan still holding the entry would merge the two and bring
        // it back.
        EXPECT_TRUE(library_.erase(corvaneGameIDOf("user:9")));
        return std::vector<Game>{{.ID = "reg:baz", .Name = "Baz", .Kind = GameKind::Game,
                                  .InstallLocation = program.substr(0, program.find_last_of("/\\")),
                                  .Source = "Installed", .Owned = true, .Installed = true}};
    };
    const auto library = scan();
    ASSERT_EQ(library.size(), 1u);
    EXPECT_EQ(library[0].ID, "reg:baz");
    // No mark of a user's choice may remain, which shows that the entry was filed from the find
    // alone.
    EXPECT_EQ(library[0].UserSet, 0);
    // A second removal finds nothing, so the entry has left the library and is not just missing
    // from the returned list.
    EXPECT_EQ(library_.erase(corvaneGameIDOf("user:9")).error().kind, ErrorKind::NotFound);
}

}  // namespace
}  // namespace corvane
