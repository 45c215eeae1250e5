#pragma once
// The frame every endpoint shares: the route table, the token guard, the method
// rule, the request decoder, the error mapping and the reply writer. All
// cross-cutting checks live here, so that no handler repeats them.
#include <httplib.h>

#include <memory>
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
// first MiB (the route's bodyLimit) is kept.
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
// Finished JSON bytes (the polled replies), sent as they are, with the entity
// tag they carry when they have one; a 304 has no body. The bytes are shared
// with every other request that gets them and written to the connection from
// where they lie: a large library's reply is never copied per request.
struct EncodedReply {
    int status = 200;
    std::shared_ptr<const std::string> body;
    std::string etag;
    // When given, the reply is these byte ranges of body ([from, to), in
    // order) and nothing else: a body cut from another without a copy.
    std::vector<std::pair<std::size_t, std::size_t>> pieces;
    // The pieces are a gzip stream of plainSize bytes of text: sent as they
    // are to a client that takes gzip, inflated on the way to any other.
    bool gzip = false;
    std::size_t plainSize = 0;
};
using Reply = std::variant<JsonReply, FileReply, EncodedReply>;

using Handler = Result<Reply> (*)(ApiContext&, const ApiRequest&);

// The methods a route takes, as bits; none means any method.
inline constexpr std::size_t kMaxBodyBytes = 1 << 20;

enum Method : unsigned { AnyMethod = 0, Get = 1u << 0, Post = 1u << 1 };

struct Route {
    std::string_view path;  // matched exactly
    unsigned methods = AnyMethod;
    Handler handler = nullptr;
    TokenSource token = TokenSource::Header;
    ErrorForm errors = ErrorForm::Json;
    // How much of the body the handler gets; the rest is drained.
    std::size_t bodyLimit = kMaxBodyBytes;
};

inline constexpr std::string_view kTokenHeader = "X-Corvane-Token";

// The status each kind of error is answered with.
int httpStatusOf(ErrorKind kind);

// {"ok": true}, the answer of most actions.
JsonReply okReply();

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

// decodeJSON as a bad-input error with the message the page shows.
Result<> decodeBody(const ApiRequest& req, std::span<const JsonField> fields);

// The visible entry with this id, or a not-found error with the message.
Result<Game> findGame(const ApiContext& ctx, const std::string& id, std::string_view notFound);

// The visible entry that the body's {"id"} names: bad input when the body does
// not decode, not found (with the message) when there is no such entry.
Result<Game> requestedGame(const ApiContext& ctx, const ApiRequest& req, std::string_view notFound);

// The guard, the method rule, the body, the handler and its reply or error,
// in that order; the body is read (at most its first MiB kept, the rest
// drained) only for an admitted request that has one. A body that ends before
// its announced length is a 400 "Invalid request." and never reaches the
// handler; a refused request's body is never read, and its connection closes
// after the reply.
void serveRoute(const Route& route, ApiContext& ctx, const httplib::Request& req, httplib::Response& res,
                const httplib::ContentReader* reader);

// Attaches each route for every method httplib routes.
void attachRoutes(httplib::Server& server, std::span<const Route> routes, ApiContext& ctx);

}  // namespace corvane::api
