#pragma once
// The maker's update service played on 127.0.0.1: /latest.json and the
// package at /package.zip, which can misbehave in the ways a real network does.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace corvane::test {

enum class PackageMode {
    Whole,       // the file as it is
    Truncated,   // announces the whole length, sends half, closes
    Dripping,    // 16 bytes every 20 ms
    NotFound,    // 404
    Endless,     // made up on the fly, without end and without a length
    Trickling,   // the same, 64 KiB every 100 ms: still under way minutes later
};

struct FakeUpdateRelease {
    std::string version = "1.6.0";
    std::string packagePath;  // served from disk piece by piece, never read whole
    std::string sha256;       // what the manifest claims; "" leaves the key out
    std::string notes = "Faster scans.";
    bool withURL = true;
};

class FakeUpdateServer {
public:
    FakeUpdateServer();
    ~FakeUpdateServer();
    FakeUpdateServer(const FakeUpdateServer&) = delete;
    FakeUpdateServer& operator=(const FakeUpdateServer&) = delete;

    void publish(FakeUpdateRelease release);
    void packageMode(PackageMode mode) { mode_ = mode; }
    // Answers the manifest with this status and body instead.
    void manifestOverride(int status, std::string body);

    int port() const { return port_; }
    std::string manifestURL() const;
    std::string packageURL() const;
    int manifestRequests() const { return manifestRequests_; }
    int packageRequests() const { return packageRequests_; }
    std::string lastUserAgent() const;

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    FakeUpdateRelease release_;
    int overrideStatus_ = 0;
    std::string overrideBody_;
    std::string lastUserAgent_;
    std::atomic<PackageMode> mode_{PackageMode::Whole};
    std::atomic<int> manifestRequests_{0}, packageRequests_{0};
};

}  // namespace corvane::test
