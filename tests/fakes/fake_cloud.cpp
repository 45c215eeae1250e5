/*
 * Runs an HTTP server on a thread of its own and sends each GET, POST and PATCH through one
 * handler. The handler records the call and checks its credentials under the lock, then lets go of
 * the lock and answers. An answer set by the test wins; without one the built-in service replies.
 * Test thread and server workers share the calls, answers and devices, so these are touched only
 * with the lock held.
 */
#include "fakes/fake_cloud.h"

#include <nlohmann/json.hpp>

#include "support/text.h"

namespace corvane::test {

FakeCloud::FakeCloud() {
    auto h = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
    server_.Post(".*", h);
    server_.Patch(".*", h);
    server_.Get(".*", h);
    // Dripping and silent answers keep a worker busy; never starve the others.
    server_.new_task_queue = [] { return new httplib::ThreadPool(16); };
    // Binding comes before the thread starts, so the port is known, and baseURL() usable, once the
    // constructor returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// The flag goes up first: dripping and silent answers look at it every 20 ms, and without it the
// join could wait up to 30 s for a silent one to finish.
FakeCloud::~FakeCloud() {
    stopping_ = true;
    server_.stop();
    thread_.join();
}

std::string FakeCloud::baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

// The answer stays in force for the path, whatever the method, until another call replaces it.
void FakeCloud::answer(const std::string& path, CloudAnswer a) {
    std::lock_guard guard(lock_);
    answers_[path] = std::move(a);
}

// Replaces what was still pending for the path rather than queueing behind it. A count of zero or
// less has no effect on the answers given.
void FakeCloud::answerNext(const std::string& path, CloudAnswer a, int count) {
    std::lock_guard guard(lock_);
    next_[path] = {std::move(a), count};
}

std::vector<CloudCall> FakeCloud::calls() const {
    std::lock_guard guard(lock_);
    return calls_;
}

// Works on the copy from calls(), so the lock is not held while filtering.
std::vector<CloudCall> FakeCloud::callsTo(const std::string& path) const {
    std::vector<CloudCall> out;
    for (auto& c : calls())
        if (c.path == path) out.push_back(c);
    return out;
}

// Forgets only the record; registered devices and set answers stay.
void FakeCloud::clearCalls() {
    std::lock_guard guard(lock_);
    calls_.clear();
}

void FakeCloud::handle(const httplib::Request& req, httplib::Response& res) {
    CloudCall call{req.method, req.path, {}, req.body, std::chrono::steady_clock::now(), false};
    // Lower-cased names allow the plain lookups below; of a repeated header only one value is
    // kept.
    for (const auto& [k, v] : req.headers) call.headers[toLowerASCII(k)] = v;
    std::optional<CloudAnswer> set;
    {
        // The lock covers the bookkeeping only. Held during the answer, it would let one slow
        // reply block the other requests and the test's own calls.
        std::lock_guard guard(lock_);
        auto header = [&](const char* name) {
            auto it = call.headers.find(name);
            return it == call.headers.end() ? std::string() : it->second;
        };
        // Every bootstrap names a device, whatever the test has it answered.
        if (req.path == "/api/v1/accounts/bootstrap") {
            // With exceptions off, a broken body gives a discarded value, which is no object and
            // so registers nothing.
            auto json = nlohmann::json::parse(req.body, nullptr, false);
            if (json.is_object() && json["account_id"].is_string() && json["device_secret"].is_string())
                devices_[json["account_id"].get<std::string>()] = json["device_secret"].get<std::string>();
        }
        // Runs after the bootstrap step, so a device registered by this very request already
        // counts. A missing account header looks up the empty id.
        auto device = devices_.find(header("x-corvane-account"));
        call.authorised = device != devices_.end() && header("authorization") == "Bearer " + device->second;
        // Counted answers come before lasting ones. With a count of 2, the first request lowers it
        // to 1, the second to 0, which removes the entry, and the third falls through to answers_.
        if (auto it = next_.find(req.path); it != next_.end() && it->second.second > 0) {
            set = it->second.first;
            if (--it->second.second == 0) next_.erase(it);
        } else if (auto a = answers_.find(req.path); a != answers_.end()) {
            set = a->second;
        }
        // Recorded before the reply is sent, so a client that has its answer can rely on finding
        // the call in calls().
        calls_.push_back(call);
    }
    // A set answer is given even to an unauthorised call; only the record's flag tells the
    // difference.
    if (set) {
        const CloudAnswer a = *set;
        res.status = a.status;
        switch (a.mode) {
            case CloudAnswer::Mode::Normal:
                res.set_content(a.body, a.contentType);
                return;
            // The body must end in its closing brace and hold at least one member, since that
            // brace is dropped and a comma added. With size 3, {"games":[]} becomes
            // {"games":[],"pad":"xxx"}.
            case CloudAnswer::Mode::Oversized:
                // Still one valid JSON object, only too large to be read whole.
                res.set_content(a.body.substr(0, a.body.size() - 1) + R"(,"pad":")" + std::string(a.size, 'x') +
                                    "\"}",
                                a.contentType);
                return;
            // The status is the answer's own, 200 by default, so a test that wants the redirect
            // followed has to set a 3xx status.
            case CloudAnswer::Mode::RedirectTo:
                res.set_header("Location", a.location);
                return;
            case CloudAnswer::Mode::Drip:
            case CloudAnswer::Mode::Silent: {
                const bool drip = a.mode == CloudAnswer::Mode::Drip;
                // The provider runs after this handler has returned, so it keeps its own copy of
                // the body.
                res.set_chunked_content_provider(a.contentType, [this, drip, body = a.body](std::size_t offset,
                                                                                         httplib::DataSink& sink) {
                    // One byte a second, or nothing at all for 30 s, until the
                    // client gives up or the fake closes.
                    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(drip ? 1000 : 30000);
                    // Waits in short steps to notice a closing fake or a departed client soon.
                    while (std::chrono::steady_clock::now() < until) {
                        if (stopping_ || !sink.is_writable()) return false;
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    }
                    if (!drip) return false;
                    // The offset counts the bytes sent so far. Past the end of the body spaces
                    // follow, so the answer never completes by itself.
                    const char c = offset < body.size() ? body[offset] : ' ';
                    return sink.write(&c, 1);
                });
                return;
            }
        }
    }
    // The service itself.
    auto json = nlohmann::json::parse(req.body, nullptr, false);
    if (req.path == "/api/v1/accounts/bootstrap" && req.method == "POST" && json.is_object()) {
        const std::string id = json.value("account_id", "");
        res.set_content(nlohmann::json{{"account_id", id}, {"registered", true}}.dump(), "application/json");
        return;
    }
    // Bootstrap is exempt because a device has no registered secret before it; a malformed one
    // goes on to the 404 below.
    if (!call.authorised && req.path != "/api/v1/accounts/bootstrap") {
        res.status = 401;
        res.set_content(R"({"error":"unauthorised"})", "application/json");
        return;
    }
    if (req.path == "/api/v1/accounts/profile" && req.method == "PATCH" && json.is_object()) {
        res.set_content(nlohmann::json{{"username", json.value("username", "")}}.dump(), "application/json");
        return;
    }
    if (req.path == "/api/v1/library/sync" && req.method == "POST") {
        res.set_content(R"({"games":[]})", "application/json");
        return;
    }
    res.status = 404;
}

}  // namespace corvane::test
