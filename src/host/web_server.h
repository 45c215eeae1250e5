#pragma once
// The loopback web server: security headers on every reply, foreign hosts and
// origins refused before routing, and the static files for every path that no
// API route takes. Its connections go through the gate (connection_gate.h).
#include <httplib.h>

#include "host/static_files.h"

namespace corvane {

inline constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
    "script-src 'self'; connect-src 'self'";

// Whether the request carries a body. httplib reads one that has neither
// length nor chunking until the client closes, so such a request would hang for
// the read time-out; HTTP says it has no body.
bool requestHasBody(const httplib::Request& req);

// Server settings and the headers that stand on every reply, errors included.
void configureServer(httplib::Server& server);

// Registers the static file handler for every method; call after the API routes,
// which take precedence by registration order.
void registerStaticFiles(httplib::Server& server, StaticRoot root);

}  // namespace corvane
