/*
 * Builds and sends the cloud requests and shapes their replies. cloudRequest turns a JSON value
 * into sorted, compact text and hands it to cloudRequestText, which checks the address, fills in
 * the request, adds credentials when asked and runs it on the context's client. A callback gathers
 * the reply body during the fetch, and the text is put into the response afterwards. An HTTP error
 * status comes back as an ordinary reply, so callers test the status themselves and word it with
 * statusLine.
 */
#include "cloud/cloud_request.h"

#include <algorithm>
#include <map>

namespace corvane {
namespace {

// 64 MiB, or 67,108,864 bytes: the least value req.maxBytes gets, however little of the reply a
// caller wants to keep.
constexpr std::uint64_t kDrainCap = 64u << 20;

// Keys of the request bodies are written in alphabetical order at every
// level; ordered_json keeps insertion order, so the value is rebuilt sorted.
Json sortedKeys(const Json& value) {
    if (value.is_object()) {
        // The map sorts the keys by their bytes and holds pointers into value, so members are not
        // copied until the recursive call rebuilds them. {"b":1,"a":{"d":2,"c":3}} becomes
        // {"a":{"c":3,"d":2},"b":1}.
        std::map<std::string, const Json*> keys;
        for (auto it = value.begin(); it != value.end(); ++it) keys[it.key()] = &it.value();
        Json out = Json::object();
        for (const auto& [k, v] : keys) out[k] = sortedKeys(*v);
        return out;
    }
    // The order of array elements carries meaning and is kept; objects inside them are still
    // sorted.
    if (value.is_array()) {
        Json out = Json::array();
        for (const auto& v : value) out.push_back(sortedKeys(v));
        return out;
    }
    return value;
}

}  // namespace

bool cloudSyncConfigured(const CloudSettings& settings) {
    return settings.RemoteSyncEnabled && !settings.APIBaseURL.empty();
}

std::string cloudURL(const CloudSettings& settings, std::string_view path) {
    // Trimming the view leaves the setting untouched. A base ending in "//" and the path "/api"
    // meet in one slash; a path without a leading slash would run into the base, as none is added
    // here.
    std::string_view base = settings.APIBaseURL;
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    return std::string(base) + std::string(path);
}

std::string statusLine(long status) {
    static const std::map<long, const char*> reasons = {
        {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {204, "No Content"},
        {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"},
        {304, "Not Modified"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"},
        {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"},
        {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"}, {408, "Request Timeout"},
        {409, "Conflict"}, {410, "Gone"}, {411, "Length Required"}, {412, "Precondition Failed"},
        {413, "Request Entity Too Large"}, {414, "Request URI Too Long"}, {415, "Unsupported Media Type"},
        {422, "Unprocessable Entity"}, {423, "Locked"}, {425, "Too Early"}, {426, "Upgrade Required"},
        {428, "Precondition Required"}, {429, "Too Many Requests"}, {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"}, {500, "Internal Server Error"}, {501, "Not Implemented"},
        {502, "Bad Gateway"}, {503, "Service Unavailable"}, {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"}, {507, "Insufficient Storage"}, {511, "Network Authentication Required"},
    };
    auto it = reasons.find(status);
    // A code outside the table yields the number alone: 599 gives "599", with no trailing space.
    std::string line = std::to_string(status);
    if (it != reasons.end()) line += std::string(" ") + it->second;
    return line;
}

Result<http::Response> cloudRequest(CloudContext& ctx, std::string_view method, std::string_view path,
                                    const std::optional<Json>& body, bool authenticated, std::uint64_t maxReplyBytes) {
    // No body stays distinct from an empty object: nullopt leaves req.body unset, while {} is
    // encoded and sent.
    std::optional<std::string> text;
    if (body) text = compactJSON(sortedKeys(*body));
    return cloudRequestText(ctx, method, path, std::move(text), authenticated, maxReplyBytes);
}

Result<http::Response> cloudRequestText(CloudContext& ctx, std::string_view method, std::string_view path,
                                        std::optional<std::string> bodyText, bool authenticated,
                                        std::uint64_t maxReplyBytes) {
    if (ctx.settings.APIBaseURL.empty())
        return fail(ErrorKind::Unavailable, "Corvane Library cloud API is not configured");
    http::Request req;
    req.method = std::string(method);
    req.url = cloudURL(ctx.settings, path);
    req.userAgent = "CorvaneLibrary/" + ctx.settings.Version;
    req.timeout = ctx.timeout;
    req.stop = ctx.stop;
    // Only the first maxReplyBytes are kept; the rest is read and dropped, so
    // an oversized reply reads as cut-off JSON, as a short read would, and
    // its status still counts. The drain is bounded by the time-out and by a
    // hard cap beyond which the reply is a transport failure.
    req.maxBytes = std::max<std::uint64_t>(maxReplyBytes, kDrainCap);
    std::string kept;
    // The callback refers to kept, which therefore has to outlive the fetch below. With a limit of
    // 10, pieces of 6 and 8 bytes add 6 and then 4; later ones add nothing.
    req.onData = [&kept, maxReplyBytes](std::string_view piece) {
        if (kept.size() < maxReplyBytes) kept.append(piece.substr(0, maxReplyBytes - kept.size()));
        return true;
    };
    req.stayOnHost = true;
    req.httpsOnly = true;
    req.headers.emplace_back("Content-Type", "application/json");
    if (bodyText) req.body = std::move(*bodyText);
    if (authenticated) {
        // Id and secret come from one snapshot of the account, so the two headers match. An empty
        // secret ends the request before the fetch.
        const LocalAccount account = ensureLocalAccount(ctx.account);
        if (account.DeviceSecret.empty()) return fail(ErrorKind::Unavailable, "No device secret could be made.");
        req.headers.emplace_back("Authorization", "Bearer " + account.DeviceSecret);
        req.headers.emplace_back("X-Corvane-Account", account.AccountID);
    }
    auto reply = ctx.client.fetch(req);
    // On a transport failure there is no response to carry the text, so a partly received body is
    // dropped.
    if (reply) reply->body = std::move(kept);
    return reply;
}

}  // namespace corvane
