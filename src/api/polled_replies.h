#pragma once
// The replies the page polls (/api/status) or loads once per page (/api/bootstrap)
// carry the whole library. They are encoded once per revision of what they
// show and handed out as finished bytes; a poll that changes nothing costs a
// revision read and a copy.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/gzip_body.h"

namespace corvane::api {

struct PolledBodies {
    std::uint64_t revision = 0;
    std::string etag;  // "\"<revision>\"", of the status body
    std::chrono::steady_clock::time_point made = std::chrono::steady_clock::now();
    // The whole /api/bootstrap body as encoded; empty once compacted.
    std::string bootstrap;
    // The /api/status body is the bootstrap body without the members only a
    // page's first load needs: these byte ranges of it, in order.
    ByteRanges statusLeavesOut;
    // Both bodies as gzip (choice 0 the bootstrap, 1 the status) once
    // compacted: bodies that stayed current a while are kept that way.
    std::optional<GzipRegions> gzip;

    enum class Body { Bootstrap, Status };
    // A reply of one body, written from byte ranges of the bodies' own
    // buffer: a large library's body is held once, not once per body.
    struct Pieces {
        std::shared_ptr<const std::string> buffer;
        ByteRanges pieces;
        bool gzip = false;          // the pieces are a gzip stream of plainSize bytes
        std::size_t plainSize = 0;  // of the text the pieces make or inflate to
    };
    static Pieces piecesOf(const std::shared_ptr<const PolledBodies>& bodies, Body which);

    // The same as one text, inflated if need be (tests).
    std::string text(Body which) const;
    std::string status() const { return text(Body::Status); }

    // The bodies compressed: a copy with gzip set and bootstrap empty.
    std::optional<PolledBodies> compacted() const;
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

    // Replaces the current bodies with their compacted form once they have
    // been current for minAge (bodies that change every moment, as during a
    // scan, are left as they are). True when it replaced them.
    bool compact(std::chrono::steady_clock::duration minAge);

private:
    std::mutex encodeLock_;  // one encoding at a time; the others wait for it
    mutable std::mutex lock_;
    std::shared_ptr<const PolledBodies> bodies_;
};

// Whether an If-None-Match header value names the entity tag: a list of tags,
// weak or strong, or "*".
bool etagMatches(std::string_view ifNoneMatch, std::string_view etag);

}  // namespace corvane::api
