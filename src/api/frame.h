#pragma once
// The frame every endpoint shares: the route table, the token guard, the method
// rule, the request decoder, the error mapping and the reply writer. All
// cross-cutting checks live here, so that no handler repeats them.
#include <httplib.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host/static_files.h"
#include "rules/game.h"
#include "support/error.h"
#include "support/json_fields.h"
#include "support/json_text.h"
#include "support/text.h"

namespace corvane::api {

struct ApiContext;

enum class TokenSource { Header, Query };

// How a route's errors are written: JSON {"error": ...} for the page's calls,
// plain text for the pictures that <img> elements load.
enum class ErrorForm { Json, Plain };

// A request as handlers see it: the body is read by the frame, and only its
// first MiB is kept.
struct ApiRequest {
    const httplib::Request& http;
    std::string body;
};

// What a handler answers when it succeeds: a JSON value with its status, or a
// file that the frame serves with its type and date.
struct JsonReply {
    int status = 200;
    Json body;
};
struct FileReply {
    StaticFile file;
    std::string contentType;
};
using Reply = std::variant<JsonReply, FileReply>;

using Handler = Result<Reply> (*)(ApiContext&, const ApiRequest&);

// The methods a route takes, as bits; none means any method.
enum Method : unsigned { AnyMethod = 0, Get = 1u << 0, Post = 1u << 1 };

struct Route {
    std::string_view path;  // matched exactly
    unsigned methods = AnyMethod;
    Handler handler = nullptr;
    TokenSource token = TokenSource::Header;
    ErrorForm errors = ErrorForm::Json;
};

inline constexpr std::string_view kTokenHeader = "X-Corvane-Token";
inline constexpr std::size_t kMaxBodyBytes = 1 << 20;

// The status each kind of error is answered with.
int httpStatusOf(ErrorKind kind);

// {"ok": true}, the answer of most actions.
JsonReply okReply();

// Compact JSON with a line feed; Content-Type application/json.
void writeJSON(httplib::Response& res, int status, const Json& value);
void writeErr(httplib::Response& res, int status, std::string_view message);

// Exact, byte-for-byte comparison with the header value; a missing header is
// an empty value and never matches.
bool headerTokenMatches(const httplib::Request& req, const std::string& token);

// Decodes the first JSON value of the body's first MiB into the fields. False
// for an empty body, malformed or cut-off JSON, a non-object, or a wrong type.
bool decodeJSON(const ApiRequest& req, std::span<const JsonField> fields);

// decodeJSON as a bad-input error with the message the page shows.
Result<> decodeBody(const ApiRequest& req, std::span<const JsonField> fields);

// The visible entry with this id, or a not-found error with the message.
Result<Game> findGame(const ApiContext& ctx, const std::string& id, std::string_view notFound);

// The visible entry that the body's {"id"} names: bad input when the body does
// not decode, not found (with the message) when there is no such entry.
Result<Game> requestedGame(const ApiContext& ctx, const ApiRequest& req, std::string_view notFound);

// The guard, the method rule, the body, the handler and its reply or error,
// in that order; the body is read (at most its first MiB kept, the rest
// drained) only for an admitted request that has one.
void serveRoute(const Route& route, ApiContext& ctx, const httplib::Request& req, httplib::Response& res,
                const httplib::ContentReader* reader);

// Attaches each route for every method httplib routes.
void attachRoutes(httplib::Server& server, std::span<const Route> routes, ApiContext& ctx);

}  // namespace corvane::api
