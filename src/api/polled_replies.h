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
#include <utility>
#include <vector>

namespace corvane::api {

struct PolledBodies {
    std::uint64_t revision = 0;
    std::string bootstrap;  // the whole /api/bootstrap body
    std::string etag;       // "\"<revision>\"", of the status body
    // The /api/status body is the bootstrap body without the members only a
    // page's first load needs: these byte ranges of it, in order.
    std::vector<std::pair<std::size_t, std::size_t>> statusLeavesOut;

    // The byte ranges of the bootstrap body that make the /api/status body,
    // in order: the status reply is written from them, so a large library's
    // body is held once, not twice.
    std::vector<std::pair<std::size_t, std::size_t>> statusPieces() const;
    // The same as one text (tests).
    std::string status() const;
};

class PolledReplyCache {
public:
    // The bodies for this revision, which grows whenever anything the bodies
    // show may have changed; the caller reads it before encode would run, so a
    // change made during an encoding only costs one more encoding later.
    // encode (the bodies as of now, into a fresh PolledBodies) runs at most
    // once per revision, however many callers ask at once.
    std::shared_ptr<const PolledBodies> current(std::uint64_t revision,
                                                const std::function<void(PolledBodies&)>& encode);

private:
    std::mutex encodeLock_;  // one encoding at a time; the others wait for it
    mutable std::mutex lock_;
    std::shared_ptr<const PolledBodies> bodies_;
};

// Whether an If-None-Match header value names the entity tag: a list of tags,
// weak or strong, or "*".
bool etagMatches(std::string_view ifNoneMatch, std::string_view etag);

}  // namespace corvane::api
