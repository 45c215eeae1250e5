#include "api/frame.h"

#include <algorithm>

namespace corvane::api {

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
    const std::string& given = req.get_header_value(std::string(kTokenHeader));
    return !token.empty() && given == token;
}

bool decodeJSON(const httplib::Request& req, std::span<const JsonField> fields) {
    std::string_view body(req.body);
    if (body.size() > kMaxBodyBytes) body = body.substr(0, kMaxBodyBytes);
    auto value = parseFirstJSONValue(body);
    if (!value) return false;
    auto outcome = decodeFields(*value, fields);
    return outcome.isObject && !outcome.typeMismatch;
}

Handler guarded(const Route& route, const std::string& token) {
    return [route, token](const httplib::Request& req, httplib::Response& res) {
        if (route.token == TokenSource::Header && !headerTokenMatches(req, token)) {
            writeErr(res, 403, "Forbidden");
            return;
        }
        if (!route.methods.empty() &&
            std::find(route.methods.begin(), route.methods.end(), req.method) == route.methods.end()) {
            writeErr(res, 405, "Method not allowed.");
            return;
        }
        route.handler(req, res);
    };
}

void attachRoutes(httplib::Server& server, const std::vector<Route>& routes, const std::string& token) {
    for (const auto& route : routes) {
        // The paths hold no regular-expression characters but ".", which cannot
        // stand where a real path differs; httplib matches the whole path.
        Handler h = guarded(route, token);
        server.Get(route.path, h);
        server.Post(route.path, h);
        server.Put(route.path, h);
        server.Patch(route.path, h);
        server.Delete(route.path, h);
        server.Options(route.path, h);
    }
}

}  // namespace corvane::api
