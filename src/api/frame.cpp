#include "api/frame.h"

#include <algorithm>

#include "api/api.h"
#include "host/web_server.h"

namespace corvane::api {
namespace {

std::string readBody(const httplib::ContentReader& reader) {
    std::string body;
    reader([&body](const char* data, std::size_t len) {
        if (body.size() < kMaxBodyBytes) body.append(data, std::min(len, kMaxBodyBytes - body.size()));
        return true;  // the rest is drained, so the connection stays usable
    });
    return body;
}

unsigned methodBit(std::string_view method) {
    if (method == "GET") return Get;
    if (method == "POST") return Post;
    return 0;
}

bool tokenAdmits(const Route& route, const std::string& token, const httplib::Request& req) {
    if (route.token == TokenSource::Header) return headerTokenMatches(req, token);
    const std::string given = req.get_param_value("token");
    return !given.empty() && given == token;
}

void writeError(const Route& route, httplib::Response& res, int status, std::string_view message) {
    if (route.errors == ErrorForm::Json) return writeErr(res, status, message);
    res.status = status;
    res.set_content(std::string(message) + "\n", "text/plain; charset=utf-8");
}

}  // namespace

int httpStatusOf(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::BadInput: return 400;
        case ErrorKind::Forbidden: return 403;
        case ErrorKind::NotFound: return 404;
        case ErrorKind::Conflict: return 409;
        case ErrorKind::Unavailable: return 503;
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

bool headerTokenMatches(const httplib::Request& req, const std::string& token) {
    // httplib keeps headers in a case-insensitive multimap.
    const std::string given = req.get_header_value(std::string(kTokenHeader).c_str());
    return !token.empty() && given == token;
}

bool decodeJSON(const ApiRequest& req, std::span<const JsonField> fields) {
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
    auto game = ctx.games.find(id);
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
    if (!tokenAdmits(route, ctx.session.token, req)) return writeError(route, res, 403, "Forbidden");
    if (route.methods != AnyMethod && (route.methods & methodBit(req.method)) == 0)
        return writeError(route, res, 405, "Method not allowed.");
    ApiRequest call{req, {}};
    if (reader && requestHasBody(req)) call.body = readBody(*reader);
    auto reply = route.handler(ctx, call);
    if (!reply) return writeError(route, res, httpStatusOf(reply.error().kind), reply.error().message);
    if (auto* json = std::get_if<JsonReply>(&*reply)) return writeJSON(res, json->status, json->body);
    auto& file = std::get<FileReply>(*reply);
    serveFileContent(req, res, std::move(file.file), file.contentType);
}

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
