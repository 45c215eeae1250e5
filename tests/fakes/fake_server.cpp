/*
 * Serves test routes from a local HTTP server whose workers all enter through dispatch(). That
 * records the request, looks up the handler by exact path and runs it, or answers 404. Routes and
 * records are shared between the test and the workers under one mutex, so routes may be added or
 * replaced while the server runs. The canned answers are handlers that own their data and can
 * serve any number of requests.
 */
#include "fakes/fake_server.h"

#include <httplib.h>

#include <algorithm>

namespace corvane::test {

FakeServer::FakeServer() : server_(std::make_unique<httplib::Server>()) {
    // Many slow handlers (drip, latency) must not starve the others.
    server_->new_task_queue = [] { return new httplib::ThreadPool(16); };
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { dispatch(req, res); };
    server_->Get(".*", handler);
    server_->Post(".*", handler);
    server_->Patch(".*", handler);
    server_->Put(".*", handler);
    server_->Delete(".*", handler);
    // The port has to be bound before the thread listens, so that base() is right as soon as the
    // constructor returns.
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only ends a server that is already running.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeServer::~FakeServer() {
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string FakeServer::base() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeServer::requestsPerConnection(std::size_t n) { server_->set_keep_alive_max_count(n); }

// A second handler for the same path replaces the first; requests already being handled keep the
// one they copied.
void FakeServer::route(const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(handler);
}

void FakeServer::dispatch(const httplib::Request& req, httplib::Response& res) {
    SeenRequest seen{req.method, req.path, "", {}, req.body, req.remote_port};
    // The query is taken raw from the request target, before any decoding: "/a?x=1&y=2" gives
    // "x=1&y=2".
    const auto q = req.target.find('?');
    if (q != std::string::npos) seen.query = req.target.substr(q + 1);
    for (const auto& [name, value] : req.headers) {
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        seen.headers[lower] = value;
    }
    // Copied out under the lock and run without it, so a slow handler does not hold up other
    // requests or the test's calls to count() and route().
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        seen_.push_back(std::move(seen));
        if (auto it = routes_.find(req.path); it != routes_.end()) handler = it->second;
    }
    // The delay comes after the recording, so a waiting request is already counted, and it applies
    // to the 404 as well.
    if (const int ms = latencyMs_.load(); ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    if (!handler) {
        res.status = 404;
        res.set_content("not found", "text/plain");
        return;
    }
    handler(req, res);
}

// Counts requests to paths without a route too, as they are recorded before the lookup decides.
int FakeServer::count(const std::string& path) const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(seen_.begin(), seen_.end(), [&](const SeenRequest& s) { return s.path == path; }));
}

int FakeServer::total() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(seen_.size());
}

std::vector<SeenRequest> FakeServer::seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
}

// Routes and latency stay as they were.
void FakeServer::resetCounts() {
    std::lock_guard lock(mutex_);
    seen_.clear();
}

FakeServer::Handler FakeServer::bytes(std::string body, std::string contentType, int status) {
    return [body = std::move(body), contentType = std::move(contentType), status](const httplib::Request&,
                                                                                  httplib::Response& res) {
        res.status = status;
        res.set_content(body, contentType);
    };
}

FakeServer::Handler FakeServer::redirect(std::string location, int status) {
    return [location = std::move(location), status](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        res.set_header("Location", location);
    };
}

// The full length is announced at once, then each provider call waits one gap and sends the byte
// at its offset. A body of 5 bytes with a gap of 100 ms takes about 500 ms.
FakeServer::Handler FakeServer::drip(std::string body, std::chrono::milliseconds gap) {
    return [body = std::move(body), gap](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(body.size(), "application/octet-stream",
                                 [body, gap](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     std::this_thread::sleep_for(gap);
                                     return sink.write(body.data() + offset, 1);
                                 });
    };
}

}  // namespace corvane::test
