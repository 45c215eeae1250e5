/*
 * Tests the library sync with a fake cloud service: what is sent, how a reply fills gaps in the
 * stored games, and when a sync runs. The fixture joins a real application context in a temporary
 * folder to the fake service and registers the account first, so a test saves games, sets an
 * answer, calls syncLibraryWithCloud and reads the files back. Games and reply entries are matched
 * by their Corvane game id. Separate tests cover the request body alone, the queue that merges
 * bursts of requests, and the delayed sync after startup.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/app_context.h"
#include "cloud/library_sync.h"
#include "rules/identity.h"
#include "cloud/registration.h"
#include "cloud/startup.h"
#include "fakes/fake_cloud.h"
#include "library/library_store.h"
#include "rules/game_id.h"
#include "support/test_support.h"
#include "support/text.h"

namespace corvane {
namespace {

using test::CloudAnswer;
constexpr const char* kSync = "/api/v1/library/sync";

// The id is computed last, from the entry with its other fields set. Tests that change a field
// afterwards keep that id, and replyEntry reuses it so the reply finds its game.
Game game(std::string id, std::string name, std::string developer = "", std::string publisher = "",
          std::string kind = "game") {
    Game g{.ID = std::move(id), .Name = std::move(name), .Publisher = std::move(publisher),
           .Developer = std::move(developer), .Kind = fromJsonText(kind, GameKind::Game), .Source = "Steam"};
    g.CorvaneGameID = ensureCorvaneGameID(g);
    return g;
}

// Studio and publisher are Json and not strings, so that a case can send a number or a list in
// their place.
Json replyEntry(const Game& g, Json studio, Json publisher) {
    return Json{{"game_id", g.CorvaneGameID}, {"name", g.Name}, {"studio", std::move(studio)},
                {"publisher", std::move(publisher)}, {"artwork_url", "https://cdn.example/x.jpg"}};
}

// Stands in for the real naming rule: "  valve " becomes "Valve", and other names are only
// trimmed. A stored "Valve" thus proves that the reply went through the hook.
std::string upperStudio(std::string_view s) {
    std::string out(trimSpace(s));
    if (out == "valve") out = "Valve";
    return out;
}

class LibrarySyncTest : public ::testing::Test {
protected:
    LibrarySyncTest() {
        app_.APIBaseURL = cloud_.baseURL();
        app_.RemoteSyncEnabled = true;
        app_.Version = "1.5.2";
        sync_.naming.canonicalStudio = upperStudio;
        // The prefix marks names that passed through this hook. A blank name would become "Pub:",
        // so blank replies have to be dropped before it is called.
        sync_.naming.canonicalPublisher = [](std::string_view s) { return "Pub:" + std::string(trimSpace(s)); };
        // Registered, so a sync goes straight to the library.
        cloud_.answer("/api/v1/accounts/bootstrap", CloudAnswer{.body = "{}"});
        // Leaves a bootstrap call in the fake service's list; tests that count those calls must
        // clear it first.
        syncAccountBootstrap(ctx_);
    }

    // The body of the latest sync, or a null Json if none was sent.
    Json sentBody() {
        auto calls = cloud_.callsTo(kSync);
        return calls.empty() ? Json() : parseJSONDocument(calls.back().body).value_or(Json());
    }
    // Opens a new store on the same path, so the result comes from disk and not from the context's
    // own library object.
    std::vector<Game> stored() { return LibraryStore(ctx_app_.library.path()).load(); }
    LocalAccount account() { return ensureLocalAccount(store_); }
    // A failed ASSERT in a helper leaves only the helper; the test is marked as failed but goes
    // on.
    void saveGameCache(const std::vector<Game>& games) { ASSERT_TRUE(ctx_app_.library.replace(games)); }
    void saveUserConfig(const UserConfig& cfg) {
        // Replaces the whole configuration, so settings saved earlier in a test are lost unless
        // cfg repeats them.
        ASSERT_TRUE(ctx_app_.settings.update([&](UserConfig& c) { c = cfg; }));
    }
    std::vector<std::string> visibleIDs() {
        std::vector<std::string> ids;
        for (const ListedGame& g : *ctx_app_.library.visible()) ids.push_back(g.game->ID);
        return ids;
    }

    // Declaration order matters: the application context needs the folder, store_ refers into that
    // context, and ctx_ and sync_ use the members above them.
    test::FakeCloud cloud_;
    test::TempDir dir_;
    AppContext ctx_app_{dir_.path()};
    CloudSettings app_;
    AccountStore& store_ = ctx_app_.account;
    http::Client client_;
    CloudContext ctx_{app_, store_, client_, std::chrono::milliseconds(3000)};
    LibrarySync sync_{.cloud = ctx_,
                      .settings = ctx_app_.settings,
                      .library = ctx_app_.library};
};

TEST_F(LibrarySyncTest, SendsGamesOnlyWithTheirSettings) {
    Game a = game("steam:1", "Alpha", "Valve", "Valve");
    a.StoreAppID = "10";
    a.Installed = true;
    a.Owned = true;
    a.LastPlayed = 500;
    Game b = game("drive:b", "Beta");
    b.LastPlayed = 900;
    const Game tool = game("reg:tool", "Launcher X", "", "", "launcher");
    saveGameCache(std::vector<Game>{a, tool, b});
    UserConfig cfg;
    cfg.Favorites = {{"steam:1", true}, {"drive:b", false}};
    // The later of the two times is sent: 700 from the settings beats 500 for Alpha, and Beta's
    // own 900 beats 100.
    cfg.LastPlayed = {{"steam:1", 700}, {"drive:b", 100}};
    saveUserConfig(cfg);
    // Beta has no store id, so this returns an empty address, and the expected body then leaves
    // out both artwork_url and store_app_id.
    sync_.naming.artworkURL = [](const Game& g) { return g.StoreAppID.empty() ? "" : "https://img.example/" + g.StoreAppID; };

    syncLibraryWithCloud(sync_);
    const auto calls = cloud_.callsTo(kSync);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].authorised);
    // Compared as exact text: sorted keys, no blanks, and the games in library order with the
    // launcher between them left out.
    const std::string expected =
        R"({"app_version":"1.5.2","games":[)"
        R"({"artwork_url":"https://img.example/10","favorite":true,"game_id":")" + a.CorvaneGameID +
        R"(","installed":true,"last_played":700,"local_id":"steam:1","name":"Alpha","owned":true,"publisher":"Valve","source":"Steam","store_app_id":"10","studio":"Valve"},)"
        R"({"favorite":false,"game_id":")" + b.CorvaneGameID +
        R"(","installed":false,"last_played":900,"local_id":"drive:b","name":"Beta","owned":true,"publisher":"","source":"Steam","studio":""}]})";
    EXPECT_EQ(calls[0].body, expected);
    EXPECT_GT(account().LastSync, 0);
}

TEST_F(LibrarySyncTest, OnlyLaunchersSendsAnEmptyListAndStillSucceeds) {
    saveGameCache(std::vector<Game>{game("reg:l", "Launcher", "", "", "launcher"), game("reg:a", "Tool", "", "", "app")});
    updateLocalAccount(store_, [](LocalAccount& a) { a.SyncError = "old"; });
    syncLibraryWithCloud(sync_);
    // The list must be present and empty, not missing, and the old error is cleared as after any
    // successful sync.
    EXPECT_EQ(sentBody()["games"], Json::array());
    EXPECT_EQ(account().SyncError, "");
}

TEST_F(LibrarySyncTest, FillsOnlyMissingNamesInTheirCanonicalForm) {
    const Game unknownKept = game("steam:1", "One", "Unknown Studio");
    const Game emptyDev = game("steam:2", "Two");
    const Game knownDev = game("steam:3", "Three", "Bungie", "Bungie");
    const Game blankPub = game("steam:4", "Four", "Valve", "   ");
    const Game blankReplyPub = game("steam:5", "Five", "Valve", "");
    Game hidden = game("steam:6", "Six");
    const Game launcher = game("reg:7", "Seven", "", "", "launcher");
    // One entry for each situation: a gap to fill, a known name to keep, a publisher of blanks, a
    // blank reply, a hidden game and a launcher.
    saveGameCache(std::vector<Game>{unknownKept, emptyDev, knownDev, blankPub, blankReplyPub, hidden, launcher});
    UserConfig cfg;
    cfg.Hidden = {{"steam:6", true}};
    cfg.ShowLaunchers = true;
    saveUserConfig(cfg);
    Json games = Json::array({
        replyEntry(unknownKept, "unknown", "X"),
        replyEntry(emptyDev, "  valve ", ""),
        replyEntry(knownDev, "Other", "Other"),
        replyEntry(blankPub, "", "  Big Pub "),
        replyEntry(blankReplyPub, "", "   "),
        replyEntry(hidden, "Six Studio", "Six Pub"),
        replyEntry(launcher, "Launcher Co", ""),
    });
    cloud_.answer(kSync, CloudAnswer{.body = compactJSON(Json{{"games", games}})});
    syncLibraryWithCloud(sync_);

    std::map<std::string, Game> byID;
    // Looking entries up by id keeps the checks below independent of the stored order.
    for (const Game& g : stored()) byID[g.ID] = g;
    ASSERT_EQ(byID.size(), 7u);
    EXPECT_EQ(byID["steam:1"].Developer, "Unknown Studio");
    EXPECT_EQ(byID["steam:1"].Publisher, "Pub:X");
    EXPECT_EQ(byID["steam:2"].Developer, "Valve");
    EXPECT_EQ(byID["steam:2"].Publisher, "");
    EXPECT_EQ(byID["steam:3"].Developer, "Bungie");
    EXPECT_EQ(byID["steam:3"].Publisher, "Bungie");
    // Three blanks in the stored publisher count as missing, so the reply's "  Big Pub " is
    // trimmed and filled in.
    EXPECT_EQ(byID["steam:4"].Publisher, "Pub:Big Pub");
    // An empty result and not "Pub:" shows that the blank reply never reached the naming hook.
    EXPECT_EQ(byID["steam:5"].Publisher, "");
    EXPECT_EQ(byID["steam:6"].Developer, "Six Studio");  // hidden entries are filled too
    EXPECT_EQ(byID["reg:7"].Developer, "Launcher Co");   // every kind is filled
    // The replies carry an artwork address for each entry, and none of it may end up in the banner
    // path.
    for (const auto& [id, g] : byID) EXPECT_EQ(g.BannerPath, "") << id;

    // The visible list is refreshed, the hidden entry stays out of it.
    const std::vector<std::string> visible = visibleIDs();
    EXPECT_EQ(std::count(visible.begin(), visible.end(), "steam:6"), 0);
    EXPECT_EQ(std::count(visible.begin(), visible.end(), "steam:2"), 1);
    // The hidden game was sent like any other.
    bool sentHidden = false;
    const Json sent = sentBody();
    for (const Json& r : sent["games"]) sentHidden = sentHidden || r["local_id"] == "steam:6";
    EXPECT_TRUE(sentHidden);
}

// Odd replies: never a crash, never a lost field.
TEST_F(LibrarySyncTest, OddRepliesChangeNothingTheyShouldNot) {
    const Game a = game("steam:1", "Alpha");
    const Game b = game("steam:2", "Beta", "Keep", "Keep");
    // One hundred thousand nested lists would exhaust the stack of a parser that recurses without
    // a limit.
    const std::string nested = std::string(100000, '[') + std::string(100000, ']');
    struct Case {
        const char* name;
        CloudAnswer answer;
        std::string developer;  // of Alpha afterwards
        bool success;           // LastSync set, SyncError emptied
        std::string syncError;
    };
    // Success depends on the reply as a whole, not on its entries. A readable object counts as a
    // sync even if nothing in it is usable, so the time is set and the error emptied. An
    // unreadable or oversized body leaves both as they were. An error status replaces the error
    // text, and its body is ignored even when it holds a valid entry.
    const Case cases[] = {
        {"not json", {.body = "<html>", .contentType = "text/html"}, "", false, "old"},
        {"deeply nested", {.body = nested}, "", false, "old"},
        {"nested games", {.body = R"({"games":)" + nested + "}"}, "", true, ""},
        {"games not a list", {.body = R"({"games":{"a":1}})"}, "", true, ""},
        {"ids that are not text",
         {.body = R"({"games":[{"game_id":12,"studio":"S"},{"game_id":null,"studio":"S"},{"studio":"S"},"x",7]})"},
         "",
         true,
         ""},
        {"duplicated id, later wins",
         {.body = compactJSON(Json{{"games", Json::array({replyEntry(a, "First", ""), replyEntry(a, "Second", "")})}})},
         "Second", true, ""},
        {"studio of blanks", {.body = compactJSON(Json{{"games", Json::array({replyEntry(a, "   ", "  ")})}})}, "", true, ""},
        {"names of the wrong type", {.body = compactJSON(Json{{"games", Json::array({replyEntry(a, 5, Json::array())})}})},
         "", true, ""},
        {"over 4 MiB", {.mode = CloudAnswer::Mode::Oversized,
                        .body = compactJSON(Json{{"games", Json::array({replyEntry(a, "Big", "")})}}),
                        .size = 4500000},
         "", false, "old"},
        {"401", {.status = 401, .body = "{}"}, "", false, "Library sync returned 401 Unauthorized"},
        {"503 with a useful body", {.status = 503, .body = compactJSON(Json{{"games", Json::array({replyEntry(a, "No", "")})}})},
         "", false, "Library sync returned 503 Service Unavailable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        saveGameCache(std::vector<Game>{a, b});
        // The marks "old" and 1 tell a field that was left alone from one that was cleared or set
        // again.
        updateLocalAccount(store_, [](LocalAccount& acc) {
            acc.SyncError = "old";
            acc.LastSync = 1;
        });
        cloud_.answer(kSync, c.answer);
        syncLibraryWithCloud(sync_);
        const auto games = stored();
        ASSERT_EQ(games.size(), 2u);
        EXPECT_EQ(games[0].Developer, c.developer);
        EXPECT_EQ(games[1].Developer, "Keep");
        EXPECT_EQ(games[1].Publisher, "Keep");
        EXPECT_EQ(account().LastSync > 1, c.success);
        EXPECT_EQ(account().SyncError, c.syncError);
        // Even a 401 on the sync does not undo the registration.
        EXPECT_TRUE(account().Registered);
    }
}

TEST_F(LibrarySyncTest, UnregisteredAccountBootstrapsOnceAndSendsNothingWhenStillUnregistered) {
    // The fixture has already registered the account, so its file is overwritten to get back to an
    // unregistered one.
    test::writeText(store_.path, "{}");  // a fresh, unregistered account
    cloud_.answer("/api/v1/accounts/bootstrap", CloudAnswer{.status = 503});
    cloud_.clearCalls();
    syncLibraryWithCloud(sync_);
    // A sync makes a single registration attempt and, when that fails, gives up before sending the
    // library. The registration error is the one that stays recorded.
    EXPECT_EQ(cloud_.callsTo("/api/v1/accounts/bootstrap").size(), 1u);
    EXPECT_TRUE(cloud_.callsTo(kSync).empty());
    EXPECT_EQ(account().SyncError, "Cloud account registration returned 503 Service Unavailable");

    app_.RemoteSyncEnabled = false;
    cloud_.clearCalls();
    syncLibraryWithCloud(sync_);
    EXPECT_TRUE(cloud_.calls().empty());
}

// A sync that lands in the middle of a scan fills the entries by game id at
// once, and the scan's later filing of a title it held meanwhile keeps the
// fill.
TEST_F(LibrarySyncTest, SyncDuringAScanKeepsBothResults) {
    const Game a = game("steam:1", "Alpha");
    saveGameCache(std::vector<Game>{a});
    cloud_.answer(kSync, CloudAnswer{.body = compactJSON(Json{{"games", Json::array({replyEntry(a, "valve", "")})}})});
    // The scan has found a second title and is working on the first.
    auto scan = ctx_app_.library.openScan({0, 0});
    ASSERT_TRUE(scan);
    const Game found = game("steam:9", "Found by the scan");
    // Filed before the sync, so the scan already holds a result of its own when the reply arrives.
    scan->file(gameIdentityKey(found), found);
    // Takes the scan's copy of Alpha while its developer is still empty. Moved below the sync,
    // this line would no longer give an outdated copy and the test would prove nothing.
    const std::optional<Game> alpha = scan->earlierFor(a, gameIdentityKey(a), false);
    ASSERT_TRUE(alpha);

    syncLibraryWithCloud(sync_);
    // The fill is on disk although the scan is still open.
    EXPECT_EQ(stored()[0].Developer, "Valve");
    EXPECT_EQ(account().SyncError, "");

    // The scan files its copy of the first title, which knew nothing of the fill.
    scan->file(gameIdentityKey(a), *alpha);
    // Filing the outdated copy must not wipe "Valve"; the merged list is checked once the scan has
    // finished.
    scan->finish();
    const auto games = stored();
    ASSERT_EQ(games.size(), 2u);
    EXPECT_EQ(games[0].Developer, "Valve");
    EXPECT_EQ(games[1].Name, "Found by the scan");
    EXPECT_EQ(visibleIDs(), (std::vector<std::string>{"steam:1", "steam:9"}));
}

// Texts with quotes, markup, other scripts, control characters and bytes that
// are no UTF-8: the body is still JSON and says what the JSON library would.
TEST(SyncBody, OddTextsAreWrittenAsTheJSONLibraryWritesThem) {
    for (const std::string name : {"Quote \" and \\ back", "<b>&amp;</b>", "Caf\xC3\xA9 \xE2\x98\x95", "bad \xFF byte",
                                   "tab\tnew\nline"}) {
        SCOPED_TRACE(name);
        std::vector<Game> games{game("drive:x", name, name)};
        // Needs neither service nor store, and the naming hooks are left unset, so the names go
        // into the body as they are.
        const std::string body = buildSyncBody(games, UserConfig{}, "1.5.2", CloudNaming{});
        const auto parsed = parseJSONDocument(body);
        ASSERT_TRUE(parsed);
        // The expected text takes the same way through writing and parsing. The raw name would not
        // do, since the byte FF cannot come back out of valid JSON text unchanged.
        const std::string expected = parseJSONDocument(compactJSON(Json(name)))->get<std::string>();
        EXPECT_EQ((*parsed)["games"][0]["name"], expected);
        EXPECT_EQ((*parsed)["games"][0]["studio"], expected);
        // The markup must be escaped in the body, while the comparison above shows that it reads
        // back in full.
        EXPECT_EQ(body.find('<'), std::string::npos);
    }
}

TEST(SyncQueue, ABurstCoalescesIntoOneRunningAndOneWaiting) {
    std::atomic<int> runs{0};
    // Holds the first run open until the burst has been requested; without it the runs could
    // finish between the requests and the count would vary.
    std::atomic<bool> release{false};
    TaskGroup tasks;
    SyncQueue queue(
        [&] {
            // Counted before the wait, so the test can see that the run has begun while it is
            // still held.
            ++runs;
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        },
        [&](std::function<void(std::stop_token)> task) { return tasks.start(std::move(task)); });
    queue.request();
    ASSERT_TRUE(test::waitUntil([&] { return runs == 1; }, std::chrono::seconds(5)));
    for (int i = 0; i < 5; ++i) queue.request();  // a scan end, then favourite clicks
    release = true;
    queue.waitIdle();
    // The held run plus one for the five requests: none is lost, but they share a single repeat.
    EXPECT_EQ(runs, 2);
    queue.request();
    queue.waitIdle();
    EXPECT_EQ(runs, 3);
    // Once the exit has begun, a request starts nothing and leaves nothing waiting.
    tasks.stopAll();
    // The task group refuses new work by now. The waitIdle that follows must still return, so a
    // refused request may not stay marked as waiting.
    queue.request();
    queue.waitIdle();
    EXPECT_EQ(runs, 3);
}

TEST(CloudStartup, DelayedSyncWaitsForRegistrationThenRunsOnce) {
    test::FakeCloud cloud;
    test::TempDir dir;
    CloudSettings app{.Version = "1.5.2", .APIBaseURL = cloud.baseURL(), .RemoteSyncEnabled = true};
    AccountStore store(accountPath(dir.path()));
    http::Client client;
    CloudContext ctx{app, store, client};
    // Only the first registration fails, which forces exactly one retry before the sync may run.
    cloud.answerNext("/api/v1/accounts/bootstrap", CloudAnswer{.status = 503}, 1);
    std::atomic<int> syncs{0};
    std::chrono::steady_clock::time_point syncedAt;
    {
        TaskGroup tasks;
        EXPECT_TRUE(startCloudStartupTasks(ctx, tasks, [&] {
            // Written before the counter goes up. The time is a plain variable, and the test reads
            // it only after it has seen the counter at 1.
            syncedAt = std::chrono::steady_clock::now();
            ++syncs;
        }));
        ASSERT_TRUE(test::waitUntil([&] { return syncs == 1; }, std::chrono::seconds(8)));
    }
    const auto calls = cloud.callsTo("/api/v1/accounts/bootstrap");
    ASSERT_EQ(calls.size(), 2u);
    const auto gap = calls[1].at - calls[0].at;
    // The first retry is due after two seconds; the bounds leave room for timer error below and a
    // slow machine above.
    EXPECT_GE(gap, std::chrono::milliseconds(1900));
    EXPECT_LT(gap, std::chrono::milliseconds(3500));
    // The sync may not start right after the successful registration, so only a lower bound is
    // checked.
    EXPECT_GE(syncedAt - calls[1].at, std::chrono::milliseconds(340));
    EXPECT_EQ(syncs, 1);

    // Off: no task, no request.
    app.RemoteSyncEnabled = false;
    cloud.clearCalls();
    TaskGroup tasks;
    EXPECT_FALSE(startCloudStartupTasks(ctx, tasks, [&] { ++syncs; }));
    // With sync off the return value is false and no task is left behind, not even an idle one.
    EXPECT_EQ(tasks.running(), 0u);
}

}  // namespace
}  // namespace corvane
