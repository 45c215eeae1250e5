/*
 * Runs the HTTP client against local fake servers and checks both what the caller gets back and
 * what the server received. A typical test registers routes, fetches from the server's base
 * address, then reads the server's record for headers, counts and client ports. A fetch yields
 * either an answer of whatever status or an error whose kind separates refused input from a failed
 * transfer. Later tests cover state that outlives one request: kept connections, the loaded
 * library, per-host turns and the failures a host watch remembers.
 */
#include "platform/http_client.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <fstream>
#include <set>
#include <thread>

#include "fakes/fake_server.h"

using namespace std::chrono_literals;
using corvane::ErrorKind;
using corvane::test::FakeServer;
namespace http = corvane::http;

namespace {

// Leaves the other fields at their defaults; the redirect tests rely on the default method being
// GET.
http::Request get(const std::string& url) {
    http::Request r;
    r.url = url;
    return r;
}

TEST(HttpClient, GetReturnsStatusBodyTypeAndSendsAgentAndHeaders) {
    FakeServer server;
    server.route("/ok", FakeServer::bytes("hello", "text/plain; charset=utf-8"));
    http::Client client;
    auto r = get(server.base() + "/ok?a=1");
    r.userAgent = "Agent/1";
    r.headers = {{"X-Extra", "yes"}};
    auto res = client.fetch(r);
    ASSERT_TRUE(res) << res.error().message;
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "hello");
    EXPECT_EQ(res->contentType, "text/plain; charset=utf-8");
    EXPECT_EQ(res->finalUrl, server.base() + "/ok?a=1");
    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].headers.at("user-agent"), "Agent/1");
    EXPECT_EQ(seen[0].headers.at("x-extra"), "yes");
    EXPECT_EQ(seen[0].query, "a=1");
    EXPECT_FALSE(seen[0].headers.contains("cookie"));

    // Any HTTP status is an answer for the caller to judge.
    auto missing = client.fetch(get(server.base() + "/nothing"));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
}

TEST(HttpClient, PostAndPatchSendTheirBodies) {
    FakeServer server;
    server.route("/echo", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.method + ":" + req.body, "text/plain");
    });
    http::Client client;
    for (const std::string method : {"POST", "PATCH"}) {
        auto r = get(server.base() + "/echo");
        r.method = method;
        r.body = R"({"a":1})";
        r.headers = {{"Content-Type", "application/json"}};
        auto res = client.fetch(r);
        ASSERT_TRUE(res) << res.error().message;
        EXPECT_EQ(res->body, method + R"(:{"a":1})");
    }
    auto bad = get(server.base() + "/echo");
    bad.method = "TRACE";
    EXPECT_EQ(client.fetch(bad).error().kind, ErrorKind::BadInput);
}

TEST(HttpClient, RedirectsFollowTheLimitAndTheMethodRules) {
    FakeServer server;
    server.route("/a", FakeServer::redirect("/b"));
    server.route("/b", FakeServer::redirect("/final", 307));
    server.route("/final", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.method + ":" + req.body, "text/plain");
    });
    server.route("/loop", FakeServer::redirect("/loop"));
    server.route("/see-other", FakeServer::redirect("/final", 303));
    http::Client client;

    auto res = client.fetch(get(server.base() + "/a"));
    ASSERT_TRUE(res) << res.error().message;
    EXPECT_EQ(res->body, "GET:");
    EXPECT_EQ(res->finalUrl, server.base() + "/final");

    auto limited = get(server.base() + "/a");
    // /a needs two hops, /a to /b to /final, so a limit of 1 runs out at /b and the fetch fails
    // instead of handing back the 307.
    limited.maxRedirects = 1;
    EXPECT_EQ(client.fetch(limited).error().kind, ErrorKind::Unavailable);

    auto loop = client.fetch(get(server.base() + "/loop"));
    ASSERT_FALSE(loop);
    EXPECT_EQ(loop.error().kind, ErrorKind::Unavailable);

    auto unfollowed = get(server.base() + "/a");
    unfollowed.maxRedirects = 0;
    auto raw = client.fetch(unfollowed);
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->status, 302);

    // A 303 turns the POST into a GET and drops the body, which /final shows by echoing method and
    // body.
    auto post = get(server.base() + "/see-other");
    post.method = "POST";
    post.body = "x=1";
    auto after303 = client.fetch(post);
    ASSERT_TRUE(after303);
    EXPECT_EQ(after303->body, "GET:");
    post.url = server.base() + "/b";  // 307 keeps method and body
    auto after307 = client.fetch(post);
    ASSERT_TRUE(after307);
    EXPECT_EQ(after307->body, "POST:x=1");
}

TEST(HttpClient, CredentialsNeverLeaveTheirHost) {
    FakeServer server;
    FakeServer other;
    other.route("/landing", FakeServer::bytes("landed", "text/plain"));
    // "localhost" is another host name than 127.0.0.1, though the same machine.
    server.route("/away", FakeServer::redirect("http://localhost:" + std::to_string(other.port()) + "/landing"));
    http::Client client;

    auto r = get(server.base() + "/away");
    r.headers = {{"Authorization", "Bearer secret"}, {"X-Keep", "1"}};
    auto followed = client.fetch(r);
    ASSERT_TRUE(followed) << followed.error().message;
    EXPECT_EQ(followed->body, "landed");
    const auto seen = other.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].headers.contains("authorization"));
    // X-Keep arrives, so the missing Authorization header was held back for what it is and not
    // because a redirect drops every custom header.
    EXPECT_EQ(seen[0].headers.at("x-keep"), "1");

    r.stayOnHost = true;
    auto refused = client.fetch(r);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::Unavailable);
    EXPECT_EQ(other.total(), 1);
}

TEST(HttpClient, HttpsOnlyAllowsLoopbackAndChecksRedirects) {
    FakeServer server;
    server.route("/ok", FakeServer::bytes("ok", "text/plain"));
    // An address that would hang if it were ever connected to.
    server.route("/out", FakeServer::redirect("http://10.255.255.1/x"));
    http::Client client;

    auto local = get(server.base() + "/ok");
    local.httpsOnly = true;
    EXPECT_TRUE(client.fetch(local));

    // The .invalid domain is reserved and does not resolve, so BadInput here, rather than
    // Unavailable, points to the scheme being judged before any lookup.
    auto plain = get("http://updates.invalid/x");
    plain.httpsOnly = true;
    EXPECT_EQ(client.fetch(plain).error().kind, ErrorKind::BadInput);

    // The first address is allowed as loopback and the redirect target is not, so the error is
    // Unavailable: the input was fine and the failure came later. Ending within 10 s, against a
    // time-out of 30 s, tells a refusal from a connection attempt that ran out of time.
    auto out = get(server.base() + "/out");
    out.httpsOnly = true;
    out.timeout = 30s;
    const auto start = std::chrono::steady_clock::now();
    auto res = client.fetch(out);
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().kind, ErrorKind::Unavailable);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);

    for (const char* url : {"ftp://127.0.0.1/x", "file:///etc/passwd", "not an address"})
        EXPECT_EQ(client.fetch(get(url)).error().kind, ErrorKind::BadInput) << url;
}

TEST(HttpClient, BodyCapHoldsWithAndWithoutLength) {
    FakeServer server;
    server.route("/sized", FakeServer::bytes(std::string(1000, 'x'), "application/octet-stream"));
    server.route("/chunked", [](const httplib::Request&, httplib::Response& res) {
        // No Content-Length is sent this way, so the client has to count as it reads: two pieces
        // of 500 make 1000 bytes, which a cap of 1000 lets through and one of 999 stops.
        res.set_chunked_content_provider("application/octet-stream", [](std::size_t, httplib::DataSink& sink) {
            const std::string piece(500, 'y');
            sink.write(piece.data(), piece.size());
            sink.write(piece.data(), piece.size());
            sink.done();
            return true;
        });
    });
    http::Client client;
    for (const char* path : {"/sized", "/chunked"}) {
        auto r = get(server.base() + path);
        r.maxBytes = 1000;
        auto exact = client.fetch(r);
        ASSERT_TRUE(exact) << path << ": " << exact.error().message;
        EXPECT_EQ(exact->body.size(), 1000u);
        r.maxBytes = 999;
        auto over = client.fetch(r);
        ASSERT_FALSE(over) << path;
        EXPECT_EQ(over.error().kind, ErrorKind::Unavailable);
    }
}

TEST(HttpClient, OverallTimeOutHoldsAgainstADrippingServer) {
    FakeServer server;
    // A hundred bytes spaced 100 ms apart take about 10 s. Data keeps arriving, so a limit on
    // silence alone would not fire; it takes one on the whole transfer to end it near 800 ms, well
    // before the 5 s checked below.
    server.route("/drip", FakeServer::drip(std::string(100, 'd'), 100ms));
    http::Client client;
    auto r = get(server.base() + "/drip");
    r.timeout = 800ms;
    const auto start = std::chrono::steady_clock::now();
    auto res = client.fetch(r);
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().kind, ErrorKind::Unavailable);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// The program's exit must not wait for a slow service: a stop ends the
// request whether the server is silent (no header yet) or sends a byte now and
// then, long before the request's own time-out.
TEST(HttpClient, AStopAbandonsATransferUnderWay) {
    FakeServer server;
    server.route("/silent", FakeServer::bytes("late", "text/plain"));
    server.route("/drip", FakeServer::drip(std::string(1000, 'd'), 50ms));
    http::Client client;
    for (const std::string path : {"/silent", "/drip"}) {
        // Four seconds of silence outlast the stop at 300 ms, so the silent case is cut off before
        // any header; the drip case needs no delay, as its slow body keeps it busy.
        server.latency(path == "/silent" ? 4s : 0ms);
        // A stop source cannot be reset, so each round needs its own. It is declared before the
        // thread that uses it, which is therefore joined first, even when an ASSERT returns early.
        std::stop_source stop;
        auto r = get(server.base() + path);
        r.timeout = 30s;
        r.stop = stop.get_token();
        std::jthread stopper([&] {
            std::this_thread::sleep_for(300ms);
            stop.request_stop();
        });
        const auto start = std::chrono::steady_clock::now();
        auto res = client.fetch(r);
        const auto took = std::chrono::steady_clock::now() - start;
        ASSERT_FALSE(res) << path;
        EXPECT_EQ(res.error().kind, ErrorKind::Unavailable) << path;
        // The kind alone would also fit a time-out; the word in the message tells a stop from
        // other failures.
        EXPECT_NE(res.error().message.find("stopped"), std::string::npos) << res.error().message;
        EXPECT_LT(took, 1500ms) << path;
    }
    server.latency(0ms);
    // Stopped before it starts: nothing is sent at all.
    server.resetCounts();
    std::stop_source stopped;
    stopped.request_stop();
    auto r = get(server.base() + "/drip");
    r.stop = stopped.get_token();
    EXPECT_FALSE(client.fetch(r));
    EXPECT_EQ(server.total(), 0);
    // The handle that was abandoned serves the next request as usual.
    server.route("/ok", FakeServer::bytes("ok", "text/plain"));
    auto after = client.fetch(get(server.base() + "/ok"));
    ASSERT_TRUE(after) << after.error().message;
    EXPECT_EQ(after->body, "ok");
}

TEST(HttpClient, StreamsThroughOnDataAndStopsWhenRefused) {
    FakeServer server;
    const std::string body(300000, 'z');
    server.route("/big", FakeServer::bytes(body, "application/octet-stream"));
    http::Client client;

    std::string collected;
    auto r = get(server.base() + "/big");
    r.maxBytes = body.size();
    // With a callback the pieces go to it in order and the result's body stays empty. Returning
    // true asks for more; returning false ends the fetch as Unavailable, as the second request
    // shows.
    r.onData = [&](std::string_view piece) {
        collected.append(piece);
        return true;
    };
    auto res = client.fetch(r);
    ASSERT_TRUE(res) << res.error().message;
    EXPECT_TRUE(res->body.empty());
    EXPECT_EQ(collected, body);

    r.onData = [](std::string_view) { return false; };
    EXPECT_EQ(client.fetch(r).error().kind, ErrorKind::Unavailable);
}

TEST(HttpClient, ReusesItsConnection) {
    FakeServer server;
    server.route("/ok", FakeServer::bytes("ok", "text/plain"));
    http::Client client;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(client.fetch(get(server.base() + "/ok")));
    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 3u);
    // The remote port is the client's end of the connection, so equal ports over three requests
    // mean one connection was kept open and used again.
    EXPECT_EQ(seen[0].remotePort, seen[1].remotePort);
    EXPECT_EQ(seen[1].remotePort, seen[2].remotePort);
}

TEST(HttpClient, ServesSeveralThreadsAtOnce) {
    FakeServer server;
    server.latency(50ms);
    server.route("/ok", FakeServer::bytes("ok", "text/plain"));
    http::Client client;
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i)
                if (auto res = client.fetch(get(server.base() + "/ok")); res && res->body == "ok") ++good;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(good.load(), 30);
}

// Whether libcurl's code is mapped into this process now.
bool curlMapped() {
#ifdef __linux__
    // The kernel lists the files mapped into the process in this table, so a library loaded at run
    // time shows up by its path and is gone again once it is unmapped.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("libcurl") != std::string::npos) return true;
    return false;
#else
    // A constant that agrees with kUnloads being false here, so the check curlMapped() ==
    // !kUnloads holds on such platforms as well.
    return true;
#endif
}

#ifdef __linux__
constexpr bool kUnloads = true;
#else
constexpr bool kUnloads = false;  // linked into the program
#endif

TEST(HttpClient, TheLibraryGoesWhenIdleAndTheNextRequestBringsItBack) {
    FakeServer server;
    server.route("/ok", FakeServer::bytes("ok", "text/plain"));
    server.route("/slow", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(300ms);
        res.set_content("slow", "text/plain");
    });
    http::Client client;
    ASSERT_TRUE(client.fetch(get(server.base() + "/ok")));
    EXPECT_TRUE(curlMapped());
    EXPECT_FALSE(http::unloadWhenIdle(1h)) << "idle for less than asked";
    {
        std::thread slow([&] { EXPECT_TRUE(client.fetch(get(server.base() + "/slow"))); });
        // The route answers after 300 ms, so 100 ms later the request should be in flight. Zero
        // idle time is asked for, which leaves the running request as the reason to refuse the
        // unload.
        std::this_thread::sleep_for(100ms);
        EXPECT_FALSE(http::unloadWhenIdle(0s)) << "a request is under way";
        slow.join();
    }
    EXPECT_EQ(http::unloadWhenIdle(0s), kUnloads);
    EXPECT_EQ(curlMapped(), !kUnloads);

    auto again = client.fetch(get(server.base() + "/ok"));
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(again->body, "ok");
    EXPECT_TRUE(curlMapped());
    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 3u);
    // The kept connection went with the library.
    if (kUnloads) {
        // seen[1] is the slow request and seen[2] the one after the unload. A newly opened
        // connection gets a new client port; without unloading the old one may be reused, so
        // nothing is checked then.
        EXPECT_NE(seen[2].remotePort, seen[1].remotePort);
    }
}

TEST(HttpClient, UnloadsBetweenRequestsOfSeveralThreadsBreakNone) {
    FakeServer server;
    server.route("/ok", FakeServer::bytes("ok", "text/plain"));
    // Unloading is a free function that acts for the whole process, so requests from two clients
    // have to hold it off, and one client is also shared by two threads.
    http::Client first, second;
    std::atomic<bool> done{false};
    std::atomic<int> good{0}, unloads{0};
    std::thread unloader([&] {
        while (!done) {
            if (http::unloadWhenIdle(0s)) ++unloads;
            std::this_thread::sleep_for(200us);
        }
    });
    std::vector<std::thread> threads;
    for (http::Client* client : {&first, &second, &first})
        threads.emplace_back([&, client] {
            for (int i = 0; i < 25; ++i) {
                if (auto res = client->fetch(get(server.base() + "/ok")); res && res->body == "ok") ++good;
                // These pauses leave gaps with no request under way, which the unloader, trying
                // about every 200 microseconds, can hit; without a single unload the test would
                // show nothing, hence the count checked at the end.
                std::this_thread::sleep_for(3ms);
            }
        });
    for (auto& t : threads) t.join();
    done = true;
    unloader.join();
    EXPECT_EQ(good.load(), 75);
    if (kUnloads) {
        EXPECT_GT(unloads.load(), 0);
    }
}

TEST(HttpClient, AtMostFourRequestsAndConnectionsPerHostAndTheyAreReused) {
    FakeServer busy, other;
    std::atomic<int> running{0}, most{0};
    busy.route("/slow", [&](const httplib::Request&, httplib::Response& res) {
        const int n = ++running;
        // Raises most to n without a lock. A failed exchange reloads m with the current value, so
        // the loop ends either when n is stored or when another handler has recorded a number at
        // least as high.
        for (int m = most.load(); n > m && !most.compare_exchange_weak(m, n);) {}
        std::this_thread::sleep_for(40ms);
        --running;
        res.set_content("ok", "text/plain");
    });
    // Well above the 32 requests made here, so the server does not close a connection for having
    // served too many and force extra ports into the count.
    busy.requestsPerConnection(100);
    other.route("/ok", FakeServer::bytes("ok", "text/plain"));
    http::Client client;
    std::atomic<int> good{0};
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 4; ++i)
                    if (auto res = client.fetch(get(busy.base() + "/slow")); res && res->body == "ok") ++good;
            });
        // Another host has turns of its own.
        std::this_thread::sleep_for(20ms);
        EXPECT_TRUE(client.fetch(get(other.base() + "/ok")));
    }
    EXPECT_EQ(good.load(), 32);
    // Equality checks both sides: a higher peak would break the limit, and a lower one would mean
    // that the eight threads did not use the turns there are.
    EXPECT_EQ(most.load(), http::Client::kPerHost);
    std::set<int> connections;
    for (const auto& s : busy.seen()) connections.insert(s.remotePort);
    EXPECT_LE(connections.size(), 4u);
}

TEST(HttpClient, AHostWatchGivesUpOnlyAHostWhoseConnectionsFailTwiceInARow) {
    FakeServer answering, slow;
    answering.route("/ok", FakeServer::bytes("ok", "text/plain"));
    slow.latency(1500ms);
    int closedPort = 0;
    {
        // Takes a port that was just in use and lets its server go at the end of the block, so
        // that a connection to it should be refused.
        FakeServer gone;
        closedPort = gone.port();
    }
    const std::string closed = "http://127.0.0.1:" + std::to_string(closedPort);
    http::Client client;
    auto ask = [&](http::HostWatch& hosts, const std::string& url, std::chrono::milliseconds timeout = 7s) {
        auto r = get(url);
        r.hosts = &hosts;
        r.timeout = timeout;
        return client.fetch(r);
    };

    http::HostWatch hosts;
    // Answers of any status, and a host that is connected but slower than
    // the time limit, are no connection failures.
    EXPECT_EQ(ask(hosts, answering.base() + "/missing")->status, 404);
    // Three time-outs in a row, 200 ms against a delay of 1500 ms, are more than the two failures
    // that give up a host. The server's count of 3 shows that each was sent.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(ask(hosts, slow.base() + "/late", 200ms));
    EXPECT_EQ(slow.total(), 3);
    EXPECT_FALSE(hosts.anyGivenUp());

    for (int i = 0; i < 2; ++i) {
        auto failed = ask(hosts, closed + "/x");
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().message.find("not asked"), std::string::npos) << failed.error().message;
    }
    auto skipped = ask(hosts, closed + "/x");
    ASSERT_FALSE(skipped);
    EXPECT_NE(skipped.error().message.find("not asked"), std::string::npos) << skipped.error().message;
    EXPECT_TRUE(hosts.anyGivenUp());
    // Another watch (the next scan) asks it again.
    http::HostWatch next;
    EXPECT_EQ(ask(next, closed + "/x").error().message.find("not asked"), std::string::npos);

    // Nothing has answered, one host is given up and another has failed:
    // the network is down, and no host is asked any more. One host given up
    // is not that.
    int closedPort2 = 0;
    {
        FakeServer gone;
        closedPort2 = gone.port();
    }
    http::HostWatch down;
    for (int i = 0; i < 2; ++i) (void)ask(down, closed + "/x");
    EXPECT_TRUE(ask(down, answering.base() + "/ok"));
    http::HostWatch offline;
    for (int i = 0; i < 2; ++i) (void)ask(offline, closed + "/x");
    (void)ask(offline, "http://127.0.0.1:" + std::to_string(closedPort2) + "/x");
    // Comparing with the count taken beforehand shows that the reachable server was not asked,
    // which the failed result alone would not.
    const int before = answering.total();
    EXPECT_FALSE(ask(offline, answering.base() + "/ok"));
    EXPECT_EQ(answering.total(), before);
}

TEST(HttpClient, NameLookupsEndWithinTheRequestsTimeLimit) {
    // libcurl's threaded resolver; the blocking one ignores the time limit
    // with signals off.
    EXPECT_TRUE(http::nameLookupsBounded());
}

TEST(HttpClient, TransportFailuresAreUnavailableAndKeepSecretsOut) {
    FakeServer server;  // speaks plain HTTP: a TLS handshake with it fails
    int closedPort = 0;
    {
        FakeServer gone;
        closedPort = gone.port();
    }
    http::Client client;
    // The first address fails on connecting and the second in the TLS handshake. Query, body and
    // header carry words that begin with SECRET, so the one search below covers a leak of each
    // into the message.
    const std::vector<std::string> urls = {
        "http://127.0.0.1:" + std::to_string(closedPort) + "/x?key=SECRETQ",
        "https://127.0.0.1:" + std::to_string(server.port()) + "/x?key=SECRETQ",
    };
    for (const auto& url : urls) {
        auto r = get(url);
        r.method = "POST";
        r.body = "SECRETB";
        r.headers = {{"Authorization", "Bearer SECRETH"}};
        auto res = client.fetch(r);
        ASSERT_FALSE(res) << url;
        EXPECT_EQ(res.error().kind, ErrorKind::Unavailable);
        EXPECT_EQ(res.error().message.find("SECRET"), std::string::npos) << res.error().message;
    }
}

TEST(HttpClient, RejectsHeaderInjection) {
    http::Client client;
    // The line break would split the value into a second header, so it is refused as bad input.
    // Nothing needs to listen at this address: a failed connection would be reported as
    // Unavailable instead.
    auto r = get("http://127.0.0.1:1/");
    r.headers = {{"X-A", "1\r\nX-B: 2"}};
    EXPECT_EQ(client.fetch(r).error().kind, ErrorKind::BadInput);
    r.headers.clear();
    r.userAgent = "a\nb";
    EXPECT_EQ(client.fetch(r).error().kind, ErrorKind::BadInput);
}

TEST(HttpClient, FormEncode) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Form rules rather than path rules: a blank becomes "+", so a real "+" has to become %2B.
    // Bytes outside letters, digits and - _ . ~ are escaped one by one, so the two-byte é gives
    // %C3%A9.
    const Case cases[] = {
        {"", ""},
        {"Portal 2", "Portal+2"},
        {"a-b_c.d~e", "a-b_c.d~e"},
        {"a&b=c+d/e?f", "a%26b%3Dc%2Bd%2Fe%3Ff"},
        {"\"Transformers: The Game\"", "%22Transformers%3A+The+Game%22"},
        {"Pok\xC3\xA9mon*", "Pok%C3%A9mon%2A"},
    };
    for (const auto& c : cases) EXPECT_EQ(http::formEncode(c.in), c.out) << c.in;
}

}  // namespace
