// Play time: sessions from the watcher's passes, the journal they are kept
// in, what they add to the entries, and the stores' own figures taken over.
#include <gtest/gtest.h>

#include <filesystem>

#include "library/library_model.h"
#include "library/library_store.h"
#include "library/play_journal.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "platform/processes.h"
#include "rules/game_id.h"
#include "rules/identity.h"
#include "runtime/detection.h"
#include "runtime/play_time.h"
#include "support/json_text.h"
#include "support/test_support.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;

// "game start-end seconds +added" and " open" when the exit closed it.
std::string text(const EndedSession& e) {
    // Seconds is the whole session and added the part not reported before: a session that had 30 s
    // and was continued for 30 more prints "60 +30".
    const PlaySession& s = e.session;
    return s.GameID + " " + std::to_string(s.Start) + "-" + std::to_string(s.End) + " " + std::to_string(s.Seconds) +
           " +" + std::to_string(e.added) + (s.Open ? " open" : "");
}

// One look by the watcher: its time and the games running then. An empty list is how a case says
// that the games have stopped.
struct Pass {
    std::int64_t at;
    std::vector<PlayingNow> playing;
};

// A pass every 3 s from..to (both included) with the same games running.
std::vector<Pass> every3s(std::int64_t from, std::int64_t to, std::vector<PlayingNow> playing) {
    std::vector<Pass> passes;
    // Only whole steps of 3 s are made: 100 to 106 gives 100, 103 and 106, and equal ends give a
    // single pass.
    for (std::int64_t t = from; t <= to; t += 3) passes.push_back({t, playing});
    return passes;
}

// Joins stretches in the order given, without sorting by time; the case of the clock set back
// needs 50 to follow 130.
std::vector<Pass> operator+(std::vector<Pass> a, const std::vector<Pass>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(PlayTracker, SessionsFromPasses) {
    const PlayingNow g{"g", 7}, h{"h", 9};
    // A session as an earlier run left it: still open, 30 s counted, last seen at 130 in process
    // 7, the same pid that g carries.
    const PlaySession leftOpen{.GameID = "g", .Start = 100, .End = 130, .Seconds = 30, .PID = 7, .Open = true};
    // A case hands resume to the tracker, feeds it the passes in order and, with exitAfter, closes
    // it. ended gathers what all those calls reported.
    struct Case {
        const char* name;
        std::vector<PlaySession> resume;
        std::vector<Pass> passes;
        bool exitAfter;
        std::vector<std::string> ended;
    };
    // Time counts between passes that saw the game. In the continued case, 30 s are stored and
    // passes 200 to 230 add 30, giving 60 in a span that still starts at 100; the 70 s between 130
    // and 200 are not counted. The pid matters only for that continuation: within one run, process
    // 8 taking over from 7 at the next pass keeps the session going, but after a restart it starts
    // a new one.
    const Case cases[] = {
        {"played and stopped", {}, every3s(100, 130, {g}) + every3s(133, 133, {}), false, {"g 100-130 30 +30"}},
        {"shorter than the minimum", {}, every3s(100, 106, {g}) + every3s(109, 109, {}), false, {}},
        {"two games side by side, each its own session",
         {},
         every3s(100, 118, {g, h}) + every3s(121, 139, {h}) + every3s(142, 142, {}),
         false,
         {"g 100-118 18 +18", "h 100-139 39 +39"}},
        {"a new process of the game between two passes is the same session",
         {},
         every3s(100, 115, {g}) + every3s(118, 130, {{"g", 8}}) + every3s(133, 133, {}),
         false,
         {"g 100-130 30 +30"}},
        {"a gap (the machine slept) ends the session at the last pass that saw the game",
         {},
         every3s(100, 130, {g}) + every3s(400, 421, {g}) + every3s(424, 424, {}),
         false,
         {"g 100-130 30 +30", "g 400-421 21 +21"}},
        {"a clock set back ends the session as a gap does",
         {},
         every3s(100, 130, {g}) + every3s(50, 71, {g}) + every3s(74, 74, {}),
         false,
         {"g 100-130 30 +30", "g 50-71 21 +21"}},
        {"the exit closes a running session at its last pass, open", {}, every3s(100, 130, {g}), true,
         {"g 100-130 30 +30 open"}},
        {"the exit drops a session still too short to count", {}, every3s(100, 103, {g}), true, {}},
        {"the same process after a restart continues the session, counting only what is seen",
         {leftOpen},
         every3s(200, 230, {g}) + every3s(233, 233, {}),
         false,
         {"g 100-230 60 +30"}},
        {"another process after a restart is a new session",
         {leftOpen},
         every3s(200, 230, {{"g", 8}}) + every3s(233, 233, {}),
         false,
         {"g 200-230 30 +30"}},
        {"a continued session met only by the first pass is written again, open, at the next exit",
         {leftOpen},
         every3s(200, 200, {g}),
         true,
         {"g 100-200 30 +0 open"}},
        {"a session left open is continued by the first pass only",
         {leftOpen},
         every3s(200, 200, {}) + every3s(203, 233, {g}) + every3s(236, 236, {}),
         false,
         {"g 203-233 30 +30"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new tracker, and resume comes before the first pass because only that
        // pass may continue an open session.
        PlayTracker tracker;
        tracker.resume(c.resume);
        std::vector<std::string> ended;
        for (const Pass& p : c.passes)
            for (const EndedSession& e : tracker.pass(p.at, p.playing)) ended.push_back(text(e));
        // closeAll takes no time of its own: a session it closes ends at the last pass that saw
        // the game.
        if (c.exitAfter)
            for (const EndedSession& e : tracker.closeAll()) ended.push_back(text(e));
        // The order is that of text, not of time, so the expected lists must be written the same
        // way: "g 100-130" comes before "g 50-71".
        std::sort(ended.begin(), ended.end());
        EXPECT_EQ(ended, c.ended);
    }
}

TEST(PlayJournal, DamagedLinesAreSkippedAndAContinuedSessionCountsOnce) {
    // The lines sit in one string as they would in the file. Of the nine, four are usable, and two
    // of those tell of the same session.
    const std::string journal =
        R"({"game":"g","start":100,"end":130,"seconds":30,"pid":7,"open":true})" "\n"
        R"({"game":"g","start":200,"end":2)" "\n"                                      // cut off by a crash
        "not json\n"
        R"({"game":"","start":100,"end":130,"seconds":30})" "\n"                       // no game
        R"({"game":"h","start":100,"end":130,"seconds":31})" "\n"                      // more than its span
        R"({"game":"h","start":130,"end":100,"seconds":0})" "\n"                       // ends before it starts
        R"({"game":"h","start":500,"end":560,"seconds":60})" "\n"
        R"({"game":"g","start":100,"end":230,"seconds":60,"pid":7})" "\n"              // continued after a restart
        R"({"game":"g","start":300,"end":310,"seconds":10})";                          // no final line feed
    // The later line for game g and start 100 takes the place of the earlier one and keeps its
    // position, so g's first session still comes before h's. The later line's values win, which
    // also clears the open mark.
    const auto sessions = decodePlayJournal(journal);
    std::vector<std::string> lines;
    // Encoding the sessions again makes them comparable as text and shows that an unset pid and a
    // false open are left out of the line.
    for (const PlaySession& s : sessions) lines.push_back(encodePlaySession(s));
    EXPECT_EQ(lines, (std::vector<std::string>{R"({"game":"g","start":100,"end":230,"seconds":60,"pid":7})",
                                               R"({"game":"h","start":500,"end":560,"seconds":60})",
                                               R"({"game":"g","start":300,"end":310,"seconds":10})"}));
    // For g this is 60 + 10 = 70 seconds. Adding the replaced line as well would give 100.
    const auto totals = playTotals(sessions);
    EXPECT_EQ(totals.at("g").Seconds, 70);
    EXPECT_EQ(totals.at("g").LastEnd, 310);
    EXPECT_EQ(totals.at("h").Seconds, 60);
}

TEST(PlayJournal, AnAppendAfterALineCutOffKeepsItsOwnLineWhole) {
    test::TempDir dir;
    const std::string path = dir.sub("play_sessions.jsonl");
    // The second line stops in the middle and has no line feed, as after a crash during a write.
    test::writeText(path, R"({"game":"g","start":100,"end":130,"seconds":30})" "\n" R"({"game":"g","sta)");
    PlayJournal journal(path);
    // If this line were joined to the broken one, neither could be decoded and h's 60 seconds
    // would be lost.
    ASSERT_TRUE(journal.append({.GameID = "h", .Start = 200, .End = 260, .Seconds = 60}));
    ASSERT_TRUE(journal.append({.GameID = "g", .Start = 300, .End = 330, .Seconds = 30}));
    // g has the 30 s from before the cut and the 30 s appended after it; the broken line adds
    // nothing.
    const auto totals = playTotals(journal.read());
    EXPECT_EQ(totals.at("g").Seconds, 60);
    EXPECT_EQ(totals.at("h").Seconds, 60);
    EXPECT_EQ(journal.sessionsOf("h").size(), 1u);
}

// Each row: an entry as stored (play time, the store's figure last taken
// over, measured since), what the store says now, and the three figures after.
TEST(StorePlayTime, TakenOverOnceAndNeverCountedTwice) {
    // earlier is false for a title the library does not hold yet; the three stored figures are
    // then left unused.
    struct Case {
        const char* name;
        bool earlier;
        std::int64_t playTime, storeFigure, measured, storeNow;
        std::int64_t wantPlayTime, wantStoreFigure, wantMeasured;
    };
    // The store's growth first uses up what was measured, and only the rest is added to the play
    // time. From 600 to 1500 it grew by 900: 300 were measured already, so 900 becomes 1500. From
    // 600 to 700 it grew by 100, which adds nothing and leaves 200 of the 300 measured.
    const Case cases[] = {
        {"a new title starts from the store's figure", false, 0, 0, 0, 600, 600, 600, 0},
        {"a new title without a figure starts at zero", false, 0, 0, 0, 0, 0, 0, 0},
        {"the same figure again adds nothing", true, 900, 600, 300, 600, 900, 600, 300},
        {"the store counted a session the launcher measured too", true, 900, 600, 300, 900, 900, 900, 0},
        {"the store counted more than the launcher saw", true, 900, 600, 300, 1500, 1500, 1500, 0},
        {"the store counted part of what the launcher measured (the rest may come)", true, 900, 600, 300, 700, 900,
         700, 200},
        {"a store that gives nothing leaves the figures", true, 900, 600, 300, 0, 900, 600, 300},
        {"a store's figure that went down adds nothing", true, 900, 600, 0, 120, 900, 120, 0},
        {"measured before the store's figure was known", true, 300, 0, 300, 1000, 1000, 1000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Game earlier{.PlayTime = c.playTime, .StorePlayTime = c.storeFigure, .MeasuredSinceStore = c.measured};
        Game found{.StorePlayTime = c.storeNow};
        // A known title goes through the merge with its stored entry, as found alone carries no
        // play time; a new title is used as found.
        Game entry = c.earlier ? mergeExistingGame(earlier, found, [](std::string_view) { return false; }) : found;
        // This follows the merge and still gets the stored entry and the store's figure apart from
        // it, so the growth can be worked out whatever the merge left in the entry.
        takeOverStorePlayTime(entry, c.earlier ? &earlier : nullptr, c.storeNow);
        EXPECT_EQ(entry.PlayTime, c.wantPlayTime);
        EXPECT_EQ(entry.StorePlayTime, c.wantStoreFigure);
        EXPECT_EQ(entry.MeasuredSinceStore, c.wantMeasured);
    }
}

Game entry(std::string id, std::string name, std::string folder = {}, std::string executable = {}) {
    Game g{.ID = std::move(id), .Name = std::move(name), .InstallLocation = std::move(folder),
           .Executable = std::move(executable), .Source = "Test", .Installed = true};
    // The id is made last because it is given the whole game, so the fields must be filled in
    // first. Sessions name their game by this id, not by ID.
    g.CorvaneGameID = ensureCorvaneGameID(g);
    return g;
}

// Joins a library file, its model and the play time over them in one temporary folder, with a
// clock that moves only when a test changes now_.
class PlayTimeWithLibrary : public ::testing::Test {
protected:
    // Goes through the file on purpose: the games are saved, a new model reads them back, and play
    // time is built on that model and brought in step with the journal. Journal lines meant for
    // reconcile must be written before this call. Calling it again acts as a restart.
    void load(const std::vector<Game>& games) {
        ASSERT_TRUE(LibraryStore(libraryPath_).save(games));
        library_ = std::make_unique<LibraryModel>(libraryPath_, settings_);
        library_->loadStored();
        play_ = std::make_unique<PlayTime>(*library_, journalPath_, PlayLimits{}, [this] { return now_; });
        play_->reconcile();
    }
    // Reads the library from disk with a store of its own, so it shows what was saved and not what
    // the model holds. An unknown id gives a default Game.
    Game stored(const std::string& id) const {
        for (const Game& g : LibraryStore(libraryPath_).load())
            if (g.ID == id) return g;
        return {};
    }

    // Declared first because the paths and the settings below are built from it.
    test::TempDir dir_;
    const std::string libraryPath_ = dir_.sub("library.json");
    const std::string journalPath_ = dir_.sub("play_sessions.jsonl");
    SettingsStore settings_{dir_.sub("config.json")};
    std::unique_ptr<LibraryModel> library_;
    // Built from *library_, so it stands after it and is destroyed before it.
    std::unique_ptr<PlayTime> play_;
    std::int64_t now_ = 1'700'000'000;
};

TEST_F(PlayTimeWithLibrary, ASessionIsJournalledAndAddedToItsEntry) {
    Game a = entry("a", "Alpha");
    a.PlayTime = 600;
    a.StorePlayTime = 600;
    load({a, entry("b", "Beta")});
    // 41 passes span 40 steps of 3 s, so 120 s are counted. The loop leaves now_ 3 s after the
    // last of them, where the empty pass ends the session; hence LastPlayed is now_ - 3.
    for (int i = 0; i <= 40; ++i, now_ += 3) play_->pass({{a.CorvaneGameID, 7}});
    play_->pass({});
    const Game saved = stored("a");
    // The 600 s taken from the store and the 120 s measured make 720; the measured part is also
    // kept apart for the next figure from the store.
    EXPECT_EQ(saved.PlayTime, 720);
    EXPECT_EQ(saved.MeasuredSinceStore, 120);
    EXPECT_EQ(saved.LastPlayed, now_ - 3);
    EXPECT_EQ(stored("b").PlayTime, 0);
    ASSERT_EQ(play_->journal().read().size(), 1u);
    EXPECT_EQ(play_->journal().read()[0].Seconds, 120);
}

TEST_F(PlayTimeWithLibrary, TheJournalRaisesEntriesThatLostTheirPlayTime) {
    const Game a = entry("a", "Alpha");
    PlayJournal journal(journalPath_);
    ASSERT_TRUE(journal.append({.GameID = a.CorvaneGameID, .Start = 1000, .End = 1400, .Seconds = 400}));
    ASSERT_TRUE(journal.append({.GameID = a.CorvaneGameID, .Start = 2000, .End = 2100, .Seconds = 100}));
    load({a, entry("b", "Beta")});  // a library.json written without play time (an older launcher)
    // Both journalled sessions count, 400 + 100, and LastPlayed is the end of the later one.
    EXPECT_EQ(stored("a").PlayTime, 500);
    EXPECT_EQ(stored("a").MeasuredSinceStore, 500);
    EXPECT_EQ(stored("a").LastPlayed, 2100);

    // Once in step, a start-up changes nothing.
    const auto revision = library_->revision();
    // The revision would show a change in the model, the stamp a rewrite of the file, even one
    // with the same content.
    const auto stamp = platform::fileStamp(libraryPath_);
    play_->reconcile();
    EXPECT_EQ(library_->revision(), revision);
    EXPECT_EQ(platform::fileStamp(libraryPath_), stamp);
}

#ifdef _WIN32
constexpr const char* kExe = ".exe";
#else
constexpr const char* kExe = "";
#endif

// The real watcher over real processes of the stand-in game, with the
// passes' clock in the test's hands.
class PlayTimeOverProcesses : public PlayTimeWithLibrary {
protected:
    // The folder must exist before the programs are copied into it, and the entry names game_
    // alone as its executable. stub_ lies in the same folder without being the game, which the
    // first test relies on.
    void SetUp() override {
        // Processes match games by executable name wherever they run: the
        // names carry the test folder's random tag.
        const std::string tag = dir_.path().substr(dir_.path().size() - 8);
        folder_ = dir_.sub("Games/Star Game");
        platform::makeDirs(folder_);
        game_ = platform::joinNative(folder_, "Star Game " + tag + kExe);
        stub_ = platform::joinNative(folder_, "Star Launcher " + tag + kExe);
        for (const auto& to : {game_, stub_})
            std::filesystem::copy_file(platform::fsPath(test::programPath("corvane-test-game")), platform::fsPath(to));
        star_ = entry("star", "Star Game", folder_, game_);
        load({star_});
    }
    // Runs after a failed test as well, so no started process outlives it. Processes that a test
    // has already stopped are still in the list.
    void TearDown() override {
        for (std::int64_t pid : pids_) platform::killProcessTree(pid);
    }
    // Returns once the process shows up in a snapshot, so the very next pass can see it; gives 0
    // if it could not be started.
    std::int64_t start(const std::string& program, std::vector<std::string> args = {"run", "60"}) {
        auto pid = platform::startProcess({.program = program, .args = std::move(args), .workDir = folder_});
        EXPECT_TRUE(pid) << (pid ? "" : pid.error().message);
        if (!pid) return 0;
        pids_.push_back(*pid);
        EXPECT_TRUE(test::waitUntil([&] { return listed(*pid); }, 10s));
        return *pid;
    }
    // Waits until the process is gone from the snapshot, or the next pass could still count it as
    // running.
    void stop(std::int64_t pid) {
        platform::killProcessTree(pid);
        EXPECT_TRUE(test::waitUntil([&] { return !listed(pid); }, 10s));
    }
    static bool listed(std::int64_t pid) {
        for (const auto& p : platform::processSnapshot())
            if (p.PID == pid) return true;
        return false;
    }
    // The pids that the stand-in has logged, in start order.
    std::vector<std::int64_t> logPids() const {
        // Only text up to a line feed is parsed, so a line still being written is left for the
        // next call.
        std::vector<std::int64_t> pids;
        const std::string log = test::readText(platform::joinNative(folder_, "test-game.log"));
        for (std::size_t at = 0, nl; (nl = log.find('\n', at)) != std::string::npos; at = nl + 1)
            if (auto line = parseJSONDocument(log.substr(at, nl - at))) pids.push_back((*line)["pid"].get<std::int64_t>());
        return pids;
    }
    // Watcher passes every 3 s of the test's clock, over what runs now.
    void passes(int count) {
        // n passes cover n - 1 steps: 11 passes make 30 s. now_ ends 3 s after the last pass, so a
        // following call goes on without a gap.
        for (int i = 0; i < count; ++i, now_ += 3) {
            std::vector<PlayingNow> playing;
            // Fills playing from the processes running now and the library's visible games;
            // runtime_ carries over from pass to pass.
            syncDetectedRuntime(runtime_, *library_->visible(), {}, &playing);
            play_->pass(playing);
        }
    }
    std::int64_t total() const { return stored("star").PlayTime; }

    RuntimeTable runtime_;
    std::string folder_, game_, stub_;
    Game star_;
    std::vector<std::int64_t> pids_;
};

TEST_F(PlayTimeOverProcesses, OnlyTheGameItselfCountsAndAStoppedGameEndsItsSession) {
    const std::int64_t stub = start(stub_);
    // Ten passes span 27 s, enough for a session if the launcher were taken for the game.
    passes(10);
    EXPECT_EQ(total(), 0) << "the game's launcher alone is not play";
    stop(stub);

    // The launcher hands over to the game and ends.
    start(stub_, {"handoff", game_, "run", "60"});
    // The log holds the first launcher, the second one and then the game it starts, so the third
    // pid is the game's. The size is tested first because index 2 is valid only then.
    ASSERT_TRUE(test::waitUntil([&] { return logPids().size() == 3 && listed(logPids()[2]); }, 10s));
    const std::int64_t game = logPids()[2];
    // The game was not started through start(), so it has to be listed here for TearDown to end
    // it.
    pids_.push_back(game);
    passes(11);  // seen for 30 s
    stop(game);
    passes(1);
    EXPECT_EQ(total(), 30);

    // A gap in the passes (the machine slept): the session ends at the last
    // pass that saw the game; after it a new session begins.
    const std::int64_t again = start(game_);
    // Six passes give 15 s and the five after the gap give 12 s; the 600 s between them count for
    // neither session.
    passes(6);
    now_ += 600;
    passes(5);
    stop(again);
    passes(1);
    EXPECT_EQ(total(), 30 + 15 + 12);
    // One session of 30 s, one of 15 s and one of 12 s.
    EXPECT_EQ(play_->journal().read().size(), 3u);
}

TEST_F(PlayTimeOverProcesses, AGameRunningAcrossARestartIsOneSessionCountedOnce) {
    const std::int64_t game = start(game_);
    passes(11);
    play_->closeAll();  // the launcher's exit
    // Closing adds the 30 s to the entry at once and journals the session as open, which is what
    // lets the next run continue it.
    EXPECT_EQ(total(), 30);

    // The next start: a new model and tracker from the files alone.
    now_ += 120;
    // play_ goes first because it was built on the model that is dropped next.
    play_.reset();
    library_.reset();
    load(LibraryStore(libraryPath_).load());
    // The same process is still running, so its session goes on: six passes add 15 s to the 30,
    // and the 120 s while nobody watched are left out.
    passes(6);
    stop(game);
    passes(1);
    EXPECT_EQ(total(), 45) << "only what this run saw is added";
    const auto sessions = play_->journal().read();
    // Both runs journalled this session, but lines with the same game and start are read as one.
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].Seconds, 45);
    // Journal and entry must agree, or a later reconcile would have something to raise.
    EXPECT_EQ(playTotals(sessions).at(star_.CorvaneGameID).Seconds, total());
}

}  // namespace
}  // namespace corvane
