#pragma once
// The replies the page polls (/api/status) or loads once per page (/api/bootstrap)
// carry the whole library. They are encoded once per revision of what they
// show and handed out as finished bytes; a poll that changes nothing costs a
// revision read and a copy.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace corvane::api {

struct PolledBodies {
    std::uint64_t revision = 0;
    std::string status;     // the whole /api/status body
    std::string bootstrap;  // the whole /api/bootstrap body
    std::string etag;       // "\"<revision>\"", of the status body
};

class PolledReplyCache {
public:
    // The bodies for this revision, which grows whenever anything the bodies
    // show may have changed; the caller reads it before encode would run, so a
    // change made during an encoding only costs one more encoding later.
    // encode (both bodies as of now) runs at most once per revision, however
    // many callers ask at once.
    std::shared_ptr<const PolledBodies> current(std::uint64_t revision, const std::function<PolledBodies()>& encode);

private:
    std::mutex encodeLock_;  // one encoding at a time; the others wait for it
    mutable std::mutex lock_;
    std::shared_ptr<const PolledBodies> bodies_;
};

// Whether an If-None-Match header value names the entity tag: a list of tags,
// weak or strong, or "*".
bool etagMatches(std::string_view ifNoneMatch, std::string_view etag);

}  // namespace corvane::api
