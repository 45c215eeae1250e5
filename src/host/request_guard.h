#pragma once
// Checks that every request passes before any route or file sees it.
#include <httplib.h>

#include <cstddef>
#include <string_view>

#include "host/connection_gate.h"

namespace corvane {

// The Host a page of this server sends: "127.0.0.1:PORT" or "localhost:PORT"
// (the name in any case). Anything else is a page that reached the loopback
// port under a foreign name (DNS rebinding) or a request made by hand.
bool hostAllowed(std::string_view host, int port);

// An Origin of this server itself: "http://127.0.0.1:PORT" or "http://localhost:PORT".
bool originAllowed(std::string_view origin, int port);

// Ranges that are answered as asked: up to kMaxRanges, and when there are
// several, each with both ends given and none overlapping another. Anything
// else is cleared, so the whole file goes out once (HTTP lets a server ignore
// a Range header). Never a reply larger than the file plus the part headers.
void limitRanges(httplib::Ranges& ranges);

// Whether an Accept-Encoding header admits gzip (a "gzip" or "*" entry whose
// q is not 0).
bool acceptsGzip(std::string_view acceptEncoding);

// 403 for a foreign Host on any request, or a foreign Origin on a request
// that may change state; the ranges limited and replies left uncompressed by
// the server itself (see gzipAccepted). True when the request was answered
// here.
bool refuseForeignRequest(const httplib::Request& req, httplib::Response& res);

// Whether the client of a request that passed refuseForeignRequest takes
// gzip: replies kept compressed may go out as they are.
bool gzipAccepted(const httplib::Request& req);

}  // namespace corvane
