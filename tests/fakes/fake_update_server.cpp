/*
 * Plays an update service with two routes, a manifest built from the published release and a
 * package streamed from disk. The test changes the release, the override and the package mode
 * while the server runs: the mode and the counters are atomic, the rest is guarded by the mutex.
 * Each request takes what it needs at its start and then works without the lock, so a long
 * download does not block publish().
 */
#include "fakes/fake_update_server.h"

#include <httplib.h>

#include <filesystem>
#include <fstream>

#include "platform/fs.h"
#include "support/json_text.h"

namespace corvane::test {

FakeUpdateServer::FakeUpdateServer() : server_(std::make_unique<httplib::Server>()) {
    server_->Get("/latest.json", [this](const httplib::Request& req, httplib::Response& res) {
        // Counted first, so overridden answers count as well.
        ++manifestRequests_;
        std::lock_guard lock(mutex_);
        lastUserAgent_ = req.get_header_value("User-Agent");
        // Zero means no override, so manifestOverride() with status 0 brings the release's
        // manifest back.
        if (overrideStatus_ != 0) {
            res.status = overrideStatus_;
            res.set_content(overrideBody_, "application/json");
            return;
        }
        Json m = Json::object();
        m["version"] = release_.version;
        // The address points at this server's own package route; leaving it out gives a manifest
        // without the key.
        if (release_.withURL) m["url"] = packageURL();
        if (!release_.sha256.empty()) m["sha256"] = release_.sha256;
        m["notes"] = release_.notes;
        res.set_content(m.dump(), "application/json");
    });
    server_->Get("/package.zip", [this](const httplib::Request&, httplib::Response& res) {
        ++packageRequests_;
        std::string path;
        {
            std::lock_guard lock(mutex_);
            path = release_.packagePath;
        }
        // Read once, so a download under way keeps its mode when the test sets another.
        const PackageMode mode = mode_;
        if (mode == PackageMode::NotFound) {
            res.status = 404;
            res.set_content("no such package", "text/plain");
            return;
        }
        if (mode == PackageMode::Endless || mode == PackageMode::Trickling) {
            // The provider never signals an end, so the body goes on until a write fails or the
            // server shuts down.
            res.set_chunked_content_provider("application/zip", [mode](std::size_t, httplib::DataSink& sink) {
                static const std::string piece(1 << 16, 'z');
                if (mode == PackageMode::Trickling) std::this_thread::sleep_for(std::chrono::milliseconds(100));
                return sink.write(piece.data(), piece.size());
            });
            return;
        }
        std::error_code ec;
        // A missing or unreadable package sets the error code and ends in a 500; the size is used
        // only after that check.
        const auto size = static_cast<std::size_t>(std::filesystem::file_size(platform::fsPath(path), ec));
        if (ec) {
            res.status = 500;
            return;
        }
        // Shared pointers, because the provider outlives this handler and must be copyable, which
        // a file stream is not.
        auto file = std::make_shared<std::ifstream>(platform::fsPath(path), std::ios::binary);
        const std::size_t limit = mode == PackageMode::Truncated ? size / 2 : size;
        const std::size_t step = mode == PackageMode::Dripping ? 16 : (1 << 20);
        auto buffer = std::make_shared<std::string>(step, '\0');
        // Announces the whole size even when truncated, so the client can tell that bytes are
        // missing.
        res.set_content_provider(size, "application/zip",
                                 [file, buffer, limit, step, mode](std::size_t offset, std::size_t length,
                                                                   httplib::DataSink& sink) {
                                     if (offset >= limit) return false;  // cut the connection short
                                     // For a 40-byte package in Truncated mode the limit is 20:
                                     // the first call sends min(40, 1 MiB, 20) = 20 bytes, and the
                                     // next, at offset 20, ends the transfer.
                                     const std::size_t n = std::min({length, step, limit - offset});
                                     file->seekg(static_cast<std::streamoff>(offset));
                                     file->read(buffer->data(), static_cast<std::streamsize>(n));
                                     if (mode == PackageMode::Dripping)
                                         std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                     return sink.write(buffer->data(), n);
                                 });
    });
    // Both routes are in place before the port opens, so no request can arrive ahead of them.
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

FakeUpdateServer::~FakeUpdateServer() {
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

// Replaces the whole release, so fields the caller leaves alone return to their defaults.
void FakeUpdateServer::publish(FakeUpdateRelease release) {
    std::lock_guard lock(mutex_);
    release_ = std::move(release);
}

void FakeUpdateServer::manifestOverride(int status, std::string body) {
    std::lock_guard lock(mutex_);
    overrideStatus_ = status;
    overrideBody_ = std::move(body);
}

std::string FakeUpdateServer::manifestURL() const { return "http://127.0.0.1:" + std::to_string(port_) + "/latest.json"; }
std::string FakeUpdateServer::packageURL() const { return "http://127.0.0.1:" + std::to_string(port_) + "/package.zip"; }

// Tells of manifest requests only; package downloads do not change it.
std::string FakeUpdateServer::lastUserAgent() const {
    std::lock_guard lock(mutex_);
    return lastUserAgent_;
}

}  // namespace corvane::test
