/*
 * Builds the agent strings and query strings for artwork requests and performs the text fetches. A
 * fetch takes its stop token, host watch and optional tally from the ArtworkContext.
 */
#include "artwork/artwork_context.h"

#include <algorithm>

namespace corvane {

std::string launcherAgent(const ArtworkContext& ctx) {
    return "CorvaneLibrary/1.5.2 (+" + ctx.Services.MakerHome + ")";
}

std::string contactAgent(const ArtworkContext& ctx) {
    return "CorvaneLibrary/1.5.2 (Corvane Development; " + ctx.Services.MakerHome + ")";
}

std::string queryString(std::vector<std::pair<std::string, std::string>> pairs) {
    // Sorted by key; the stable sort keeps repeated keys in the caller's order: b=2, a=1, b=1
    // gives a=1&b=2&b=1.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string out;
    for (const auto& [k, v] : pairs) {
        if (!out.empty()) out += '&';
        out += http::formEncode(k) + "=" + http::formEncode(v);
    }
    return out;
}

namespace {

// An undetermined answer says nothing about whether the thing exists, so it is counted apart from
// a definite one.
void tally(const ArtworkContext& ctx, bool definite) {
    if (!ctx.Tally) return;
    ++ctx.Tally->asked;
    if (!definite) ++ctx.Tally->undetermined;
}

}  // namespace

Fetched getText(const ArtworkContext& ctx, http::Client* client, const std::string& url, std::string_view agent,
                std::uint64_t limit, bool keepPartial, std::vector<std::pair<std::string, std::string>> headers) {
    Fetched out;
    if (!client || url.empty()) return out;
    // A stopped request still counts as asked but undetermined, so the stop is not taken for a
    // definite "not found".
    if (ctx.Stop.stop_requested()) {
        tally(ctx, false);
        return out;
    }
    http::Request r;
    r.url = resolveServiceAddress(ctx.Services, url);
    r.userAgent = std::string(agent);
    r.headers = std::move(headers);
    r.timeout = std::chrono::milliseconds(7000);
    r.maxRedirects = 10;
    r.stop = ctx.Stop;
    r.hosts = ctx.Hosts;
    std::string body;
    if (keepPartial) {
        // The text past the limit is read but dropped: the answer's status is
        // only known once it is complete. Time-out and a hard cap bound it.
        r.maxBytes = std::max<std::uint64_t>(limit, 64u << 20);
        r.onData = [&](std::string_view piece) {
            // Taking the minimum first keeps the unsigned subtraction from wrapping. With limit
            // 100 and 90 bytes held, a 30-byte piece adds 10 and the rest is dropped.
            const std::uint64_t room = limit - std::min<std::uint64_t>(limit, body.size());
            body.append(piece.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(room, piece.size()))));
            return true;
        };
    } else {
        r.maxBytes = limit;
    }
    auto res = client->fetch(r);
    // A 404 is definite though it yields no text; a failed request, a 429 or a 503 is
    // undetermined.
    tally(ctx, res && res->status < 500 && res->status != 429);
    if (!res || res->status != 200) return out;
    if (!keepPartial) body = std::move(res->body);
    out.ok = true;
    out.body = std::move(body);
    return out;
}

}  // namespace corvane
