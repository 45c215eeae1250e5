#include <gtest/gtest.h>

#include "api/api.h"
#include "app/app_context.h"
#include "cloud/registration.h"
#include "fakes/fake_cloud.h"
#include "support/test_support.h"

namespace corvane::api {
namespace {

using test::CloudAnswer;

class AccountRoutes : public ::testing::Test {
protected:
    AccountRoutes() {
        session_.token = std::string(48, 'c');
        settings_.APIBaseURL = cloud_.baseURL() + "/";
        settings_.RemoteSyncEnabled = true;
        settings_.Version = "1.5.2";
        session_.app.WebsiteURL = "https://site.example//";
        ctx_.cloud = &sync_;
        ctx_.runtime.openExternal = [this](const std::string& address) -> Result<> {
            opened_.push_back(address);
            return {};
        };
    }

    httplib::Response call(const std::string& method, const std::string& path, const std::string& body = "") {
        httplib::Request req;
        req.method = method;
        req.path = path;
        req.set_header("X-Corvane-Token", session_.token);
        req.set_header("Content-Length", std::to_string(body.size()));
        httplib::Response res;
        for (const auto& r : accountRoutes())
            if (r.path == path) {
                httplib::ContentReader reader(
                    [&](httplib::ContentReceiver receive) { return receive(body.data(), body.size()); },
                    [](httplib::MultipartContentHeader, httplib::ContentReceiver) { return false; });
                serveRoute(r, ctx_, req, res, &reader);
                if (res.status == -1) res.status = 200;
                return res;
            }
        ADD_FAILURE() << path;
        return res;
    }
    static Json body(const httplib::Response& res) { return parseJSONDocument(res.body).value_or(Json()); }
    LocalAccount account() { return ensureLocalAccount(app_.account); }

    test::FakeCloud cloud_;
    test::TempDir dir_;
    AppContext app_{dir_.path()};
    Session& session_ = app_.session;
    CloudSettings settings_;
    http::Client client_;
    CloudContext cloudCtx_{settings_, app_.account, client_, std::chrono::milliseconds(3000)};
    LibrarySync sync_{.cloud = cloudCtx_, .settings = app_.settings, .library = app_.library};
    ApiContext ctx_ = apiContextOf(app_);
    std::vector<std::string> opened_;
};

TEST_F(AccountRoutes, GetGivesTheViewWithoutTheSecret) {
    auto res = call("GET", "/api/account");
    ASSERT_EQ(res.status, 200);
    const Json v = body(res);
    std::vector<std::string> keys;
    for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"account_id", "avatar_url", "last_sync", "registered", "sync_error",
                                              "username", "website_url"}));
    EXPECT_EQ(v["account_id"], account().AccountID);
    EXPECT_EQ(v["website_url"], "https://site.example//");
    EXPECT_EQ(res.body.find(account().DeviceSecret), std::string::npos);
}

TEST_F(AccountRoutes, ProfileChangeChecksItsFieldsInOrder) {
    struct Case {
        const char* name;
        std::string request;
        int status;
        std::string error;      // empty: success
        std::string sentName;   // the username the cloud got
    };
    const Case cases[] = {
        {"two letters in spaces", R"({"username":"  ab  ","password":""})", 400, "Username must be 3-32 characters.", ""},
        {"33 bytes", R"({"username":")" + std::string(33, 'a') + R"(","password":""})", 400,
         "Username must be 3-32 characters.", ""},
        {"bad name before bad password", R"({"username":"ab","password":"short"})", 400,
         "Username must be 3-32 characters.", ""},
        {"seven-byte password", R"({"username":"kim","password":"1234567"})", 400,
         "Password must be at least 8 characters.", ""},
        {"not json", "{", 400, "Invalid request.", ""},
        {"wrong type", R"({"username":5})", 400, "Invalid request.", ""},
        {"three letters in spaces, empty password", R"({"username":"  kim  ","password":""})", 200, "", "kim"},
        {"32 bytes of UTF-8, 8-byte password", R"({"username":")" + std::string(16, 'a') + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9" +
                                                   R"(","password":"12345678"})",
         200, "", std::string(16, 'a') + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cloud_.clearCalls();
        auto res = call("POST", "/api/account", c.request);
        EXPECT_EQ(res.status, c.status);
        const auto sent = cloud_.callsTo("/api/v1/accounts/profile");
        if (!c.error.empty()) {
            EXPECT_EQ(body(res)["error"], c.error);
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(parseJSONDocument(sent[0].body).value_or(Json())["username"], c.sentName);
        EXPECT_EQ(body(res)["username"], c.sentName);
        EXPECT_EQ(body(res)["registered"], true);
    }
}

TEST_F(AccountRoutes, CloudOffOrUnreachableOrRefusing) {
    // Off: the field checks still come first.
    settings_.RemoteSyncEnabled = false;
    EXPECT_EQ(call("POST", "/api/account", R"({"username":"ab","password":""})").status, 400);
    auto off = call("POST", "/api/account", R"({"username":"kim","password":""})");
    EXPECT_EQ(off.status, 503);
    EXPECT_EQ(body(off)["error"], "Corvane Library cloud sync is not configured.");
    // Sync Now answers 200 with the view even then.
    EXPECT_EQ(call("POST", "/api/account/sync").status, 200);
    EXPECT_TRUE(cloud_.calls().empty());
    settings_.RemoteSyncEnabled = true;

    cloud_.answer("/api/v1/accounts/profile", CloudAnswer{.status = 409, .body = R"({"error":"taken"})"});
    auto refused = call("POST", "/api/account", R"({"username":"kim","password":"12345678"})");
    EXPECT_EQ(refused.status, 409);
    EXPECT_EQ(body(refused)["error"], "Unable to update Corvane Library account.");

    cloudCtx_.timeout = std::chrono::milliseconds(700);
    cloud_.answer("/api/v1/accounts/profile", CloudAnswer{.mode = CloudAnswer::Mode::Silent});
    auto unreachable = call("POST", "/api/account", R"({"username":"kim","password":"12345678"})");
    EXPECT_EQ(unreachable.status, 502);
    EXPECT_FALSE(body(unreachable)["error"].get<std::string>().empty());
    EXPECT_EQ(unreachable.body.find(account().DeviceSecret), std::string::npos);
    EXPECT_EQ(unreachable.body.find("12345678"), std::string::npos);
}

TEST_F(AccountRoutes, SyncNowRegistersThenSyncsAndShowsTheOutcome) {
    cloud_.answer("/api/v1/library/sync", CloudAnswer{.status = 503, .body = "{}"});
    auto res = call("POST", "/api/account/sync");
    ASSERT_EQ(res.status, 200);
    EXPECT_EQ(body(res)["sync_error"], "Library sync returned 503 Service Unavailable");
    EXPECT_EQ(body(res)["registered"], true);
    const auto calls = cloud_.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].path, "/api/v1/accounts/bootstrap");
    EXPECT_EQ(calls[1].path, "/api/v1/library/sync");
}

TEST_F(AccountRoutes, OpenGoesToTheAccountPage) {
    ASSERT_EQ(call("POST", "/api/account/open").status, 200);
    EXPECT_EQ(opened_, (std::vector<std::string>{"https://site.example/account"}));
    session_.app.WebsiteURL = "";
    auto res = call("POST", "/api/account/open");
    EXPECT_EQ(res.status, 503);
    EXPECT_EQ(body(res)["error"], "Account website is not configured.");
    ctx_.runtime.openExternal = [](const std::string&) -> Result<> { return fail("No handler."); };
    session_.app.WebsiteURL = "https://site.example";
    auto failed = call("POST", "/api/account/open");
    EXPECT_EQ(failed.status, 500);
    EXPECT_EQ(body(failed)["error"], "No handler.");
}

}  // namespace
}  // namespace corvane::api
