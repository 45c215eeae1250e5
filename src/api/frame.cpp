/*
 * Carries each API request from the HTTP server to its handler and turns the handler's result into
 * an HTTP response. attachRoutes registers one entry point per route and method, and they all lead
 * to serveRoute, which checks the token and the method before it reads a body or calls the
 * handler. Handlers decode the kept body through decodeBody, which bounds the nesting before it
 * parses. A failure becomes a status through httpStatusOf, while a success goes to the writer that
 * fits its Reply alternative. Large encoded replies are not built in the response but pulled from
 * shared bytes as the server asks for them.
 */
#include "api/frame.h"

#include <algorithm>
#include <optional>

#include "api/api.h"
#include "api/gzip_body.h"
#include "host/connection_gate.h"
#include "host/request_guard.h"
#include "host/web_server.h"

namespace corvane::api {
namespace {

// Nullopt when the body ended early (the client closed or stalled before
// sending the length it announced).
std::optional<std::string> readBody(const httplib::ContentReader& reader, std::size_t limit) {
    std::string body;
    const bool complete = reader([&body, limit](const char* data, std::size_t len) {
        // The kept size never passes limit, so the subtraction cannot wrap. With a limit of 10,
        // chunks of 6 and 8 bytes add 6 and then 4, and later chunks add nothing.
        if (body.size() < limit) body.append(data, std::min(len, limit - body.size()));
        return true;  // the rest is drained, so the connection stays usable
    });
    if (!complete) return std::nullopt;
    return body;
}

// Zero shares no bit with a route's mask, so a method not named here passes only where the route
// takes AnyMethod. That includes HEAD, which httplib hands to the GET handlers.
unsigned methodBit(std::string_view method) {
    if (method == "GET") return Get;
    if (method == "POST") return Post;
    return 0;
}

bool tokenAdmits(const Route& route, const std::string& token, const httplib::Request& req) {
    if (route.token == TokenSource::Header) return headerTokenMatches(req, token);
    return tokenEquals(req.get_param_value("token"), token);
}

void writeError(const Route& route, httplib::Response& res, int status, std::string_view message) {
    if (route.errors == ErrorForm::Json) return writeErr(res, status, message);
    res.status = status;
    res.set_content(std::string(message) + "\n", "text/plain; charset=utf-8");
}

void writeEncoded(const httplib::Request& req, httplib::Response& res, EncodedReply&& reply) {
    if (!reply.etag.empty()) res.set_header("ETag", reply.etag);
    // Set for both forms of the body and before the 304 return, since a cache must keep the gzip
    // and the plain answer to one URL apart.
    if (reply.gzip) res.set_header("Vary", "Accept-Encoding");
    res.status = reply.status;
    if (reply.status == 304 || !reply.body || reply.body->empty()) return;
    // From here on a whole body is simply one piece, so both writers below need only handle
    // pieces.
    if (reply.pieces.empty()) reply.pieces.emplace_back(0, reply.body->size());
    if (reply.gzip && !gzipAccepted(req)) {
        // Each call inflates the next part; the server asks again for the rest.
        auto reader = std::make_shared<GzipReader>(std::move(reply.body), std::move(reply.pieces));
        // The offset is ignored because the reader only moves forward, so the calls must come in
        // order from the start. Reader and buffer sit behind shared pointers because httplib keeps
        // the provider in a std::function, which must be copyable.
        auto write = [reader, buffer = std::make_shared<std::string>()](std::size_t, std::size_t length,
                                                                        httplib::DataSink& sink) {
            buffer->resize(std::min<std::size_t>(length, 64 * 1024));
            const auto n = reader->read(buffer->data(), buffer->size());
            // A damaged or short stream ends the reply: the client sees it cut off.
            return n && *n > 0 && sink.write(buffer->data(), *n);
        };
        // plainSize is announced as the reply's length, so it must equal what the pieces inflate
        // to.
        res.set_content_provider(reply.plainSize, "application/json", std::move(write));
        return;
    }
    if (reply.gzip) res.set_header("Content-Encoding", "gzip");
    std::size_t size = 0;
    for (const auto& [from, to] : reply.pieces) size += to - from;
    // Offsets count through the pieces; each call writes from one piece, and
    // the server asks again for the rest.
    auto write = [body = std::move(reply.body), pieces = std::move(reply.pieces)](
                     std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        // With pieces [0, 10) and [50, 80), offset 15 passes the first piece and becomes 5, so the
        // write starts at byte 55 of the body and takes at most 25 bytes.
        for (const auto& [from, to] : pieces) {
            if (offset < to - from) return sink.write(body->data() + from + offset, std::min(length, to - from - offset));
            offset -= to - from;
        }
        return false;
    };
    res.set_content_provider(size, "application/json", std::move(write));
}

}  // namespace

int httpStatusOf(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::BadInput: return 400;
        case ErrorKind::Forbidden: return 403;
        case ErrorKind::NotFound: return 404;
        case ErrorKind::Conflict: return 409;
        case ErrorKind::Unavailable: return 503;
        // Leaves the switch for the 500 below, which also answers a kind that has no case of its
        // own.
        case ErrorKind::Failed: break;
    }
    return 500;
}

JsonReply okReply() { return {200, Json{{"ok", true}}}; }

void writeJSON(httplib::Response& res, int status, const Json& value) {
    res.status = status;
    res.set_content(compactJSON(value) + "\n", "application/json");
}

void writeErr(httplib::Response& res, int status, std::string_view message) {
    Json body = Json::object();
    body["error"] = message;
    writeJSON(res, status, body);
}

// An empty token matches nothing, not even an empty value, so a session without a token admits no
// request. The sizes are compared first, which keeps the index inside both texts; the differences
// are then gathered over the full length instead of stopping at the first.
bool tokenEquals(std::string_view given, std::string_view token) {
    if (token.empty() || given.size() != token.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < token.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ token[i]);
    return difference == 0;
}

bool headerTokenMatches(const httplib::Request& req, const std::string& token) {
    // httplib keeps headers in a case-insensitive multimap. Its
    // get_header_value hands the value out as a C string, which would end a
    // value at a NUL byte; the map's own string is the whole value.
    auto it = req.headers.find(std::string(kTokenHeader));
    return it != req.headers.end() && tokenEquals(it->second, token);
}

bool jsonNestingWithin(std::string_view text, int maxDepth) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Steps over the escaped character, so that an escaped quote does not end the string
            // and expose the brackets after it to the count.
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // With maxDepth 2, the text "[[[" is refused at its third bracket.
            if (++depth > maxDepth) return false;
        } else if (c == ']' || c == '}') {
            // The first value is complete; what follows is never parsed.
            if (--depth <= 0) return true;
        }
    }
    // Also reached by a bare scalar, an empty text and one whose brackets never close. Only depth
    // is judged here; whether the text is valid JSON is left to the parser.
    return true;
}

bool decodeJSON(const ApiRequest& req, std::span<const JsonField> fields) {
    if (!jsonNestingWithin(req.body, kMaxJSONDepth)) return false;
    auto value = parseFirstJSONValue(req.body);
    if (!value) return false;
    auto outcome = decodeFields(*value, fields);
    return outcome.isObject && !outcome.typeMismatch;
}

Result<> decodeBody(const ApiRequest& req, std::span<const JsonField> fields) {
    if (!decodeJSON(req, fields)) return fail(ErrorKind::BadInput, "Invalid request.");
    return {};
}

Result<Game> findGame(const ApiContext& ctx, const std::string& id, std::string_view notFound) {
    auto game = ctx.library.findVisible(id);
    if (!game) return fail(ErrorKind::NotFound, std::string(notFound));
    return std::move(*game);
}

Result<Game> requestedGame(const ApiContext& ctx, const ApiRequest& req, std::string_view notFound) {
    std::string id;
    const JsonField fields[] = {{"id", &id}};
    if (auto decoded = decodeBody(req, fields); !decoded) return std::unexpected(decoded.error());
    return findGame(ctx, id, notFound);
}

void serveRoute(const Route& route, ApiContext& ctx, const httplib::Request& req, httplib::Response& res,
                const httplib::ContentReader* reader) {
    // A refused request's body is never read; nothing after it on the
    // connection could be told from it.
    const bool hasBody = requestHasBody(req);
    // The token comes before the method, so a caller without it gets the same 403 whatever method
    // it tries.
    if (!tokenAdmits(route, ctx.session.token, req)) {
        if (hasBody) closeConnectionAfterReply();
        return writeError(route, res, 403, "Forbidden");
    }
    // AnyMethod is 0 and would fail the bit test for every request, hence its own check. A route
    // with Get | Post has mask 3, and PUT gives 0, so the result is 405.
    if (route.methods != AnyMethod && (route.methods & methodBit(req.method)) == 0) {
        if (hasBody) closeConnectionAfterReply();
        return writeError(route, res, 405, "Method not allowed.");
    }
    ApiRequest call{req, {}};
    // GET and OPTIONS arrive without a reader, so their handlers see an empty body.
    if (reader && hasBody) {
        auto body = readBody(*reader, route.bodyLimit);
        if (!body) {
            closeConnectionAfterReply();
            return writeError(route, res, 400, "Invalid request.");
        }
        call.body = std::move(*body);
    }
    auto reply = route.handler(ctx, call);
    if (!reply) return writeError(route, res, httpStatusOf(reply.error().kind), reply.error().message);
    if (auto* json = std::get_if<JsonReply>(&*reply)) return writeJSON(res, json->status, json->body);
    if (auto* encoded = std::get_if<EncodedReply>(&*reply)) return writeEncoded(req, res, std::move(*encoded));
    // The last alternative is taken without a test. A new type in Reply needs its own branch
    // above, or std::get throws here.
    auto& file = std::get<FileReply>(*reply);
    serveFileContent(req, res, std::move(file.file), file.contentType);
}

// Each handler keeps its own copy of the route but only a reference to ctx, so ctx must outlive
// the server. Methods a route does not take are registered too, so that they get the frame's 403
// or 405 rather than falling through.
void attachRoutes(httplib::Server& server, std::span<const Route> routes, ApiContext& ctx) {
    for (const Route& route : routes) {
        // The paths hold no regular-expression characters; httplib matches the
        // whole path, so "/api/status/" or "/api/statusx" fall through to the
        // static files and their 404.
        auto plain = [route, &ctx](const httplib::Request& req, httplib::Response& res) {
            serveRoute(route, ctx, req, res, nullptr);
        };
        auto withBody = [route, &ctx](const httplib::Request& req, httplib::Response& res,
                                       const httplib::ContentReader& reader) {
            serveRoute(route, ctx, req, res, &reader);
        };
        const std::string path(route.path);
        server.Get(path, plain);
        server.Options(path, plain);
        server.Post(path, withBody);
        server.Put(path, withBody);
        server.Patch(path, withBody);
        server.Delete(path, withBody);
    }
}

}  // namespace corvane::api
