#pragma once
// A local web server on 127.0.0.1 that stands in for outside services in tests.
// Routes are exact paths; every request is recorded and counted per path.
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
struct Request;
struct Response;
class Server;
}  // namespace httplib

namespace corvane::test {

struct SeenRequest {
    std::string method, path, query;  // query: the raw text after "?", "" when none
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    int remotePort = 0;
};

class FakeServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    FakeServer();
    ~FakeServer();
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    int port() const { return port_; }
    std::string base() const;  // "http://127.0.0.1:<port>"

    void route(const std::string& path, Handler handler);  // any method
    void latency(std::chrono::milliseconds perRequest) { latencyMs_ = static_cast<int>(perRequest.count()); }
    // Requests one connection serves before the server closes it (httplib's default: 5).
    void requestsPerConnection(std::size_t n);

    int count(const std::string& path) const;
    int total() const;
    std::vector<SeenRequest> seen() const;
    void resetCounts();

    // Canned answers.
    static Handler bytes(std::string body, std::string contentType, int status = 200);
    static Handler redirect(std::string location, int status = 302);
    // Sends the body one byte per `gap`.
    static Handler drip(std::string body, std::chrono::milliseconds gap);

private:
    void dispatch(const httplib::Request& req, httplib::Response& res);

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    std::atomic<int> latencyMs_{0};
    mutable std::mutex mutex_;
    std::map<std::string, Handler> routes_;
    std::vector<SeenRequest> seen_;
};

}  // namespace corvane::test
