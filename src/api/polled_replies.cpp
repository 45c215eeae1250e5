#include "api/polled_replies.h"

#include "support/text.h"

namespace corvane::api {

std::vector<std::pair<std::size_t, std::size_t>> PolledBodies::statusPieces() const {
    std::vector<std::pair<std::size_t, std::size_t>> pieces;
    std::size_t at = 0;
    for (const auto& [from, to] : statusLeavesOut) {
        if (from > at) pieces.emplace_back(at, from);
        at = to;
    }
    if (at < bootstrap.size()) pieces.emplace_back(at, bootstrap.size());
    return pieces;
}

std::string PolledBodies::status() const {
    std::string out;
    for (const auto& [from, to] : statusPieces()) out.append(bootstrap, from, to - from);
    return out;
}

std::shared_ptr<const PolledBodies> PolledReplyCache::current(std::uint64_t revision,
                                                             const std::function<void(PolledBodies&)>& encode) {
    {
        std::lock_guard lock(lock_);
        if (bodies_ && bodies_->revision == revision) return bodies_;
    }
    std::lock_guard encoding(encodeLock_);
    {
        // Another caller may have encoded this revision while we waited.
        std::lock_guard lock(lock_);
        if (bodies_ && bodies_->revision >= revision) return bodies_;
    }
    auto fresh = std::make_shared<PolledBodies>();
    encode(*fresh);
    fresh->revision = revision;
    fresh->etag = "\"" + std::to_string(revision) + "\"";
    std::lock_guard lock(lock_);
    bodies_ = std::move(fresh);
    return bodies_;
}

bool etagMatches(std::string_view ifNoneMatch, std::string_view etag) {
    std::size_t start = 0;
    while (start <= ifNoneMatch.size()) {
        std::size_t end = ifNoneMatch.find(',', start);
        if (end == std::string_view::npos) end = ifNoneMatch.size();
        std::string_view tag = trimSpace(ifNoneMatch.substr(start, end - start));
        if (tag.starts_with("W/")) tag.remove_prefix(2);
        if (tag == "*" || (!tag.empty() && tag == etag)) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace corvane::api
