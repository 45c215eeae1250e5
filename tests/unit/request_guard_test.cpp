// The checks every request passes, and the cache of the polled replies.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "api/frame.h"
#include "api/polled_replies.h"
#include "host/request_guard.h"

namespace corvane {
namespace {

// Requests are built by hand and put to the guard's functions directly, with no server running.
// The guard compares host and origin with the local port, refuses or passes the request, and cuts
// range lists down to nothing when they are too long or overlap. The later tests cover the token,
// nesting and entity tag checks, and a reply cache shared by several threads. Many of the
// functions edit their argument in place, so the tables are copied before each call.
TEST(RequestGuard, HostAndOriginMustNameThisServer) {
    struct Case {
        std::string_view value;
        bool host, origin;
    };
    const Case cases[] = {
        {"127.0.0.1:4321", true, false},
        {"localhost:4321", true, false},
        {"LocalHost:4321", true, false},
        {"http://127.0.0.1:4321", false, true},
        {"http://LOCALHOST:4321", false, true},
        {"127.0.0.1:4322", false, false},
        {"127.0.0.1", false, false},
        {"evil.example:4321", false, false},
        {"127.0.0.1.evil.example:4321", false, false},
        {"localhost:4321.evil.example", false, false},
        {"[::1]:4321", false, false},
        {"https://127.0.0.1:4321", false, false},
        {"http://127.0.0.1:4321/", false, false},
        {"http://evil.example", false, false},
        {"null", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hostAllowed(c.value, 4321), c.host) << c.value;
        EXPECT_EQ(originAllowed(c.value, 4321), c.origin) << c.value;
    }
}

TEST(RequestGuard, RefusesForeignHostsEverywhereAndForeignOriginsOnChanges) {
    struct Case {
        std::string method, path;
        httplib::Headers headers;
        int status;  // 0: passed on
    };
    const std::string host = "127.0.0.1:4321";
    // A foreign origin passes on GET but not on POST or DELETE, and a missing origin passes on
    // POST. A missing Host is refused, and so is a second one, even when the first is right.
    const Case cases[] = {
        {"GET", "/", {{"Host", host}}, 0},
        {"GET", "/", {{"Host", "evil.example:4321"}}, 403},
        {"GET", "/api/status", {{"Host", "evil.example"}}, 403},
        {"GET", "/", {}, 403},
        {"GET", "/", {{"Host", host}, {"Host", "evil.example"}}, 403},
        {"GET", "/api/status", {{"Host", host}, {"Origin", "http://evil.example"}}, 0},
        {"POST", "/api/heartbeat", {{"Host", host}}, 0},
        {"POST", "/api/heartbeat", {{"Host", host}, {"Origin", "http://localhost:4321"}}, 0},
        {"POST", "/api/heartbeat", {{"Host", host}, {"Origin", "http://evil.example"}}, 403},
        {"DELETE", "/api/heartbeat", {{"Host", host}, {"Origin", "null"}}, 403},
    };
    for (const auto& c : cases) {
        httplib::Request req;
        req.method = c.method;
        req.path = c.path;
        req.headers = c.headers;
        // No socket is behind this request, so the port that a connection would supply is set by
        // hand; the guard has no other source for it.
        req.local_port = 4321;
        httplib::Response res;
        EXPECT_EQ(refuseForeignRequest(req, res), c.status != 0) << c.method << " " << c.path;
        // A passed request has no status to compare, as 0 in the table only stands for "passed
        // on".
        if (c.status != 0) {
            EXPECT_EQ(res.status, c.status);
        }
    }
}

TEST(RequestGuard, PassedRequestsAskForNoCompression) {
    httplib::Request req;
    req.method = "GET";
    req.path = "/api/status";
    req.headers = {{"Host", "127.0.0.1:4321"}, {"Accept-Encoding", "gzip, deflate, br"}};
    req.local_port = 4321;
    httplib::Response res;
    ASSERT_FALSE(refuseForeignRequest(req, res));
    // The guard changes the request it lets through: the header is taken out, so whatever handles
    // the request next sees no offer of compression.
    EXPECT_FALSE(req.has_header("Accept-Encoding"));
}

// A range is a first and a last byte, where {0, -1} runs to the end and {-1, 100} means the last
// 100 bytes. Four ranges are kept and five are not. 0-9 with 10-19 merely touch, while 0-9 with
// 9-19 share byte 9 and are dropped. An open or reversed range is accepted here on its own at
// most, not beside another.
TEST(RequestGuard, RangesBeyondAFewOrOverlappingAreDropped) {
    struct Case {
        httplib::Ranges given;
        bool kept;
    };
    const Case cases[] = {
        {{{0, -1}}, true},
        {{{-1, 100}}, true},
        {{{0, 9}, {20, 29}}, true},
        {{{20, 29}, {0, 9}}, true},
        {{{0, 9}, {10, 19}, {20, 29}, {30, 39}}, true},
        {{{0, 9}, {10, 19}, {20, 29}, {30, 39}, {40, 49}}, false},
        {{{0, 9}, {5, 19}}, false},
        {{{0, 9}, {9, 19}}, false},
        {{{0, -1}, {0, -1}}, false},
        {{{0, 9}, {-1, 5}}, false},
        {{{9, 0}, {20, 29}}, false},
    };
    for (const auto& c : cases) {
        httplib::Ranges ranges = c.given;
        limitRanges(ranges);
        // It is all or nothing: a refused list becomes empty and is not shortened to its first few
        // ranges.
        EXPECT_EQ(ranges, c.kept ? c.given : httplib::Ranges{}) << c.given.size() << " ranges";
    }
    httplib::Ranges many(2700, {0, -1});
    limitRanges(many);
    EXPECT_TRUE(many.empty());
}

TEST(RequestGuard, RangeHeadersOfManyRangesNeverReachTheParser) {
    // Five ranges are one more than the limit and four are exactly on it, so the two texts test
    // both sides.
    const std::string five = "bytes=0-1,3-4,6-7,9-10,12-13";
    const std::string four = "bytes=0-1,3-4,6-7,9-10";
    struct Case {
        std::string given, left;
    };
    // The whole header line goes, with its line ending, whatever the letter case, the space after
    // the colon or the kind of line break. In the last case the line has not ended yet, so it is
    // left as it is.
    const Case cases[] = {
        {"GET / HTTP/1.1\r\nHost: h\r\nRange: " + five + "\r\n\r\n", "GET / HTTP/1.1\r\nHost: h\r\n\r\n"},
        {"GET / HTTP/1.1\r\nrAnGe:" + five + "\r\nHost: h\r\n\r\n", "GET / HTTP/1.1\r\nHost: h\r\n\r\n"},
        {"GET / HTTP/1.1\nRange: " + five + "\n\n", "GET / HTTP/1.1\n\n"},
        {"GET / HTTP/1.1\r\nRange: " + four + "\r\n\r\n", "GET / HTTP/1.1\r\nRange: " + four + "\r\n\r\n"},
        // Only header lines of the first request count: not its body, not a
        // pipelined request after it, not a header that merely ends in "range".
        {"POST /a HTTP/1.1\r\nContent-Length: 34\r\n\r\nRange: " + five,
         "POST /a HTTP/1.1\r\nContent-Length: 34\r\n\r\nRange: " + five},
        {"GET / HTTP/1.1\r\nX-Range: " + five + "\r\n\r\nGET / HTTP/1.1\r\nRange: " + five + "\r\n\r\n",
         "GET / HTTP/1.1\r\nX-Range: " + five + "\r\n\r\nGET / HTTP/1.1\r\nRange: " + five + "\r\n\r\n"},
        {"GET / HTTP/1.1\r\nRange: " + five, "GET / HTTP/1.1\r\nRange: " + five},
    };
    for (const auto& c : cases) {
        std::string request = c.given;
        dropExcessRanges(request);
        EXPECT_EQ(request, c.left) << c.given;
    }
}

TEST(TokenEquals, ComparesTheWholeValue) {
    const std::string token(48, 'a');
    EXPECT_TRUE(api::tokenEquals(token, token));
    // The length of 3 is needed because the text starts with a null; without it the added string
    // would be empty and the tokens equal.
    EXPECT_FALSE(api::tokenEquals(token + std::string("\0zz", 3), token));
    EXPECT_FALSE(api::tokenEquals(token.substr(0, 47), token));
    EXPECT_FALSE(api::tokenEquals(std::string(47, 'a') + "b", token));
    // Two empty values do not match, so a token that was never set cannot be met by an empty
    // header.
    EXPECT_FALSE(api::tokenEquals("", ""));
    // The header's whole stored value counts, not its C-string prefix.
    httplib::Request req;
    req.headers.emplace("X-Corvane-Token", token + std::string("\0zz", 3));
    EXPECT_FALSE(api::headerTokenMatches(req, token));
}

TEST(JsonNesting, CountsBracketsOutsideStringsUpToTheFirstValue) {
    struct Case {
        std::string text;
        bool within;
    };
    // The limit is 64 open brackets at once. Brackets within a string do not count, an escaped
    // quote does not end the string, and counting stops once the first value is closed. The row
    // with 1 << 20 brackets never closes any and must still be refused.
    const Case cases[] = {
        {std::string(64, '[') + std::string(64, ']'), true},
        {std::string(65, '[') + std::string(65, ']'), false},
        {std::string(1 << 20, '['), false},
        {"{\"a\":\"" + std::string(100, '[') + "\"}", true},
        {"{\"a\":\"\\\"" + std::string(100, '[') + "\"}", true},
        {"{\"id\":1}" + std::string(100, '['), true},
        {"", true},
    };
    // Only the first 40 characters are printed, or a failure would fill the log with a megabyte of
    // brackets.
    for (const auto& c : cases) EXPECT_EQ(api::jsonNestingWithin(c.text, 64), c.within) << c.text.substr(0, 40);

    bool allow = false;
    const JsonField fields[] = {{"allow", &allow}};
    httplib::Request http;
    api::ApiRequest deep{http, std::string(65, '[') + std::string(65, ']')};
    // The decoder applies the nesting limit itself, so 65 levels are refused here without a
    // separate call to the check.
    EXPECT_FALSE(api::decodeJSON(deep, fields));
}

// The quotes are part of the tag, so a bare 7 does not match "7". In a list one match is enough,
// and the W/ mark of a weak tag is ignored.
TEST(EtagMatches, ListsWeakTagsAndAnyTag) {
    EXPECT_TRUE(api::etagMatches("\"7\"", "\"7\""));
    EXPECT_TRUE(api::etagMatches("\"3\", W/\"7\"", "\"7\""));
    EXPECT_TRUE(api::etagMatches("*", "\"7\""));
    EXPECT_FALSE(api::etagMatches("\"70\"", "\"7\""));
    EXPECT_FALSE(api::etagMatches("7", "\"7\""));
    EXPECT_FALSE(api::etagMatches("", "\"7\""));
}

TEST(PolledReplyCache, EncodesOncePerRevisionHoweverManyAsk) {
    std::atomic<std::uint64_t> revision{5};
    // The count is atomic because the encoder may run on any of the polling threads.
    std::atomic<int> encodings{0};
    api::PolledReplyCache cache;
    auto current = [&] {
        return cache.current(revision.load(), [&](api::PolledBodies& out) {
            ++encodings;
            // The pause keeps the first encoding open long enough for other threads to ask
            // meanwhile; they must wait for its result and not start their own.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // The status body is the bootstrap body without the marked ranges.
            out.bootstrap = "{s" + std::to_string(revision.load()) + ",first-load-only}";
            // The ranges are half-open. In "{s5,first-load-only}" the first drops the brace at 0
            // and the second positions 3 to 18, leaving "s5}". The positions fit a revision of one
            // digit only.
            out.statusLeavesOut = {{0, 1}, {3, 19}};
        });
    };
    std::vector<std::thread> pollers;
    for (int i = 0; i < 16; ++i) pollers.emplace_back([&] { EXPECT_EQ(current()->status(), "s5}"); });
    // All threads are joined before the count is read, so no encoding can still be under way.
    for (auto& t : pollers) t.join();
    EXPECT_EQ(encodings.load(), 1);
    EXPECT_EQ(current()->etag, "\"5\"");
    EXPECT_EQ(current()->bootstrap, "{s5,first-load-only}");

    revision = 6;
    EXPECT_EQ(current()->status(), "s6}");
    EXPECT_EQ(current()->etag, "\"6\"");
    // Two calls followed the new revision, but only the first had to encode, which brings the
    // total from 1 to 2.
    EXPECT_EQ(encodings.load(), 2);
}

}  // namespace
}  // namespace corvane
