/*
 * Exercises the local account file and the cloud calls that use it. The AccountFile tests write
 * files into a temporary folder and check what ensureLocalAccount keeps, replaces and writes back.
 * The CloudTest tests run requests, registration and profile changes against a fake HTTP service,
 * then compare both the calls it received and the account left on disk. Settings, store and HTTP
 * client reach the cloud functions through one context, so a test changes the settings or the
 * timeout and calls again. Many expectations guard the device secret: how it is stored, where it
 * is sent and which messages must not contain it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "cloud/account.h"
#include "cloud/cloud_request.h"
#include "cloud/registration.h"
#include "fakes/fake_cloud.h"
#include "platform/fs.h"
#include "platform/secret_store.h"
#include "support/test_support.h"

namespace corvane {
namespace {

using test::CloudAnswer;

// An empty string counts as not hexadecimal. A test that expects false here therefore also opens
// or rereads the stored secret to prove that one is there.
bool hexOnly(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

// Text that does not parse gives a null Json instead of stopping the test here.
Json fileJSON(const std::string& path) { return parseJSONDocument(test::readText(path)).value_or(Json()); }

// The members build on each other in declaration order: the folder first, then the path inside it,
// then the store on that path. Reordering them would use a member before it is constructed.
class AccountFile : public ::testing::Test {
protected:
    test::TempDir dir_;
    std::string path_ = accountPath(dir_.path());
    AccountStore store_{path_};
};

TEST_F(AccountFile, FirstStartWritesNewAccountWithOnlyTheRequiredKeys) {
    const LocalAccount a = ensureLocalAccount(store_);
    EXPECT_TRUE(std::regex_match(a.AccountID, std::regex("CL-Acc-ID[0-9]{15}")));
    EXPECT_TRUE(std::regex_match(a.DeviceSecret, std::regex("[0-9a-f]{96}")));
    EXPECT_FALSE(a.Registered);

    const Json j = fileJSON(path_);
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    // The keys come out in alphabetical order, and the whole list is compared, so an optional
    // field such as the username must be absent and not merely empty.
    EXPECT_EQ(keys, (std::vector<std::string>{"account_id", "device_secret", "registered"}));
    EXPECT_EQ(j["account_id"], a.AccountID);
    const std::string stored = j["device_secret"];
    EXPECT_FALSE(hexOnly(stored)) << "the stored form is never hexadecimal digits alone";
    // A secret that cannot be opened becomes an empty string here and fails the comparison, since
    // the real one was just matched as 96 digits.
    EXPECT_EQ(platform::openSealedSecret(stored).value_or(""), a.DeviceSecret);
#ifndef _WIN32
    // Exactly read and write for the owner: the mask takes in all permission bits, so one more for
    // the group or others fails the check.
    EXPECT_EQ(std::filesystem::status(path_).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
#endif
    // A second start finds everything in order and leaves the file alone.
    const auto stamp = platform::fileStamp(path_);
    // A separate store object on the same path stands for the second start, so the account has to
    // come from the file.
    AccountStore again(path_);
    EXPECT_EQ(ensureLocalAccount(again), a);
    EXPECT_EQ(platform::fileStamp(path_), stamp);
}

// Damaged and odd files: what survives, what is replaced. Nothing crashes and
// the repaired file is written at once.
TEST_F(AccountFile, RepairsDamagedFiles) {
    // A well-formed plain secret of 96 hexadecimal digits. A newly made one would differ from it,
    // so equality shows that the file's value was kept.
    const std::string secret(96, 'a');
    struct Case {
        const char* name;
        std::string text;
        bool keepsID;
        bool keepsSecret;
        std::string username;
    };
    // Each field is judged on its own. The wrong prefix costs only the id, while secret and
    // username survive; the six characters of "abc123" cost only the secret. Keys are found in any
    // case, as "Username" and "ACCOUNT_ID" show. Text that is no JSON object gives a wholly new
    // account.
    const Case cases[] = {
        {"empty", "", false, false, ""},
        {"null", "null", false, false, ""},
        {"array", "[1,2]", false, false, ""},
        {"not json", "{\"account_id\": \"CL-Acc-ID1", false, false, ""},
        {"wrong types", R"({"account_id": 12, "device_secret": true, "username": ["x"], "registered": "yes"})", false,
         false, ""},
        {"other prefix", R"({"account_id": "XX-Acc-ID000000000000001", "device_secret": ")" + secret +
                             R"(", "username": "kim"})",
         false, true, "kim"},
        {"short secret", R"({"account_id": "CL-Acc-ID000000000000001", "device_secret": "abc123"})", true, false, ""},
        {"unopenable sealed secret",
         R"({"account_id": "CL-Acc-ID000000000000001", "device_secret": "dpapi:AAAA", "Username": "kim"})", true,
         false, "kim"},
        {"keys in other case", R"({"ACCOUNT_ID": "CL-Acc-ID000000000000001", "Device_Secret": ")" + secret + R"("})",
         true, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeText(path_, c.text);
        AccountStore store(path_);
        const LocalAccount a = ensureLocalAccount(store);
        EXPECT_EQ(a.AccountID == "CL-Acc-ID000000000000001", c.keepsID);
        EXPECT_TRUE(isCorvaneAccountID(a.AccountID));
        EXPECT_EQ(a.DeviceSecret == secret, c.keepsSecret);
        // Holds for kept and replaced secrets alike, so a rejected short one cannot come back.
        EXPECT_GE(a.DeviceSecret.size(), 32u);
        EXPECT_EQ(a.Username, c.username);
        // Written at once, and a fresh read gives the same account.
        AccountStore reread(path_);
        // If the repair stayed in memory, this read would find the damaged text again and make
        // another random id or secret.
        EXPECT_EQ(ensureLocalAccount(reread), a);
    }
}

TEST_F(AccountFile, PlainSecretOfAnOlderFileIsKeptAndStoredSealed) {
    // Upper-case digits are part of the case: the secret must come back character for character,
    // neither lowered nor replaced.
    const std::string plain = std::string(48, '0') + std::string(48, 'F');
    test::writeText(path_, R"({"account_id":"CL-Acc-ID123456789012345","device_secret":")" + plain +
                               R"(","registered":true,"last_sync":17})");
    const LocalAccount a = ensureLocalAccount(store_);
    EXPECT_EQ(a.DeviceSecret, plain);
    EXPECT_TRUE(a.Registered);
    EXPECT_EQ(a.LastSync, 17);
    // The plain form is gone from the file after the first load, yet the next store still opens
    // the same secret from it.
    const std::string stored = fileJSON(path_)["device_secret"];
    EXPECT_FALSE(hexOnly(stored));
    AccountStore other(path_);
    EXPECT_EQ(ensureLocalAccount(other).DeviceSecret, plain);
}

TEST_F(AccountFile, UpdateRereadsSoAnotherSaveIsNotUndone) {
    LocalAccount taken = ensureLocalAccount(store_);
    // Another task saves a profile while this one talks to the cloud.
    LocalAccount other = taken;
    other.Username = "kim";
    saveLocalAccount(store_, other);
    // The callback gets the account as it is on disk now, with the username "kim", and changes one
    // field. Writing back the earlier copy in taken would have set the username to empty again.
    updateLocalAccount(store_, [](LocalAccount& a) { a.SyncError = "offline"; });
    const LocalAccount now = ensureLocalAccount(store_);
    EXPECT_EQ(now.Username, "kim");
    EXPECT_EQ(now.SyncError, "offline");
}

TEST(AccountID, HasThePrefixAndFifteenDigitsAndDiffers) {
    const std::string a = newCorvaneAccountID(), b = newCorvaneAccountID();
    EXPECT_TRUE(std::regex_match(a, std::regex("CL-Acc-ID[0-9]{15}")));
    EXPECT_NE(a, b);
}

// ---- cloud requests and registration against the fake service ----

class CloudTest : public ::testing::Test {
protected:
    // The settings are filled after ctx_ has been built from app_, and some tests change them
    // later still. This works only while the context refers to app_ and does not copy it.
    CloudTest() {
        app_.APIBaseURL = cloud_.baseURL();
        app_.RemoteSyncEnabled = true;
        app_.Version = "1.5.2";
    }
    // Goes through the store on each call, so a test sees what the last cloud call saved. It
    // creates the account if the file is missing.
    LocalAccount account() { return ensureLocalAccount(store_); }

    test::FakeCloud cloud_;
    test::TempDir dir_;
    CloudSettings app_;
    AccountStore store_{accountPath(dir_.path())};
    http::Client client_;
    CloudContext ctx_{app_, store_, client_, std::chrono::milliseconds(3000)};
};

TEST_F(CloudTest, RequestAddressHeadersAndBody) {
    // However many slashes end the base address, the service must see the path with a single one
    // in front.
    for (const char* base : {"", "/", "///"}) {
        SCOPED_TRACE(base);
        app_.APIBaseURL = cloud_.baseURL() + base;
        cloud_.clearCalls();
        // The keys are given out of order at both levels, z before a and y before b, and must
        // arrive sorted, which makes the body comparable as text.
        auto plain = cloudRequest(ctx_, "POST", "/api/v1/accounts/bootstrap", Json{{"z", 1}, {"a", Json{{"y", 1}, {"b", 2}}}},
                                  false);
        ASSERT_TRUE(plain) << plain.error().message;
        auto authed = cloudRequest(ctx_, "POST", "/api/v1/library/sync", std::nullopt, true);
        ASSERT_TRUE(authed);
        const auto calls = cloud_.calls();
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].path, "/api/v1/accounts/bootstrap");
        EXPECT_EQ(calls[0].body, R"({"a":{"b":2,"y":1},"z":1})");
        for (const auto& c : calls) {
            EXPECT_EQ(c.headers.at("user-agent"), "CorvaneLibrary/1.5.2");
            EXPECT_EQ(c.headers.at("content-type"), "application/json");
        }
        // The last argument of cloudRequest decides about credentials: with false neither the
        // secret nor the account id leaves the machine.
        EXPECT_FALSE(calls[0].headers.contains("authorization"));
        EXPECT_FALSE(calls[0].headers.contains("x-corvane-account"));
        EXPECT_EQ(calls[1].headers.at("authorization"), "Bearer " + account().DeviceSecret);
        EXPECT_EQ(calls[1].headers.at("x-corvane-account"), account().AccountID);
    }
}

TEST_F(CloudTest, NotConfiguredFailsBeforeSending) {
    // An empty base address has to fail before any connection is tried, which the empty call list
    // proves.
    app_.APIBaseURL = "";
    auto r = cloudRequest(ctx_, "POST", "/api/v1/library/sync", std::nullopt, true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Corvane Library cloud API is not configured");
    EXPECT_TRUE(cloud_.calls().empty());
}

// The credentials stay with the configured host: a redirect elsewhere fails
// and the other host never sees the secret.
TEST_F(CloudTest, CredentialsNeverFollowARedirectToAnotherHost) {
    test::FakeCloud elsewhere;
    const std::string other = "http://localhost:" + std::to_string(elsewhere.port()) + "/api/v1/library/sync";
    // Status 307 asks a client to repeat the same method and body at the new address, so a client
    // that followed it would reach the second service and leave a call there.
    cloud_.answer("/api/v1/library/sync", CloudAnswer{.mode = CloudAnswer::Mode::RedirectTo, .status = 307, .location = other});
    auto r = cloudRequest(ctx_, "POST", "/api/v1/library/sync", Json{{"a", 1}}, true);
    EXPECT_FALSE(r);
    if (!r) {
        // The failure text may end up stored or shown, so it must not contain the secret.
        EXPECT_EQ(r.error().message.find(account().DeviceSecret), std::string::npos);
    }
    EXPECT_TRUE(elsewhere.calls().empty());
}

TEST_F(CloudTest, StatusLineNamesTheReason) {
    EXPECT_EQ(statusLine(503), "503 Service Unavailable");
    EXPECT_EQ(statusLine(401), "401 Unauthorized");
    // A code without a known reason gives the bare number, with no trailing blank.
    EXPECT_EQ(statusLine(599), "599");
}

TEST_F(CloudTest, BootstrapOutcomes) {
    struct Case {
        const char* name;
        CloudAnswer answer;
        bool registered;
        bool changesFile;
        std::string syncError;
        std::string accountID;  // empty: the local one stays
    };
    // A reply that is a JSON object registers the account, even if its id is unusable or it says
    // "registered": false; only a well-formed id replaces the local one. A 200 with an unreadable
    // or oversized body leaves the file untouched. An error status is written to SyncError and
    // registers nothing.
    const Case cases[] = {
        {"well-formed id", {.body = R"({"account_id":"CL-Acc-ID999999999999999","username":"kim","avatar_url":"a.png","registered":false})"},
         true, true, "", "CL-Acc-ID999999999999999"},
        {"id of another form", {.body = R"({"account_id":"user-42","registered":true})"}, true, true, "", ""},
        {"id that is no text", {.body = R"({"account_id":42})"}, true, true, "", ""},
        {"not json", {.body = "<html>ok</html>", .contentType = "text/html"}, false, false, "", ""},
        {"json but no object", {.body = "[]"}, false, false, "", ""},
        {"over 1 MiB", {.mode = CloudAnswer::Mode::Oversized, .body = R"({"account_id":"CL-Acc-ID999999999999999"})", .size = 1100000},
         false, false, "", ""},
        {"503", {.status = 503, .body = "{}"}, false, true, "Cloud account registration returned 503 Service Unavailable", ""},
        {"404", {.status = 404, .body = ""}, false, true, "Cloud account registration returned 404 Not Found", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new, unregistered account. The text for comparison is read after
        // account() has written the file, so only the bootstrap can change it.
        std::filesystem::remove(store_.path);
        const LocalAccount before = account();
        const std::string beforeText = test::readText(store_.path);
        cloud_.answer("/api/v1/accounts/bootstrap", c.answer);
        syncAccountBootstrap(ctx_);
        const LocalAccount after = account();
        EXPECT_EQ(after.Registered, c.registered);
        EXPECT_EQ(after.SyncError, c.syncError);
        EXPECT_EQ(after.AccountID, c.accountID.empty() ? before.AccountID : c.accountID);
        EXPECT_EQ(after.DeviceSecret, before.DeviceSecret);
        EXPECT_EQ(test::readText(store_.path) != beforeText, c.changesFile);
        if (c.registered) {
            EXPECT_GT(after.LastSync, 0);
        }
    }
    const auto sent = cloud_.callsTo("/api/v1/accounts/bootstrap");
    ASSERT_FALSE(sent.empty());
    // The last request belongs to the last case, whose account file is still in place, so its
    // secret can be compared with the current one.
    const Json body = parseJSONDocument(sent.back().body).value_or(Json());
    EXPECT_EQ(body["app_version"], "1.5.2");
    EXPECT_EQ(body["device_secret"], account().DeviceSecret);
}

TEST_F(CloudTest, BootstrapTransportFailureIsRecordedWithoutTheSecret) {
    // The service accepts the call and never answers, so the shorter timeout keeps the test under
    // a few seconds.
    ctx_.timeout = std::chrono::milliseconds(800);
    cloud_.answer("/api/v1/accounts/bootstrap", CloudAnswer{.mode = CloudAnswer::Mode::Silent});
    syncAccountBootstrap(ctx_);
    const LocalAccount a = account();
    EXPECT_FALSE(a.SyncError.empty());
    EXPECT_EQ(a.SyncError.find(a.DeviceSecret), std::string::npos);
    EXPECT_FALSE(a.Registered);
}

TEST_F(CloudTest, StartupRegistrationRetriesTwoFourSixSeconds) {
    cloud_.answer("/api/v1/accounts/bootstrap", CloudAnswer{.status = 503});
    std::vector<std::chrono::milliseconds> waits;
    // The callback takes the place of sleeping: it records the delay and returns true to let the
    // retries go on. Three waits lie between four attempts.
    bootstrapAccountOnStartup(ctx_, [&](std::chrono::milliseconds d) {
        waits.push_back(d);
        return true;
    });
    EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(2000),
                                                             std::chrono::milliseconds(4000),
                                                             std::chrono::milliseconds(6000)}));
    EXPECT_EQ(cloud_.callsTo("/api/v1/accounts/bootstrap").size(), 4u);

    // Registered on an earlier run: still sent once, then done.
    cloud_.answer("/api/v1/accounts/bootstrap", CloudAnswer{.body = "{}"});
    // This call succeeds and marks the account registered, which sets up the next start. Its own
    // request is cleared away before counting.
    syncAccountBootstrap(ctx_);
    cloud_.clearCalls();
    waits.clear();
    bootstrapAccountOnStartup(ctx_, [&](std::chrono::milliseconds d) {
        waits.push_back(d);
        return true;
    });
    EXPECT_TRUE(waits.empty());
    EXPECT_EQ(cloud_.callsTo("/api/v1/accounts/bootstrap").size(), 1u);

    // Off: nothing is sent at all.
    app_.RemoteSyncEnabled = false;
    cloud_.clearCalls();
    bootstrapAccountOnStartup(ctx_, [](std::chrono::milliseconds) { return true; });
    EXPECT_TRUE(cloud_.calls().empty());
}

TEST_F(CloudTest, ProfileChangeTakesTheReplyAndNeverStoresThePassword) {
    const std::string password = "correct horse battery";
    struct Case {
        const char* name;
        std::string replyBody;
        std::string username, avatar;
    };
    // The cases build on each other, as the account is not reset between them. The second and
    // third replies bring no avatar, so the one from the first case must still be there, while the
    // username falls back to the requested "kim".
    const Case cases[] = {
        {"reply names", R"({"username":"Kim_K","avatar_url":"https://cdn.example/k.png"})", "Kim_K", "https://cdn.example/k.png"},
        {"reply without names", "{}", "kim", "https://cdn.example/k.png"},
        {"reply not json", "oops", "kim", "https://cdn.example/k.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cloud_.answer("/api/v1/accounts/profile", CloudAnswer{.body = c.replyBody});
        const ProfileOutcome out = updateCloudProfile(ctx_, "kim", password);
        EXPECT_EQ(out.kind, ProfileOutcome::Kind::Saved);
        const LocalAccount a = account();
        EXPECT_EQ(a.Username, c.username);
        EXPECT_EQ(a.AvatarURL, c.avatar);
        EXPECT_TRUE(a.Registered);
        // Searches the whole file, so the password may not turn up under any key.
        EXPECT_EQ(test::readText(store_.path).find(password), std::string::npos);
    }
    const auto sent = cloud_.callsTo("/api/v1/accounts/profile");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().method, "PATCH");
    EXPECT_EQ(sent.back().body, R"({"password":"correct horse battery","username":"kim"})");
    // The bootstrap runs first, and the profile change is authenticated.
    EXPECT_TRUE(sent.back().authorised);

    cloud_.answer("/api/v1/accounts/profile", CloudAnswer{.status = 409, .body = "{}"});
    // A refusal is told apart from a saved change and carries the HTTP status, so the caller can
    // tell 409 from other errors.
    const ProfileOutcome refused = updateCloudProfile(ctx_, "kim", "");
    EXPECT_EQ(refused.kind, ProfileOutcome::Kind::Refused);
    EXPECT_EQ(refused.status, 409);
}

}  // namespace
}  // namespace corvane
