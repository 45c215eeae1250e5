#pragma once
// What the artwork and metadata code works with: the data folder, the
// service addresses, and the two shared HTTP clients. Handed down by the app;
// nothing here reads the environment.
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http_client.h"
#include "support/service_addresses.h"

namespace corvane {

// What one title's requests came to: whether every one of them had a
// definite answer (any status but a server failure), or some could not be
// answered (transport failure, a host given up, a stop, a 5xx or 429).
struct RequestTally {
    int asked = 0;
    int undetermined = 0;
};

struct ArtworkContext {
    std::string DataDir;  // the per-user data folder; pictures go to its "artwork" folder
    ServiceAddresses Services;
    http::Client* ArtworkClient = nullptr;   // pictures and pages
    http::Client* MetadataClient = nullptr;  // developer and publisher requests
    // Once it fires, requests under way are abandoned and no new one is sent:
    // every source then finds nothing, so an enrichment ends within a second.
    std::stop_token Stop;
    // The hosts a scan has found unreachable, shared by all its requests (none: every host is asked).
    http::HostWatch* Hosts = nullptr;
    // Told of every request made through this context (none: not counted).
    RequestTally* Tally = nullptr;
    // Unix seconds now (none: the system clock); injectable for tests.
    std::function<std::int64_t()> Now;
};

// The four user agents; "1.5.2" is the launcher's version, written literally.
std::string launcherAgent(const ArtworkContext& ctx);
inline constexpr std::string_view kBrowserAgent = "Mozilla/5.0 CorvaneLibrary/1.5.2";
inline constexpr std::string_view kDesktopAgent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) CorvaneLibrary/1.5.2";
std::string contactAgent(const ArtworkContext& ctx);

// key=value pairs, each form-encoded, joined by "&" in ascending byte order of the keys.
std::string queryString(std::vector<std::pair<std::string, std::string>> pairs);

struct Fetched {
    bool ok = false;  // a 200 answer read whole within its limit
    std::string body;
};

// One GET of this subsystem: the artwork client's rules (7 s overall, up to 10
// redirects) with the given agent and body limit. Answers that are not 200,
// transport failures and bodies over the limit give ok == false; with
// keepPartial a longer body is cut at the limit instead (pages are searched
// in what fits).
Fetched getText(const ArtworkContext& ctx, http::Client* client, const std::string& url, std::string_view agent,
                std::uint64_t limit, bool keepPartial = false,
                std::vector<std::pair<std::string, std::string>> headers = {});

}  // namespace corvane
