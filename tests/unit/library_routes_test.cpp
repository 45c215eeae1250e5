/*
 * Checks the library's HTTP routes without opening a socket. The fixture fills an application
 * context in a temporary folder, and call() builds a request, finds the route by its path and runs
 * it through serveRoute. The tests then compare the reply with the state behind it: library,
 * settings, scan progress and the files on disk. Starting a scan only raises a counter here, so no
 * drive is read.
 */
#include <gtest/gtest.h>

#include "api/api.h"
#include "app/app_context.h"
#include "library/library_store.h"
#include "platform/env.h"
#include "platform/native_path.h"
#include "platform/process.h"
#include "support/path_text.h"
#include "platform/fs.h"
#include "support/route_reply.h"
#include "support/test_support.h"

namespace corvane::api {
namespace {

// Makes the next atomic write of `file` fail: its folder read-only, or, where
// that does not stop this process (root, or Windows, where the read-only flag
// of a folder means nothing), a folder in place of every temporary name its
// next writes could take.
void blockWritesOf(const std::string& file) {
    namespace fs = std::filesystem;
    const std::string folder = dirName(file, platform::kNativePathStyle);
    // Read and execute are kept so that files already in the folder can still be opened, while on
    // POSIX none can be added, renamed or removed.
    fs::permissions(platform::fsPath(folder), fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
    const std::string probe = platform::joinNative(folder, "probe");
    // Tries a real write to find out whether the permissions hold for this process. If it fails,
    // the folder is blocked and nothing more is needed.
    if (!platform::writeFileAtomic(probe, "x")) return;
    fs::remove(platform::fsPath(probe));
    const std::string prefix = file + ".tmp-" + std::to_string(platform::currentProcessId()) + "-";
    // Takes names such as config.json.tmp-1234-0 for process 1234. A file can't be created where a
    // folder stands, so the write fails as long as its next number is below 8192.
    for (int n = 0; n < 8192; ++n) platform::makeDirs(prefix + std::to_string(n));
}

class LibraryRoutes : public ::testing::Test {
protected:
    void SetUp() override {
        // A fixed token lets call() and the asset test send a matching one.
        session_.token = std::string(48, 'b');
        banner_ = dir_.sub("art/banner.png");
        logo_ = dir_.sub("art/logo.png");
        test::writeText(banner_, "PNG-banner-bytes");
        test::writeText(logo_, "PNG-logo");
        // Only steam:1 has pictures, so steam:2 can stand for a known entry with nothing to serve.
        ASSERT_TRUE(app_.library.replace({{.ID = "steam:1", .Name = "Alpha", .BannerPath = banner_, .LogoPath = logo_},
                                            {.ID = "steam:2", .Name = "Beta"}}));
        // Counts requests instead of scanning. Nothing ever moves the scan state on, so a started
        // scan counts as running until a test resets it.
        app_.requestScan = [this] { ++scansStarted_; };
        routes_ = allRoutes();
    }

    // Looks a route up by path alone. A wrong method therefore still reaches serveRoute, and the
    // 405 replies in the tests come from there.
    httplib::Response call(const std::string& method, const std::string& path, const std::string& body = "",
                           httplib::Params params = {}) {
        httplib::Request req;
        req.method = method;
        req.path = path;
        req.params = std::move(params);
        // The asset route gets its token as a query parameter, so the header is left out; with it,
        // the refusals for a bad parameter would prove less.
        if (path != "/api/asset") req.set_header("X-Corvane-Token", session_.token);
        httplib::Response res;
        for (const auto& r : routes_)
            if (r.path == path) {
                req.body = body;
                req.set_header("Content-Length", std::to_string(body.size()));
                // Stands in for the connection: the first function hands over the whole body in
                // one piece, the second refuses multipart content. Both run while serveRoute does,
                // so capturing body by reference is enough.
                httplib::ContentReader reader(
                    [&](httplib::ContentReceiver receive) { return receive(body.data(), body.size()); },
                    [](httplib::MultipartContentHeader, httplib::ContentReceiver) { return false; });
                serveRoute(r, ctx_, req, res, &reader);
                // httplib turns "not set" into 200 (or 206) when it writes the reply.
                if (res.status == -1) res.status = 200;
                return res;
            }
        // An unregistered path is a mistake in the test, so it fails here instead of passing as a
        // 404 reply.
        ADD_FAILURE() << path;
        return res;
    }
    // A reply that isn't JSON becomes a null value, so the comparison that follows fails instead
    // of reading an empty optional.
    Json body(const httplib::Response& res) { return parseJSONDocument(test::sentBody(res)).value_or(Json()); }

    // The order of these members matters: app_ takes its folder from dir_, and session_ and ctx_
    // are both taken from app_.
    test::TempDir dir_;
    std::string banner_, logo_;
    AppContext app_{dir_.path()};
    Session& session_ = app_.session;
    int scansStarted_ = 0;
    ApiContext ctx_ = apiContextOf(app_);
    std::vector<Route> routes_;
};

TEST_F(LibraryRoutes, ScanNeedsConsentAndStartsOnce) {
    auto refused = call("POST", "/api/scan");
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(body(refused)["error"], "Drive scanning has not been approved yet.");

    EXPECT_EQ(call("POST", "/api/consent", R"({"allow":true})").status, 200);
    // A body that can't be read must not change the consent given just before; the scan below is
    // still accepted.
    EXPECT_EQ(call("POST", "/api/consent", "not json").status, 400);
    auto first = call("POST", "/api/scan");
    // 202 means that this call started the scan. Calls made while it runs get 200 and started
    // false.
    EXPECT_EQ(first.status, 202);
    EXPECT_EQ(first.body, "{\"started\":true}\n");
    EXPECT_EQ(app_.scan.get().Phase, "Preparing scan");
    EXPECT_EQ(app_.scan.get().Detail, "Building a list of available drives\xE2\x80\xA6");
    // The count begins with the two entries already in the library, not at zero.
    EXPECT_EQ(app_.scan.get().GamesFound, 2);
    for (int i = 0; i < 50; ++i) {
        auto again = call("POST", "/api/scan");
        ASSERT_EQ(again.status, 200);
        ASSERT_EQ(again.body, "{\"started\":false}\n");
    }
    EXPECT_EQ(scansStarted_, 1);

    // Ends the pretended scan by hand, so the refusal below is about the withdrawn consent and not
    // about a scan under way.
    app_.scan.set({});
    EXPECT_EQ(call("POST", "/api/consent", R"({"allow":false})").status, 200);
    EXPECT_EQ(call("POST", "/api/scan").status, 403);
}

TEST_F(LibraryRoutes, FavouriteRemoveAndRestore) {
    EXPECT_EQ(call("POST", "/api/favorite", R"({"id":"steam:1","favorite":true})").status, 200);
    EXPECT_EQ(call("POST", "/api/favorite", R"({"id":"steam:2","favorite":false})").status, 200);
    // Clearing a favourite stores an explicit false for the id; it doesn't drop the entry from the
    // map.
    EXPECT_EQ(app_.settings.current().Favorites, (std::map<std::string, bool>{{"steam:1", true}, {"steam:2", false}}));
    auto unknown = call("POST", "/api/favorite", R"({"id":"steam:404","favorite":true})");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(body(unknown)["error"], "Library entry not found.");
    EXPECT_EQ(call("POST", "/api/favorite", R"({"id":5})").status, 400);

    auto removed = call("POST", "/api/remove", R"({"id":"steam:1"})");
    EXPECT_EQ(removed.status, 200);
    EXPECT_EQ(removed.body, "{\"name\":\"Alpha\",\"ok\":true}\n");
    EXPECT_EQ(app_.library.visible()->size(), 1u);
    // Works on a copy, because operator[] adds a missing key and would otherwise alter what is
    // being checked.
    UserConfig cfg = app_.settings.current();
    EXPECT_TRUE(cfg.Hidden["steam:1"]);
    // Removing an entry also drops the favourite mark that was set above.
    EXPECT_EQ(cfg.Favorites.count("steam:1"), 0u);
    EXPECT_EQ(call("POST", "/api/remove", R"({"id":"steam:1"})").status, 404);  // now hidden
    EXPECT_EQ(body(call("GET", "/api/status"))["settings"]["removed_count"], 1);

    EXPECT_EQ(call("POST", "/api/restore-removed").status, 200);
    EXPECT_EQ(body(call("GET", "/api/settings"))["removed_count"], 0);
    EXPECT_EQ(app_.library.visible()->size(), 1u);  // back with the next scan or settings change
}

TEST_F(LibraryRoutes, FindPicturesAgainForgetsWhatTheWebHadNothingForAndScans) {
    ASSERT_TRUE(app_.library.replace({{.ID = "steam:1", .Name = "Alpha", .ArtworkNotFoundAt = 100},
                                      {.ID = "steam:2", .Name = "Beta", .ArtworkNotFoundAt = 200},
                                      {.ID = "steam:3", .Name = "Gamma", .ArtworkNotFoundAt = 300}}));
    // Lists the marks in library order, so the middle value belongs to steam:2.
    auto marks = [this] {
        std::vector<std::int64_t> out;
        for (const Game& g : app_.library.entries()) out.push_back(g.ArtworkNotFoundAt);
        return out;
    };
    // Without approval to scan the marks go all the same; the next scan asks.
    auto one = call("POST", "/api/find-pictures", R"({"id":"steam:2"})");
    EXPECT_EQ(one.status, 200);
    // No consent has been given in this test yet, so the request succeeds without starting a scan.
    EXPECT_EQ(body(one)["started"], false);
    EXPECT_EQ(marks(), (std::vector<std::int64_t>{100, 0, 300}));
    // Reads the file with a separate store, which shows that the cleared mark went beyond memory.
    // Index 1 is steam:2.
    EXPECT_EQ(LibraryStore(app_.library.path()).load().at(1).ArtworkNotFoundAt, 0) << "saved";
    EXPECT_EQ(call("POST", "/api/find-pictures", R"({"id":"steam:404"})").status, 404);
    EXPECT_EQ(call("GET", "/api/find-pictures").status, 405);
    EXPECT_EQ(scansStarted_, 0);

    ASSERT_EQ(call("POST", "/api/consent", R"({"allow":true})").status, 200);
    auto all = call("POST", "/api/find-pictures-all");
    EXPECT_EQ(all.status, 202);
    EXPECT_EQ(body(all)["started"], true);
    EXPECT_EQ(marks(), (std::vector<std::int64_t>{0, 0, 0}));
    EXPECT_EQ(scansStarted_, 1);
    // A scan under way takes the change; no second one starts.
    EXPECT_EQ(body(call("POST", "/api/find-pictures", R"({"id":"steam:1"})"))["started"], false);
    EXPECT_EQ(scansStarted_, 1);
}

// The status reply is written from the bootstrap body's bytes, leaving out
// the two members only a first load needs.
TEST_F(LibraryRoutes, StatusIsTheBootstrapWithoutItsFirstLoadMembers) {
    std::string bootstrap = test::sentBody(call("GET", "/api/bootstrap"));
    const std::string status = test::sentBody(call("GET", "/api/status"));
    Json expected = parseJSONDocument(bootstrap).value_or(Json());
    // Makes sure both members are there first. Erasing an absent key does nothing, and the
    // comparison would then no longer show that the status leaves them out.
    ASSERT_TRUE(expected.contains("consent") && expected.contains("version"));
    expected.erase("consent");
    expected.erase("version");
    EXPECT_EQ(parseJSONDocument(status).value_or(Json()), expected);
    EXPECT_EQ(status.back(), '\n');
    EXPECT_LT(status.size(), bootstrap.size());
}

TEST_F(LibraryRoutes, AFavouriteThatCannotBeSavedAnswers500AndChangesNothing) {
    // Saves one favourite while writing still works, so there is a settings file with known
    // content to compare after the failure.
    ASSERT_EQ(call("POST", "/api/favorite", R"({"id":"steam:1","favorite":true})").status, 200);
    const std::string path = app_.settings.path();
    const std::string before = test::readText(path);
    blockWritesOf(path);

    auto res = call("POST", "/api/favorite", R"({"id":"steam:2","favorite":true})");
    // Restores the permissions before any check, since the temporary folder can't be emptied while
    // its subfolder or itself is read-only.
    std::filesystem::permissions(platform::fsPath(dirName(path, platform::kNativePathStyle)),
                                 std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    EXPECT_EQ(res.status, 500);
    const std::string error = body(res)["error"].get<std::string>();
    EXPECT_TRUE(error.starts_with("Could not write ")) << error;
    EXPECT_NE(error.find("config.json"), std::string::npos) << error;
    EXPECT_EQ(test::readText(path), before);
    // Nor does the store's own copy pretend the change was made.
    EXPECT_EQ(app_.settings.current().Favorites, (std::map<std::string, bool>{{"steam:1", true}}));
    // Index 1 is steam:2, whose change failed, so the reply sent to the page must not show it as a
    // favourite either.
    EXPECT_EQ(body(call("GET", "/api/status"))["games"][1]["favorite"], false);
}

TEST_F(LibraryRoutes, SettingsRebuildTheGamesListFromTheLibrary) {
    ASSERT_TRUE(app_.library.replace(
        {{.ID = "reg:steam", .Name = "Steam", .Kind = GameKind::Launcher}, {.ID = "steam:1", .Name = "Alpha"}}));
    auto res = call("POST", "/api/settings", R"({"show_launchers":true,"show_external_apps":false})");
    ASSERT_EQ(res.status, 200);
    Json b = body(res);
    // Json keeps members in the order they were read, so this compares the order in the reply as
    // well as the names.
    std::vector<std::string> keys;
    for (const auto& [k, v] : b.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"games", "ok", "rescan_recommended", "settings"}));
    // The launcher entry counts here because the same request switched launchers on: the list in
    // the reply already follows the new settings.
    EXPECT_EQ(b["games"].size(), 2u);
    EXPECT_EQ(b["rescan_recommended"], false);
    EXPECT_EQ(b["settings"]["show_launchers"], true);
    EXPECT_TRUE(app_.settings.current().ShowLaunchers);
    EXPECT_EQ(call("PUT", "/api/settings", "{}").status, 405);
}

TEST_F(LibraryRoutes, AssetsServeOnlyStoredPicturesOfVisibleEntries) {
    const std::string t = session_.token;
    struct Case {
        httplib::Params params;
        int status;
        std::string body;
    };
    // The kind is compared exactly: "logo" gives the logo, while "LOGO" or no kind at all gives
    // the banner. An entry without a picture and an unknown id get the same 404. A missing token,
    // or one with a single extra character, gets 403.
    const Case cases[] = {
        {{{"token", t}, {"id", "steam:1"}, {"kind", "banner"}}, 200, "PNG-banner-bytes"},
        {{{"token", t}, {"id", "steam:1"}, {"kind", "logo"}}, 200, "PNG-logo"},
        {{{"token", t}, {"id", "steam:1"}, {"kind", "LOGO"}}, 200, "PNG-banner-bytes"},
        {{{"token", t}, {"id", "steam:1"}}, 200, "PNG-banner-bytes"},
        {{{"token", t}, {"id", "steam:2"}}, 404, "404 page not found\n"},
        {{{"token", t}, {"id", "steam:9"}}, 404, "404 page not found\n"},
        {{{"id", "steam:1"}}, 403, "Forbidden\n"},
        {{{"token", t + "x"}, {"id", "steam:1"}}, 403, "Forbidden\n"},
        {{{"token", "wrong"}, {"token", t}, {"id", "steam:1"}}, 403, "Forbidden\n"},  // the first value counts
    };
    for (const auto& c : cases) {
        auto res = call("GET", "/api/asset", "", c.params);
        EXPECT_EQ(res.status, c.status);
        EXPECT_EQ(res.body, c.body);
        if (c.status != 200) EXPECT_EQ(res.get_header_value("Content-Type"), "text/plain; charset=utf-8");
        else EXPECT_EQ(res.get_header_value("Content-Type"), "image/png");
    }
    // The record still names the banner, but its file is gone; the reply is a 404 and not a server
    // error.
    std::filesystem::remove(platform::fsPath(banner_));
    EXPECT_EQ(call("GET", "/api/asset", "", {{"token", t}, {"id", "steam:1"}}).status, 404);
}

}  // namespace
}  // namespace corvane::api
