#include "platform/http_client.h"

#include "platform/curl_calls.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

namespace corvane::http {
namespace {

// Idle handles kept (each with its connection); more are closed, the
// longest idle first.
constexpr std::size_t kIdleHandles = 16;

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    });
    return out;
}

struct Address {
    std::string scheme, host, port;
};

// Parsed with curl's own parser, so the host we judge is the host it connects to.
bool parseAddress(const CurlCalls& curl, const std::string& url, Address& out) {
    CURLU* u = curl.url();
    if (!u) return false;
    bool ok = curl.url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
    auto part = [&](CURLUPart which, unsigned flags, std::string& into) {
        char* value = nullptr;
        if (curl.url_get(u, which, &value, flags) != CURLUE_OK) return false;
        into = value;
        curl.free(value);
        return true;
    };
    ok = ok && part(CURLUPART_SCHEME, 0, out.scheme) && part(CURLUPART_HOST, 0, out.host) &&
         part(CURLUPART_PORT, CURLU_DEFAULT_PORT, out.port);
    curl.url_cleanup(u);
    out.scheme = lower(out.scheme);
    out.host = lower(out.host);
    return ok;
}

bool isLoopback(const std::string& host) {
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

bool allowedScheme(const Address& a, bool httpsOnly) {
    if (a.scheme == "https") return true;
    if (a.scheme != "http") return false;
    return !httpsOnly || isLoopback(a.host);
}

bool isRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool hasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

bool isCredentialHeader(const std::string& name) {
    const std::string n = lower(name);
    return n == "authorization" || n == "cookie" || n == "proxy-authorization";
}

// What one transfer (one hop) collects through curl's callbacks.
struct Transfer {
    const Request* request = nullptr;
    bool followRedirects = false;
    long status = 0;
    bool hasLocation = false;
    std::string contentType;
    std::string body;
    std::uint64_t received = 0;
    bool overCap = false;
    bool refused = false;

    bool discarding() const { return followRedirects && isRedirect(status) && hasLocation; }
};

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        // A new status line (after 100 Continue, say) starts the headers afresh.
        t->status = 0;
        t->hasLocation = false;
        t->contentType.clear();
        const auto space = line.find(' ');
        if (space != std::string_view::npos) {
            long code = 0;
            for (std::size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
                code = code * 10 + (line[i] - '0');
            t->status = code;
        }
        return size * count;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return size * count;
    const std::string name = lower(line.substr(0, colon));
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    if (name == "location" && !value.empty()) t->hasLocation = true;
    if (name == "content-type") t->contentType = std::string(value);
    return size * count;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (t->discarding()) return n;
    t->received += n;
    if (t->received > t->request->maxBytes) {
        t->overCap = true;
        return 0;
    }
    if (t->request->onData) {
        if (!t->request->onData(std::string_view(data, n))) {
            t->refused = true;
            return 0;
        }
        return n;
    }
    t->body.append(data, n);
    return n;
}

// curl asks between reads, and at least once a second while nothing arrives.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* stop = static_cast<const std::stop_token*>(user);
    return stop->stop_requested() ? 1 : 0;
}

std::unexpected<Error> unavailable(const std::string& host, std::string what) {
    return fail(ErrorKind::Unavailable, "request to " + (host.empty() ? std::string("the server") : host) +
                                            " failed: " + std::move(what));
}

std::string keyOf(const Address& a) { return a.scheme + "://" + a.host + ":" + a.port; }

// The connection never carried an answer: the name was not found, the host
// could not be reached or its TLS failed, or it closed or timed out before a
// status line came (with a connection, a time-out counts only while the
// connection was still being made). A slow answer that did come is no
// connection failure, whatever became of its body.
bool failedToConnect(const CurlCalls& curl, CURL* handle, CURLcode code, const Transfer& t, bool https) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
            return true;
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
            return t.status == 0;
        case CURLE_OPERATION_TIMEDOUT: {
            if (t.status != 0) return false;
            curl_off_t connected = 0;
            curl.easy_getinfo(handle, https ? CURLINFO_APPCONNECT_TIME_T : CURLINFO_CONNECT_TIME_T, &connected);
            return connected == 0;
        }
        default:
            return false;
    }
}

}  // namespace

bool HostWatch::givenUp(const std::string& host) const {
    std::lock_guard lock(mutex_);
    if (!anyAnswer_ && hostsGivenUp_ > 0) {
        const auto failing = std::count_if(failuresInARow_.begin(), failuresInARow_.end(),
                                           [](const auto& host) { return host.second > 0; });
        if (failing >= kHostsForNetworkDown) return true;
    }
    auto it = failuresInARow_.find(host);
    return it != failuresInARow_.end() && it->second >= kFailuresInARow;
}

void HostWatch::connectionFailed(const std::string& host) {
    std::lock_guard lock(mutex_);
    if (++failuresInARow_[host] == kFailuresInARow) ++hostsGivenUp_;
}

void HostWatch::answered(const std::string& host) {
    std::lock_guard lock(mutex_);
    anyAnswer_ = true;
    // A host given up stays given up: requests that were under way when it
    // was given up may still answer, and the scan asks it no more anyway.
    if (auto it = failuresInARow_.find(host); it != failuresInARow_.end() && it->second < kFailuresInARow)
        it->second = 0;
}

bool HostWatch::failing(const std::string& host) const {
    std::lock_guard lock(mutex_);
    auto it = failuresInARow_.find(host);
    return it != failuresInARow_.end() && it->second > 0;
}

bool HostWatch::anyGivenUp() const {
    std::lock_guard lock(mutex_);
    return hostsGivenUp_ > 0;
}

struct Client::Impl {
    struct Idle {
        CURL* handle;
        std::string host;  // the host its connection is to
    };
    std::mutex mutex;
    std::condition_variable_any turn;
    std::deque<Idle> idle;  // longest idle first
    std::map<std::string, int> busy;  // requests under way per host

    // Waits for a turn at the host; false when stopped first. While the
    // host's last connection failed, one request at a time tries it, so the
    // failures of those under way give it up before more are sent.
    bool enter(const std::string& host, const std::stop_token& stop, const HostWatch* hosts) {
        std::unique_lock lock(mutex);
        auto free = [&] { return busy[host] < (hosts && hosts->failing(host) ? 1 : kPerHost); };
        if (!turn.wait(lock, stop, free)) return false;
        ++busy[host];
        return true;
    }
    void leave(const std::string& host) {
        {
            std::lock_guard lock(mutex);
            if (--busy[host] <= 0) busy.erase(host);
        }
        turn.notify_all();
    }

    // A handle that last served the host keeps its connection for the next
    // request there; another one's connection is closed when it connects
    // anew (one connection per handle). Handles exist only once libcurl is
    // loaded: give and the destructor never load it.
    CURL* take(const CurlCalls& curl, const std::string& host) {
        {
            std::lock_guard lock(mutex);
            auto same = std::find_if(idle.rbegin(), idle.rend(), [&](const Idle& i) { return i.host == host; });
            if (same != idle.rend()) {
                CURL* h = same->handle;
                idle.erase(std::next(same).base());
                return h;
            }
            // A handle of a host no request waits for: its connection would
            // idle anyway. With the host limit this keeps the handles per
            // host at most kPerHost.
            if (idle.size() >= kIdleHandles / 2) {
                CURL* h = idle.front().handle;
                idle.pop_front();
                return h;
            }
        }
        return curl.easy_init();
    }
    // A reset handle keeps its open connections, which is the point of keeping it.
    void give(const CurlCalls& curl, CURL* h, std::string host) {
        curl.easy_reset(h);
        CURL* closing = nullptr;
        {
            std::lock_guard lock(mutex);
            idle.push_back({h, std::move(host)});
            if (idle.size() > kIdleHandles) {
                closing = idle.front().handle;
                idle.pop_front();
            }
        }
        if (closing) curl.easy_cleanup(closing);
    }
    // Called by the unload of libcurl, and when the client goes away.
    void closeIdle(const CurlCalls& curl) {
        std::deque<Idle> closing;
        {
            std::lock_guard lock(mutex);
            closing.swap(idle);
        }
        for (const Idle& i : closing) curl.easy_cleanup(i.handle);
    }
    CurlKeptHandles kept{[this](const CurlCalls& curl) { closeIdle(curl); }};

    ~Impl() { kept.closeNow(); }
};

Client::Client() : impl_(std::make_unique<Impl>()) {}
Client::~Client() = default;

Result<Response> Client::fetch(const Request& request) {
    static const std::vector<std::string> methods{"GET", "POST", "PATCH", "PUT", "DELETE"};
    if (std::find(methods.begin(), methods.end(), request.method) == methods.end())
        return fail(ErrorKind::BadInput, "unsupported request method");
    for (const auto& [name, value] : request.headers)
        if (name.empty() || hasLineBreak(name) || hasLineBreak(value) || name.find(':') != std::string::npos)
            return fail(ErrorKind::BadInput, "malformed request header");
    if (hasLineBreak(request.userAgent)) return fail(ErrorKind::BadInput, "malformed user agent");

    // Before the host's turn and the handle: the handle and every call on it
    // need libcurl loaded until the handle is given back.
    const CurlHold hold;
    if (!hold) return unavailable("", "the HTTP library (libcurl) could not be loaded");
    const CurlCalls& curl = *hold;
    Address origin;
    if (!parseAddress(curl, request.url, origin)) return fail(ErrorKind::BadInput, "not a valid web address");
    if (!allowedScheme(origin, request.httpsOnly))
        return fail(ErrorKind::BadInput, "address of " + origin.host + " is not allowed (https only)");

    const std::string hostKey = keyOf(origin);
    auto givenUp = [&] { return request.hosts && request.hosts->givenUp(hostKey); };
    if (givenUp()) return unavailable(origin.host, "not asked: its connections failed before");
    if (!impl_->enter(hostKey, request.stop, request.hosts)) return unavailable(origin.host, "stopped");
    struct Leave {
        Impl* impl;
        const std::string& host;
        ~Leave() { impl->leave(host); }
    } leave{impl_.get(), hostKey};
    // The requests it waited for may have given the host up.
    if (givenUp()) return unavailable(origin.host, "not asked: its connections failed before");
    CURL* handle = impl_->take(curl, hostKey);
    if (!handle) return unavailable(origin.host, "out of resources");
    std::string handleHost = hostKey;
    struct Give {
        Impl* impl;
        const CurlCalls& curl;
        CURL* h;
        std::string& host;
        ~Give() { impl->give(curl, h, std::move(host)); }
    } give{impl_.get(), curl, handle, handleHost};

    const auto deadline = std::chrono::steady_clock::now() + request.timeout;
    std::string url = request.url;
    std::string method = request.method;
    bool sendBody = method != "GET";
    Address current = origin;
    char errorText[CURL_ERROR_SIZE];

    for (int hop = 0;; ++hop) {
        if (request.stop.stop_requested()) return unavailable(current.host, "stopped");
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return unavailable(current.host, "timed out");

        curl.easy_reset(handle);
        Transfer t;
        t.request = &request;
        t.followRedirects = request.maxRedirects > 0;
        errorText[0] = '\0';

        curl_slist* headers = nullptr;
        const bool sameHostAsOrigin = current.host == origin.host && current.port == origin.port;
        for (const auto& [name, value] : request.headers) {
            // Credentials were meant for the first host only.
            if (!sameHostAsOrigin && isCredentialHeader(name)) continue;
            headers = curl.slist_append(headers, (name + ": " + value).c_str());
        }
        headers = curl.slist_append(headers, "Expect:");

        curl.easy_setopt(handle, CURLOPT_URL, url.c_str());
        curl.easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
        curl.easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        curl.easy_setopt(handle, CURLOPT_MAXCONNECTS, 1L);
        curl.easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
        curl.easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
        curl.easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(left.count()));
        curl.easy_setopt(handle, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
        curl.easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
        curl.easy_setopt(handle, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
        curl.easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBytes));
        curl.easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
        curl.easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
        curl.easy_setopt(handle, CURLOPT_HEADERFUNCTION, onHeader);
        curl.easy_setopt(handle, CURLOPT_HEADERDATA, &t);
        curl.easy_setopt(handle, CURLOPT_WRITEFUNCTION, onBody);
        curl.easy_setopt(handle, CURLOPT_WRITEDATA, &t);
        if (request.stop.stop_possible()) {
            curl.easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, onProgress);
            curl.easy_setopt(handle, CURLOPT_XFERINFODATA, &request.stop);
            curl.easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
        }
        if (!request.userAgent.empty()) curl.easy_setopt(handle, CURLOPT_USERAGENT, request.userAgent.c_str());
        if (method == "GET") {
            curl.easy_setopt(handle, CURLOPT_HTTPGET, 1L);
        } else {
            if (method != "POST") curl.easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.c_str());
            // curl reads the body during perform: it must be the request's own text, never a temporary.
            const char* data = sendBody ? request.body.c_str() : "";
            const std::size_t size = sendBody ? request.body.size() : 0;
            curl.easy_setopt(handle, CURLOPT_POST, 1L);
            curl.easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
            curl.easy_setopt(handle, CURLOPT_POSTFIELDS, data);
        }

        const CURLcode code = curl.easy_perform(handle);
        curl.slist_free_all(headers);
        handleHost = keyOf(current);
        if (request.hosts && hop == 0) {
            if (failedToConnect(curl, handle, code, t, current.scheme == "https"))
                request.hosts->connectionFailed(hostKey);
            else if (t.status != 0)
                request.hosts->answered(hostKey);
        }

        if (t.overCap || code == CURLE_FILESIZE_EXCEEDED)
            return unavailable(current.host, "answer larger than " + std::to_string(request.maxBytes) + " bytes");
        if (t.refused) return unavailable(current.host, "answer refused by its reader");
        if (code == CURLE_ABORTED_BY_CALLBACK) return unavailable(current.host, "stopped");
        if (code != CURLE_OK) {
            if (code == CURLE_OPERATION_TIMEDOUT) return unavailable(current.host, "timed out");
            return unavailable(current.host, errorText[0] ? std::string(errorText) : curl.easy_strerror(code));
        }

        long status = 0;
        curl.easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        char* effective = nullptr;
        curl.easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective);

        if (t.followRedirects && isRedirect(status) && t.hasLocation) {
            if (hop >= request.maxRedirects) return unavailable(current.host, "too many redirects");
            char* next = nullptr;
            curl.easy_getinfo(handle, CURLINFO_REDIRECT_URL, &next);
            Address target;
            if (!next || !parseAddress(curl, next, target)) return unavailable(current.host, "redirect to a bad address");
            if (!allowedScheme(target, request.httpsOnly))
                return unavailable(current.host, "redirect to a disallowed address");
            if (request.stayOnHost && (target.host != origin.host || target.port != origin.port ||
                                       (origin.scheme == "https" && target.scheme != "https")))
                return unavailable(current.host, "redirect to another host");
            url = next;
            current = target;
            // As browsers do: 303 always, and 301/302 after a POST, turn into a GET without body.
            if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
                method = "GET";
                sendBody = false;
            }
            continue;
        }

        Response response;
        response.status = status;
        response.body = std::move(t.body);
        response.contentType = std::move(t.contentType);
        response.finalUrl = effective ? effective : url;
        return response;
    }
}

bool unloadWhenIdle(std::chrono::steady_clock::duration idle) { return unloadCurlWhenIdle(idle); }

bool nameLookupsBounded() {
    const CurlHold curl;
    if (!curl) return false;
    const curl_version_info_data* info = curl->version_info(CURLVERSION_NOW);
    return info && (info->features & CURL_VERSION_ASYNCHDNS) != 0;
}

std::string formEncode(std::string_view value) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (unsigned char c : value) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace corvane::http
