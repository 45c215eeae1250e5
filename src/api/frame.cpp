#include "api/frame.h"

#include <algorithm>
#include <optional>

#include "host/connection_gate.h"
#include "host/web_server.h"

namespace corvane::api {
namespace {

// Nullopt when the body ended early (the client closed or stalled before
// sending the length it announced).
std::optional<std::string> readBody(const httplib::ContentReader& reader) {
    std::string body;
    const bool complete = reader([&body](const char* data, std::size_t len) {
        if (body.size() < kMaxBodyBytes) body.append(data, std::min(len, kMaxBodyBytes - body.size()));
        return true;  // the rest is drained, so the connection stays usable
    });
    if (!complete) return std::nullopt;
    return body;
}

}  // namespace

void writeJSON(httplib::Response& res, int status, const Json& value) {
    res.status = status;
    res.set_content(compactJSON(value) + "\n", "application/json");
}

void writeErr(httplib::Response& res, int status, std::string_view message) {
    Json body = Json::object();
    body["error"] = message;
    writeJSON(res, status, body);
}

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
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth) return false;
        } else if (c == ']' || c == '}') {
            // The first value is complete; what follows is never parsed.
            if (--depth <= 0) return true;
        }
    }
    return true;
}

bool decodeJSON(const ApiRequest& req, std::span<const JsonField> fields) {
    if (!jsonNestingWithin(req.body, kMaxJSONDepth)) return false;
    auto value = parseFirstJSONValue(req.body);
    if (!value) return false;
    auto outcome = decodeFields(*value, fields);
    return outcome.isObject && !outcome.typeMismatch;
}

void serveRoute(const Route& route, const std::string& token, const httplib::Request& req, httplib::Response& res,
                const httplib::ContentReader* reader) {
    // A refused request's body is never read; nothing after it on the
    // connection could be told from it.
    if (route.token == TokenSource::Header && !headerTokenMatches(req, token)) {
        if (requestHasBody(req)) closeConnectionAfterReply();
        writeErr(res, 403, "Forbidden");
        return;
    }
    if (!route.methods.empty() &&
        std::find(route.methods.begin(), route.methods.end(), req.method) == route.methods.end()) {
        if (requestHasBody(req)) closeConnectionAfterReply();
        writeErr(res, 405, "Method not allowed.");
        return;
    }
    ApiRequest call{req, {}};
    if (reader && requestHasBody(req)) {
        auto body = readBody(*reader);
        if (!body) {
            closeConnectionAfterReply();
            return writeErr(res, 400, "Invalid request.");
        }
        call.body = std::move(*body);
    }
    route.handler(call, res);
}

void attachRoutes(httplib::Server& server, const std::vector<Route>& routes, const std::string& token) {
    for (const auto& route : routes) {
        // The paths hold no regular-expression characters; httplib matches the
        // whole path, so "/api/status/" or "/api/statusx" fall through to the
        // static files and their 404.
        auto plain = [route, token](const httplib::Request& req, httplib::Response& res) {
            serveRoute(route, token, req, res, nullptr);
        };
        auto withBody = [route, token](const httplib::Request& req, httplib::Response& res,
                                       const httplib::ContentReader& reader) {
            serveRoute(route, token, req, res, &reader);
        };
        server.Get(route.path, plain);
        server.Options(route.path, plain);
        server.Post(route.path, withBody);
        server.Put(route.path, withBody);
        server.Patch(route.path, withBody);
        server.Delete(route.path, withBody);
    }
}

}  // namespace corvane::api
