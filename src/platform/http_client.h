#pragma once
// The one HTTP client of the program (artwork, cloud and update requests).
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/error.h"

namespace corvane::http {

// What one run of work (a scan) learns of the hosts it asks, shared by every
// request that carries it. A host whose connection fails twice in a row
// (name lookup, connect, TLS, or a connection closed or timed out before any
// answer) is given up: requests that carry the watch are not sent there again.
// When nothing has answered at all, one host is given up and another has
// failed too, the network is taken to be down and every host is given up. An answer of any status is a
// host that works. While a host's last connection failed, a client sends it
// one request at a time. Safe to use from several threads.
class HostWatch {
public:
    static constexpr int kFailuresInARow = 2;
    static constexpr int kHostsForNetworkDown = 2;

    // host: "scheme://host:port".
    bool givenUp(const std::string& host) const;
    void connectionFailed(const std::string& host);
    void answered(const std::string& host);
    // Whether the host's last connection failed.
    bool failing(const std::string& host) const;
    // Whether any host has been given up.
    bool anyGivenUp() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, int> failuresInARow_;
    int hostsGivenUp_ = 0;
    bool anyAnswer_ = false;
};

struct Request {
    std::string method = "GET";                                   // GET, POST, PATCH
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;     // extra headers, e.g. {"Authorization", "Bearer x"}
    std::string userAgent;
    std::string body;                                             // sent for POST / PATCH
    std::chrono::milliseconds timeout{7000};                      // overall: connect to last byte
    std::uint64_t maxBytes = 4u << 20;                            // answer body cap; more is an error
    int maxRedirects = 5;                                         // 0: redirects are not followed
    bool stayOnHost = false;      // a redirect to another host is an error (credentials never leave their host)
    bool httpsOnly = false;       // only https, plus plain http to loopback (127.0.0.1, localhost, [::1]); redirects too
    // When set, the answer body is handed over piece by piece instead of kept in Response::body; false aborts (error).
    std::function<bool(std::string_view)> onData;
    // Once it fires no request starts, and a transfer under way is abandoned within about a second
    // (an error of kind Unavailable); the exit of the program ends every request through it.
    std::stop_token stop;
    // When set, a host given up there is not asked (an Unavailable error at once), and the outcome of
    // this request's connection is told to it.
    HostWatch* hosts = nullptr;
};

struct Response {
    long status = 0;
    std::string body;
    std::string contentType;   // the Content-Type header as sent, "" when none
    std::string finalUrl;      // after redirects
};

// Keeps its connections alive between requests (connection reuse); safe to use from several threads.
// At most kPerHost requests to one host (scheme, host and port of the address asked) run at once, the
// others wait their turn, and each connection handle holds one connection, kept for the host it last
// served: so no host ever sees more than kPerHost connections from one client, and they are reused.
// No cookies; certificates verified; loopback is never proxied.
class Client {
public:
    static constexpr int kPerHost = 4;
    Client();
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    // Transport failures (DNS, connect, TLS, time-out, over the cap, redirect rules) are errors of kind
    // Unavailable; any HTTP status is a Response and the caller judges it. Error messages name the host
    // only: never headers, bodies or query strings, which may carry secrets.
    Result<Response> fetch(const Request& request);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// How long the HTTP library stays loaded with no request under way.
inline constexpr std::chrono::seconds kLibraryIdle{20};

// Lets the HTTP library go (with the connections kept between requests) once
// no request has run for idle; the next request loads it again. An idle
// launcher spends hours answering its page, not asking the web, and the
// library with the TLS, LDAP, Kerberos and SSH libraries it brings holds
// about 4 MB. True when it went; false while a request runs, before idle has
// passed, and where the library is part of the program (Windows).
bool unloadWhenIdle(std::chrono::steady_clock::duration idle = kLibraryIdle);

// Whether a name lookup ends within its request's time limit: libcurl resolves on a thread of its own
// (with signals off, its blocking resolver would wait as long as the system's resolver does). False
// when libcurl cannot be loaded.
bool nameLookupsBounded();

// application/x-www-form-urlencoded form of one value (spaces as "+"), for query strings: every byte
// other than ASCII letters, digits and "-", "_", ".", "~" becomes "%XX" (upper-case hex).
std::string formEncode(std::string_view value);

}  // namespace corvane::http
