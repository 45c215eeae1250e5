#pragma once
// The web server's connections. httplib gives each connection a worker
// thread for as long as it lives, so a few clients that send their header a
// byte at a time, or keep connections open between polls, can hold every
// worker while the page's heartbeat waits. Here one thread holds every
// connection that has no complete request yet, reads what arrives without
// blocking, and drops a connection whose request is not complete within a
// deadline or that idles too long; only a complete request takes a worker,
// for one request, and the heartbeat has a lane of its own.
#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace corvane {

// At most this many ranges of one request are answered as asked.
inline constexpr std::size_t kMaxRanges = 4;

// Removes the Range header line of the first request in `request` when it
// asks for more than kMaxRanges ranges; HTTP lets a server ignore the header,
// and that request then gets the whole file. httplib matches the header with
// a regular expression that recurses once per character, so thousands of
// ranges near its 8 KiB line limit run a worker's stack deep enough to lose
// the connection on Windows' smaller thread stacks; no such header reaches it.
void dropExcessRanges(std::string& request);

struct GateLimits {
    int workers = 4;  // threads for ordinary requests
    // Request lines "POST <path> ..." with this path go to a thread of their own.
    std::string reservedLanePath = "/api/heartbeat";
    // Requests "POST <path>" with one of these paths wait for long work (a
    // cloud exchange, an update download) before they can answer: they have
    // threads of their own, so they never hold one of the workers above.
    std::vector<std::string> longLanePaths = {"/api/account", "/api/account/sync", "/api/update/install"};
    int longWorkers = 2;
    // From a request's first byte to its last, header and body together.
    std::chrono::milliseconds requestDeadline{10'000};
    // A kept-alive connection without a request is closed after this.
    std::chrono::milliseconds idleTimeout{5'000};
    int keepAliveMaxRequests = 100;
    std::size_t maxConnections = 256;
    // A header that has not ended within this many bytes closes the connection.
    std::size_t maxHeaderBytes = 64 * 1024;
    // Bodies up to this size are gathered before a worker is taken; a larger
    // one is read by its worker, still within the request's deadline.
    std::size_t maxGatheredBody = (1 << 20) + 1024;
};

// The client must take each piece of a reply within the server's write
// time-out (set_write_timeout), which the gate applies itself: httplib's own
// socket stream, the one place httplib reads that setting, never runs here.
class GatedServer : public httplib::Server {
public:
    explicit GatedServer(GateLimits limits = {});
    ~GatedServer() override;
    GatedServer(const GatedServer&) = delete;
    GatedServer& operator=(const GatedServer&) = delete;

    struct Gate;

private:
    // httplib's listener hands each accepted socket here; it joins the gate
    // and the listener goes back to accepting at once.
    bool process_and_close_socket(socket_t sock) override;

    std::unique_ptr<Gate> gate_;
};

// Called by a handler on a gated worker: the connection closes after this
// reply (for instance because a body was left unread on it).
void closeConnectionAfterReply();

}  // namespace corvane
