// The real launcher against clients that a hostile local process could be:
// slow headers, amplifying ranges, deep JSON, foreign hosts, cut-off bodies.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include <zlib.h>

#include "integration/launcher_harness.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "platform/net.h"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;
using platform::SocketId;

// The whole exchange over one raw connection: what the server sent until it
// closed the connection or the time ran out.
std::string rawExchange(int port, std::string_view request, bool endSending = false,
                     std::chrono::milliseconds wait = 5s) {
    // An empty string also stands for a connection that could not be made; statusOf turns it into
    // 0, so the expected status is missed instead of the test breaking off.
    const SocketId s = platform::connectLoopback(port);
    if (s == platform::kNoSocket) return {};
    std::size_t sent = 0;
    // One call may take only part of what is offered, so the loop goes on from the first unsent
    // byte. A failed send ends the sending but not the exchange: a server that refuses early may
    // have replied already, and that reply is still read below.
    while (sent < request.size()) {
        const long n = platform::sendSome(s, request.data() + sent, request.size() - sent, 5000);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    // Only the sending side ends here, the reply can still come in. Without it a body shorter than
    // announced would look merely late to the server.
    if (endSending) platform::finishSending(s);
    std::string reply;
    char buffer[4096];
    const auto until = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < until) {
        // Short waits let the loop look at the overall limit often. Zero is the server's close and
        // kSocketError a broken connection; any other negative result means nothing came in this
        // slice, and the loop tries again.
        const long n = platform::receiveSome(s, buffer, sizeof buffer, 100);
        if (n == 0 || n == platform::kSocketError) break;
        if (n > 0) reply.append(buffer, static_cast<std::size_t>(n));
    }
    platform::closeSocket(s);
    return reply;
}

// "HTTP/1.1 " is 9 characters long, so the three digits sit at 9 to 11 and the reply needs at
// least 12 characters. Anything else, an empty reply included, gives 0, which no test expects.
int statusOf(const std::string& reply) {
    return reply.starts_with("HTTP/1.1 ") && reply.size() >= 12 ? std::atoi(reply.substr(9, 3).c_str()) : 0;
}

// Returns the bytes after the first blank line just as they were sent. Chunked transfer coding is
// not undone, so exact comparisons need replies whose body goes out in one piece.
std::string bodyOf(const std::string& reply) {
    const std::size_t end = reply.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : reply.substr(end + 4);
}

// Resident memory of a process in MiB; nullopt where /proc is not there.
std::optional<double> residentMiB(std::int64_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // The label takes 6 characters; stod skips the blanks after it and stops at the unit. The
    // kernel counts in kB, so "VmRSS: 51200 kB" gives 50.0.
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
    return std::nullopt;
}

// Each test has a launcher process of its own, so consent, settings and entity tags changed by one
// are not seen by the next. host_ is the Host header that the raw requests need.
class HostileClients : public ::testing::Test {
protected:
    // The port is known only once waitForPage has read the page's address, so host_ has to be
    // built after it. A fatal failure here keeps the test body from running.
    void SetUp() override {
        launcher_.start();
        ASSERT_TRUE(launcher_.waitForPage()) << launcher_.stderrText();
        host_ = "127.0.0.1:" + std::to_string(launcher_.port);
    }
    // A new client each time means a new connection, so an answer shows that the server still
    // takes on new clients and not just that an old connection survived. The 3 s limit replaces
    // the harness's 15 s, to count a stalled server as a failure soon.
    bool heartbeat() {
        auto c = launcher_.client();
        c.set_read_timeout(3s);
        auto res = c.Post("/api/heartbeat", launcher_.auth(), "", "application/json");
        return res && res->status == 200;
    }
    LauncherHarness launcher_;
    std::string host_;
};

TEST_F(HostileClients, SlowHeadersBeyondThePoolLoseTheirConnectionsWhileHeartbeatsGoOn) {
    // More connections than httplib's whole pool had, each sending its header
    // a byte at a time, well within any per-read time-out.
    constexpr int kSlow = 40;
    std::vector<SocketId> slow;
    for (int i = 0; i < kSlow; ++i) {
        const SocketId s = platform::connectLoopback(launcher_.port);
        ASSERT_NE(s, platform::kNoSocket);
        slow.push_back(s);
    }
    std::atomic<bool> done{false};
    // The header has no closing blank line and more than 200 bytes, so at one byte per 500 ms it
    // would last over 100 s: the requests never complete, and `done` is what ends the thread.
    // Sends to connections already closed may fail, which is why their results are dropped. Until
    // the join below only EXPECT may be used, since leaving the test with a joinable thread ends
    // the whole program.
    std::thread trickle([&] {
        const std::string header = "GET / HTTP/1.1\r\nHost: " + host_ + "\r\nX-Slow: " + std::string(200, 'x');
        for (std::size_t i = 0; i < header.size() && !done; ++i) {
            for (SocketId s : slow) (void)platform::sendSome(s, &header[i], 1, 0);
            std::this_thread::sleep_for(500ms);
        }
    });
    const auto start = std::chrono::steady_clock::now();
    int answered = 0, asked = 0;
    while (std::chrono::steady_clock::now() - start < 12s) {
        ++asked;
        if (heartbeat()) ++answered;
        std::this_thread::sleep_for(300ms);
    }
    // By now every slow request has outlived its deadline: the server has
    // closed each connection (end of stream or reset, never "still open").
    int closed = 0;
    for (SocketId s : slow) {
        char byte;
        // A connection still open gives another negative value when the wait runs out and is not
        // counted, so a single survivor makes 39 of 40 and fails the test. A byte of reply before
        // the close would not count either.
        const long n = platform::receiveSome(s, &byte, 1, 2000);
        if (n == 0 || n == platform::kSocketError) ++closed;
    }
    // The thread has to be gone before the sockets are closed: it still writes to them, and the
    // number of a closed one may by then belong to another connection.
    done = true;
    trickle.join();
    for (SocketId s : slow) platform::closeSocket(s);
    EXPECT_EQ(answered, asked);
    EXPECT_EQ(closed, kSlow);
    EXPECT_TRUE(heartbeat());
}

TEST_F(HostileClients, ManyOrOverlappingRangesGetTheWholeFileOnce) {
    auto c = launcher_.client();
    auto whole = c.Get("/index.html");
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->status, 200);
    const std::size_t size = whole->body.size();
    // The ranges below reach up to byte 29, so a tiny page could not satisfy them and the expected
    // statuses would no longer hold.
    ASSERT_GT(size, 40u);

    // Comes to 8 + 2700 * 3 = 8108 characters that name the whole file 2701 times. Taken
    // literally, one small request would draw 2701 copies of the page.
    std::string many = "bytes=0-";
    for (int i = 0; i < 2700; ++i) many += ",0-";
    struct Case {
        std::string range;
        int status;
    };
    // 206 is expected for one range or two that lie apart. The whole file comes back when ranges
    // share bytes ("0-9,5-19" shares 5 to 9, and "-5" means the last five bytes, already within
    // "0-") and also for five small pieces that do not touch.
    const Case cases[] = {
        {many, 200},
        {"bytes=0-9,5-19", 200},
        {"bytes=0-,-5", 200},
        {"bytes=0-1,3-4,6-7,9-10,12-13", 200},
        {"bytes=0-9", 206},
        {"bytes=0-9,20-29", 206},
    };
    for (const auto& k : cases) {
        auto res = c.Get("/index.html", {{"Range", k.range}});
        ASSERT_TRUE(res) << k.range.substr(0, 30);
        EXPECT_EQ(res->status, k.status) << k.range.substr(0, 30);
        // An answer with two ranges is a multipart body with a boundary and headers around each
        // piece, hence the 400 bytes of slack beyond the page's size.
        if (k.status == 200) EXPECT_EQ(res->body, whole->body) << k.range.substr(0, 30);
        else EXPECT_LT(res->body.size(), size + 400) << k.range.substr(0, 30);
    }
}

TEST_F(HostileClients, DeepJSONBodiesAreRefusedAndLeaveNoMemoryBehind) {
    // 1 << 20 is 1048576 opening brackets, 1 MiB of nesting that is never closed. The 32 threads
    // share this one string, which they only read.
    const std::string deep(1 << 20, '[');
    std::atomic<int> refused{0};
    std::vector<std::thread> senders;
    for (int i = 0; i < 32; ++i)
        senders.emplace_back([&] {
            // Each thread has its own client, so the requests really run side by side. The threads
            // only count, and the check is made after the join; a reply that is missing or worded
            // otherwise leaves the count below 32.
            auto c = launcher_.client();
            auto res = c.Post("/api/consent", launcher_.auth(), deep, "application/json");
            if (res && res->status == 400 && res->body == "{\"error\":\"Invalid request.\"}\n") ++refused;
        });
    for (auto& t : senders) t.join();
    EXPECT_EQ(refused.load(), 32);
    // Measured after all replies are in, so it shows what the launcher keeps and not its peak.
    // Where /proc is not there, this check is skipped.
    if (auto rss = residentMiB(launcher_.pid())) {
        EXPECT_LT(*rss, 100.0);
    }
    auto status = launcher_.client().Get("/api/bootstrap", launcher_.auth());
    ASSERT_TRUE(status);
    EXPECT_EQ(parseJSONDocument(status->body).value_or(Json())["consent"], false);
}

TEST_F(HostileClients, ForeignHostsAreRefusedEverywhereAndForeignOriginsOnChanges) {
    // The token is the valid one, so a 403 in the cases that carry it comes from the host or the
    // origin and not from a missing token.
    const std::string token = "X-Corvane-Token: " + launcher_.token + "\r\n";
    struct Case {
        std::string request;
        int status;
    };
    const std::string port = std::to_string(launcher_.port);
    // The cases that expect 200 ask for "Connection: close", because rawExchange reads until the
    // server closes and would otherwise sit out its 5 s. A missing Host is refused like a foreign
    // one, and the same foreign Origin passes on a GET but not on a POST.
    const Case cases[] = {
        {"GET / HTTP/1.1\r\nHost: evil.example:" + port + "\r\n\r\n", 403},
        {"GET /js/app.js HTTP/1.1\r\nHost: evil.example\r\n\r\n", 403},
        {"GET /api/status HTTP/1.1\r\nHost: evil.example:" + port + "\r\n" + token + "\r\n", 403},
        {"GET /api/status HTTP/1.1\r\n" + token + "\r\n", 403},
        {"GET / HTTP/1.1\r\nHost: localhost:" + port + "\r\nConnection: close\r\n\r\n", 200},
        {"GET /api/status HTTP/1.1\r\nHost: " + host_ + "\r\nOrigin: http://evil.example\r\nConnection: close\r\n" +
             token + "\r\n",
         200},
        {"POST /api/heartbeat HTTP/1.1\r\nHost: " + host_ + "\r\nOrigin: http://evil.example\r\n" + token +
             "Content-Length: 0\r\n\r\n",
         403},
        {"POST /api/heartbeat HTTP/1.1\r\nHost: " + host_ + "\r\nOrigin: http://" + host_ + "\r\n" + token +
             "Connection: close\r\nContent-Length: 0\r\n\r\n",
         200},
    };
    for (const auto& k : cases) {
        const std::string reply = rawExchange(launcher_.port, k.request);
        EXPECT_EQ(statusOf(reply), k.status) << k.request;
        if (k.status == 403) {
            EXPECT_NE(reply.find("X-Frame-Options: DENY"), std::string::npos);
        }
    }
}

TEST_F(HostileClients, TokenWithATrailingNulAndCutOffBodiesAreRefused) {
    const std::string prefix = "POST /api/consent HTTP/1.1\r\nHost: " + host_ + "\r\nContent-Type: application/json\r\n";
    const std::string body = R"({"allow":true})";
    // The length 3 is needed: without it the literal would end at its NUL, and the header would
    // hold just the valid token.
    std::string nulToken = prefix + "X-Corvane-Token: " + launcher_.token + std::string("\0zz", 3) +
                           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    EXPECT_EQ(statusOf(rawExchange(launcher_.port, nulToken)), 403);

    // The client announces more than it sends, then stops sending.
    const std::string shortBody = prefix + "X-Corvane-Token: " + launcher_.token + "\r\nContent-Length: " +
                                  std::to_string(body.size() + 40) + "\r\n\r\n" + body;
    // The 14 bytes sent are complete JSON that grants consent, while the header announces 54. A
    // server that parsed whatever had arrived would accept them, so only the length can give the
    // request away.
    const std::string reply = rawExchange(launcher_.port, shortBody, /*endSending=*/true);
    EXPECT_EQ(statusOf(reply), 400);
    EXPECT_EQ(bodyOf(reply), "{\"error\":\"Invalid request.\"}\n");

    // Both requests asked for consent, so a value still false shows that neither took effect
    // before it was refused.
    auto boot = launcher_.client().Get("/api/bootstrap", launcher_.auth());
    ASSERT_TRUE(boot);
    EXPECT_EQ(parseJSONDocument(boot->body).value_or(Json())["consent"], false);
}

TEST_F(HostileClients, StatusCarriesAnEntityTagThatMovesWithChanges) {
    auto c = launcher_.client();
    auto h = launcher_.auth();
    auto first = c.Get("/api/status", h);
    ASSERT_TRUE(first);
    const std::string etag = first->get_header_value("ETag");
    ASSERT_FALSE(etag.empty());
    // The tag has to be a quoted string; a weak one, which begins with W/, would fail here.
    EXPECT_TRUE(etag.front() == '"' && etag.back() == '"') << etag;

    // Nothing changed in between, so tag and body must be the same. A value in the status that
    // moves by itself, such as a clock, would break this and make the 304 below unreachable.
    auto again = c.Get("/api/status", h);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->get_header_value("ETag"), etag);
    EXPECT_EQ(again->body, first->body);

    auto withTag = h;
    withTag.emplace("If-None-Match", etag);
    auto unchanged = c.Get("/api/status", withTag);
    ASSERT_TRUE(unchanged);
    EXPECT_EQ(unchanged->status, 304);
    EXPECT_EQ(unchanged->body, "");
    EXPECT_EQ(unchanged->get_header_value("ETag"), etag);

    auto saved = c.Post("/api/settings", h, R"({"show_launchers":true,"show_external_apps":false})",
                        "application/json");
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->status, 200);
    // Sends the old tag once more: after the saved setting it must no longer match, or a page that
    // polls with it would go on showing the old state.
    auto changed = c.Get("/api/status", withTag);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->status, 200);
    EXPECT_NE(changed->get_header_value("ETag"), etag);
    EXPECT_EQ(parseJSONDocument(changed->body).value_or(Json())["settings"]["show_launchers"], true);
}

// The text of a whole gzip stream; nullopt when it is not one.
std::optional<std::string> gunzip(const std::string& data) {
    // zlib wants its allocator fields set before the call; zeroed, they select its own allocator.
    z_stream z{};
    // 15 is the largest window, and the added 16 accepts the gzip format only, so a zlib or raw
    // deflate body is turned down.
    if (inflateInit2(&z, 16 + 15) != Z_OK) return std::nullopt;
    std::string out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    int rc = Z_OK;
    // inflate gives Z_OK as long as it gets on. Input that is cut short ends in Z_BUF_ERROR once
    // no progress is possible, so the loop stops there too and the check below returns nullopt.
    while (rc == Z_OK) {
        char part[16384];
        z.next_out = reinterpret_cast<Bytef*>(part);
        z.avail_out = sizeof part;
        rc = inflate(&z, Z_NO_FLUSH);
        // avail_out is what stayed unused: with 1000 left, 16384 - 1000 = 15384 bytes are new.
        out.append(part, sizeof part - z.avail_out);
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END) return std::nullopt;
    return out;
}

TEST_F(HostileClients, SettledBodiesGoOutGzippedToClientsThatTakeItAndPlainToOthers) {
    auto c = launcher_.client();
    const auto plainStatus = c.Get("/api/status", launcher_.auth());
    const auto plainBootstrap = c.Get("/api/bootstrap", launcher_.auth());
    ASSERT_TRUE(plainStatus && plainBootstrap);
    ASSERT_EQ(plainStatus->status, 200);
    EXPECT_EQ(plainStatus->get_header_value("Content-Encoding"), "");

    // Goes over a raw connection because an HTTP client may add its own Accept-Encoding or unpack
    // the body unseen. `encoding` is a whole header line with its line end, or empty to send none.
    auto ask = [&](const std::string& path, const std::string& encoding) {
        return rawExchange(launcher_.port, "GET " + path + " HTTP/1.1\r\nHost: " + host_ + "\r\nX-Corvane-Token: " +
                                               launcher_.token + "\r\n" + encoding + "Connection: close\r\n\r\n");
    };
    // Bodies that stayed the same for a moment are kept compressed.
    std::string gzipped;
    // Up to 100 tries with 100 ms between them, about 10 s. The heartbeats keep the launcher from
    // taking the page for gone meanwhile, and must not themselves change the status body.
    for (int i = 0; i < 100 && gzipped.empty(); ++i) {
        ASSERT_TRUE(heartbeat());
        const std::string reply = ask("/api/status", "Accept-Encoding: gzip, deflate, br\r\n");
        if (reply.find("\r\nContent-Encoding: gzip\r\n") != std::string::npos) gzipped = reply;
        else std::this_thread::sleep_for(100ms);
    }
    ASSERT_FALSE(gzipped.empty()) << "the status body never went out compressed";
    EXPECT_NE(gzipped.find("\r\nVary: Accept-Encoding\r\n"), std::string::npos);
    EXPECT_EQ(statusOf(gzipped), 200);
    // A stream that cannot be unpacked is nullopt, which equals no string, so it fails here as
    // well.
    EXPECT_EQ(gunzip(bodyOf(gzipped)), plainStatus->body);

    // Asked once and not polled: this body has been unchanged since before the loop above, so it
    // is expected to be compressed by now.
    const std::string bootstrap = ask("/api/bootstrap", "Accept-Encoding: gzip\r\n");
    EXPECT_NE(bootstrap.find("\r\nContent-Encoding: gzip\r\n"), std::string::npos);
    EXPECT_EQ(gunzip(bodyOf(bootstrap)), plainBootstrap->body);

    // A client that does not take gzip, or refuses it, gets the same text.
    for (const std::string encoding : {"", "Accept-Encoding: gzip;q=0, identity\r\n"}) {
        // "gzip;q=0" names the coding in order to refuse it, so a server that merely looked for
        // the word gzip would fail here.
        const std::string plain = ask("/api/status", encoding);
        EXPECT_EQ(plain.find("Content-Encoding"), std::string::npos) << encoding;
        EXPECT_EQ(bodyOf(plain), plainStatus->body) << encoding;
    }
    const auto again = c.Get("/api/bootstrap", launcher_.auth());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->body, plainBootstrap->body);
}

}  // namespace
}  // namespace corvane::test
