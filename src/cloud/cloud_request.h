#pragma once
// Every request to the maker's cloud service goes through cloudRequest.
#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "cloud/account.h"
#include "platform/http_client.h"
#include "support/json_text.h"

namespace corvane {

// The application configuration's cloud keys, copied by the app at start-up.
struct CloudSettings {
    std::string Version;     // sent as the User-Agent and "app_version"
    std::string APIBaseURL;  // api_base_url
    bool RemoteSyncEnabled = false;
};

// What the cloud side of the program needs, handed down by the app.
struct CloudContext {
    const CloudSettings& settings;
    AccountStore& account;
    http::Client& client;
    std::chrono::milliseconds timeout{10000};
    // Every request is abandoned once it fires (the program's exit).
    std::stop_token stop;
};

// The cloud may be used at all: sync switched on and an address configured.
bool cloudSyncConfigured(const CloudSettings& settings);

// The request address: APIBaseURL without its trailing "/" characters, then the path.
std::string cloudURL(const CloudSettings& settings, std::string_view path);

// "503 Service Unavailable": the code and its standard reason phrase.
std::string statusLine(long status);

// One request with the program's User-Agent and "Content-Type:
// application/json", the body as compact JSON with sorted keys. Authenticated
// requests carry the device secret as a bearer token and the account id.
// Requests go only over https (or plain http to loopback) and never follow a
// redirect to another host, since the secret travels in headers and bodies.
// Any status is a reply; only transport failures are errors, and their
// messages never hold the secret.
Result<http::Response> cloudRequest(CloudContext& ctx, std::string_view method, std::string_view path,
                                    const std::optional<Json>& body, bool authenticated,
                                    std::uint64_t maxReplyBytes = 1u << 20);

// The same with a body already encoded (keys sorted by its maker), for bodies
// too large to build twice.
Result<http::Response> cloudRequestText(CloudContext& ctx, std::string_view method, std::string_view path,
                                        std::optional<std::string> bodyText, bool authenticated,
                                        std::uint64_t maxReplyBytes = 1u << 20);

}  // namespace corvane
