#pragma once
// The frame every endpoint shares: the route table, the token guard, the method
// rule, the request decoder and the reply writer. All cross-cutting checks live
// here, so that no handler repeats them.
#include <httplib.h>

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/json_fields.h"
#include "support/json_text.h"
#include "support/text.h"

namespace corvane::api {

enum class TokenSource { Header, Query };

// A request as handlers see it: the body is read by the frame, and only its
// first MiB is kept.
struct ApiRequest {
    const httplib::Request& http;
    std::string body;
};

using Handler = std::function<void(const ApiRequest&, httplib::Response&)>;

struct Route {
    std::string path;                  // matched exactly
    std::vector<std::string> methods;  // empty: any method
    TokenSource token = TokenSource::Header;
    Handler handler;
};

inline constexpr std::string_view kTokenHeader = "X-Corvane-Token";
inline constexpr std::size_t kMaxBodyBytes = 1 << 20;

// Compact JSON with a line feed; Content-Type application/json.
void writeJSON(httplib::Response& res, int status, const Json& value);
void writeErr(httplib::Response& res, int status, std::string_view message);

// Exact, byte-for-byte comparison with the header's whole value (a NUL byte
// and what follows it included), in time that does not depend on where the
// texts differ; a missing header never matches.
bool headerTokenMatches(const httplib::Request& req, const std::string& token);

// The same rule for a token from elsewhere (the query of /api/asset).
bool tokenEquals(std::string_view given, std::string_view token);

// Deepest arrays and objects a request body may nest; deeper bodies are
// refused before any document is built, since the tree of a megabyte of "["
// costs tens of megabytes.
inline constexpr int kMaxJSONDepth = 64;

// Whether the first JSON value of the text nests no deeper than maxDepth
// (strings are skipped, so brackets inside them do not count).
bool jsonNestingWithin(std::string_view text, int maxDepth);

// Decodes the first JSON value of the body's first MiB into the fields. False
// for an empty body, malformed or cut-off JSON, nesting past kMaxJSONDepth, a
// non-object, or a wrong type.
bool decodeJSON(const ApiRequest& req, std::span<const JsonField> fields);

// The guard and the method rule around a handler, in that order; the body is
// read (at most its first MiB kept, the rest drained) only for an admitted
// request that has one. A body that ends before its announced length is a 400
// "Invalid request." and never reaches the handler.
void serveRoute(const Route& route, const std::string& token, const httplib::Request& req, httplib::Response& res,
                const httplib::ContentReader* reader);

// Attaches each route for every method httplib routes.
void attachRoutes(httplib::Server& server, const std::vector<Route>& routes, const std::string& token);

}  // namespace corvane::api
