#include "api/frame.h"

#include <algorithm>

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

void serveRoute(const Route& route, const std::string& token, const httplib::Request& req, httplib::Response& res,
                const httplib::ContentReader* reader) {
    if (route.token == TokenSource::Header && !headerTokenMatches(req, token)) {
        writeErr(res, 403, "Forbidden");
        return;
    }
    if (!route.methods.empty() &&
        std::find(route.methods.begin(), route.methods.end(), req.method) == route.methods.end()) {
        writeErr(res, 405, "Method not allowed.");
        return;
    }
    ApiRequest call{req, {}};
    if (reader && requestHasBody(req)) call.body = readBody(*reader);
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
