#pragma once
// The one HTTP client of the program (artwork, cloud and update requests).
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/error.h"

namespace corvane::http {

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
};

struct Response {
    long status = 0;
    std::string body;
    std::string contentType;   // the Content-Type header as sent, "" when none
    std::string finalUrl;      // after redirects
};

// Keeps its connections alive between requests (connection reuse); safe to use from several threads.
// No cookies; certificates verified; loopback is never proxied.
class Client {
public:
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

// application/x-www-form-urlencoded form of one value (spaces as "+"), for query strings: every byte
// other than ASCII letters, digits and "-", "_", ".", "~" becomes "%XX" (upper-case hex).
std::string formEncode(std::string_view value);

}  // namespace corvane::http
