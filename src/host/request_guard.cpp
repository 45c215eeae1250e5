#include "host/request_guard.h"

#include <algorithm>
#include <string>
#include <vector>

#include "host/connection_gate.h"
#include "support/text.h"

namespace corvane {
namespace {

// Set by the guard alone: whether the client takes gzip.
constexpr char kGzipAccepted[] = "X-Corvane-Gzip-Accepted";

bool isLocalName(std::string_view name) {
    return name == "127.0.0.1" || toLowerASCII(name) == "localhost";
}

bool nameAndPortAllowed(std::string_view value, int port) {
    const std::size_t colon = value.rfind(':');
    if (colon == std::string_view::npos || port <= 0) return false;
    return isLocalName(value.substr(0, colon)) && value.substr(colon + 1) == std::to_string(port);
}

// The whole value of the single header of that name; false when it is
// missing or given more than once.
bool singleHeader(const httplib::Request& req, const char* name, std::string_view& value) {
    auto range = req.headers.equal_range(name);
    if (range.first == range.second || std::next(range.first) != range.second) return false;
    value = range.first->second;
    return true;
}

}  // namespace

bool hostAllowed(std::string_view host, int port) { return nameAndPortAllowed(host, port); }

bool originAllowed(std::string_view origin, int port) {
    constexpr std::string_view scheme = "http://";
    if (!origin.starts_with(scheme)) return false;
    return nameAndPortAllowed(origin.substr(scheme.size()), port);
}

void limitRanges(httplib::Ranges& ranges) {
    if (ranges.size() <= 1) return;
    if (ranges.size() > kMaxRanges) {
        ranges.clear();
        return;
    }
    // httplib marks an open end or a suffix length with -1; with several
    // ranges those could overlap in ways only the size would tell.
    std::vector<std::pair<ssize_t, ssize_t>> sorted(ranges.begin(), ranges.end());
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const auto [first, last] = sorted[i];
        if (first < 0 || last < 0 || last < first || (i > 0 && first <= sorted[i - 1].second)) {
            ranges.clear();
            return;
        }
    }
}

bool refuseForeignRequest(const httplib::Request& req, httplib::Response& res) {
    std::string_view host, origin;
    bool allowed = singleHeader(req, "Host", host) && hostAllowed(host, req.local_port);
    const bool changesState = req.method != "GET" && req.method != "HEAD" && req.method != "OPTIONS";
    if (allowed && changesState && req.has_header("Origin"))
        allowed = singleHeader(req, "Origin", origin) && originAllowed(origin, req.local_port);
    if (!allowed) {
        res.status = 403;
        if (req.path.starts_with("/api/"))
            res.set_content("{\"error\":\"Forbidden\"}\n", "application/json");
        else
            res.set_content("Forbidden\n", "text/plain; charset=utf-8");
        // A body, if any, is never read: nothing after it on this connection
        // could be told from it.
        closeConnectionAfterReply();
        return true;
    }
    // httplib cuts the reply by these ranges when it writes it; the request
    // it hands to handlers is its own, so changing them here is sound.
    auto& own = const_cast<httplib::Request&>(req);
    limitRanges(own.ranges);
    // httplib would compress every JSON and text reply for a browser, anew
    // for each request: a megabyte status reply costs tens of milliseconds of
    // brotli per poll, to save copying on a loopback link where copying is
    // what is cheap.
    // What the client takes is kept under a name of our own, which the
    // client's own copy of it cannot stand in for.
    own.headers.erase(kGzipAccepted);
    if (acceptsGzip(own.get_header_value("Accept-Encoding"))) own.headers.emplace(kGzipAccepted, "1");
    own.headers.erase("Accept-Encoding");
    return false;
}

bool gzipAccepted(const httplib::Request& req) { return req.has_header(kGzipAccepted); }

bool acceptsGzip(std::string_view acceptEncoding) {
    for (const std::string_view entry : splitList(acceptEncoding, ',')) {
        const std::size_t semi = entry.find(';');
        const std::string_view coding = trimSpace(entry.substr(0, semi));
        if (toLowerASCII(coding) != "gzip" && coding != "*") continue;
        if (semi == std::string_view::npos) return true;
        // q=0 (or 0.0, 0.00, 0.000) refuses it.
        std::string_view param = trimSpace(entry.substr(semi + 1));
        if (!param.starts_with("q=") && !param.starts_with("Q=")) return true;
        param.remove_prefix(2);
        return param.empty() || param.find_first_not_of("0.") != std::string_view::npos;
    }
    return false;
}

}  // namespace corvane
