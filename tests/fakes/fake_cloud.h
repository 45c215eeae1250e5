#pragma once
// A stand-in for the maker's cloud service on 127.0.0.1: it speaks the
// bootstrap, profile and library-sync requests, checks the bearer secret and
// the account header once an account has registered, records every request,
// and answers each path as a test tells it to.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvane::test {

struct CloudCall {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;
    std::chrono::steady_clock::time_point at;
    bool authorised = false;  // bearer secret and account header matched a registered device
};

// How a path is answered. Without a set answer the fake acts as the service:
// bootstrap registers the device and echoes its id, profile echoes the
// username, sync answers {"games":[]}.
struct CloudAnswer {
    enum class Mode { Normal, Oversized, Drip, Silent, RedirectTo } mode = Mode::Normal;
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::uint64_t size = 0;     // Oversized: body (an object) gets a "pad" member of this many bytes
    std::string location;       // RedirectTo: the address
};

class FakeCloud {
public:
    FakeCloud();
    ~FakeCloud();
    FakeCloud(const FakeCloud&) = delete;
    FakeCloud& operator=(const FakeCloud&) = delete;

    std::string baseURL() const;  // http://127.0.0.1:<port>
    int port() const { return port_; }

    void answer(const std::string& path, CloudAnswer a);
    // The next `count` requests to the path get this answer; then the default.
    void answerNext(const std::string& path, CloudAnswer a, int count);
    std::vector<CloudCall> calls() const;
    std::vector<CloudCall> callsTo(const std::string& path) const;
    void clearCalls();

private:
    void handle(const httplib::Request& req, httplib::Response& res);

    std::atomic<bool> stopping_{false};
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex lock_;
    std::vector<CloudCall> calls_;
    std::map<std::string, CloudAnswer> answers_;
    std::map<std::string, std::pair<CloudAnswer, int>> next_;
    std::map<std::string, std::string> devices_;  // account id -> secret, from bootstraps
};

}  // namespace corvane::test
