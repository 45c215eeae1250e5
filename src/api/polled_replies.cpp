/*
 * Keeps the bootstrap and status bodies for one revision and hands them out as byte ranges of a
 * single buffer, plain or gzip. current() encodes a revision when it is first asked for, and
 * compact() may later swap the result for a compressed copy. Published bodies are never modified,
 * only replaced, so a reply can go on reading the ones it holds. piecesOf() gives both forms the
 * same shape, and etagMatches() tells whether a client already has the current status.
 */
#include "api/polled_replies.h"

#include "support/text.h"

namespace corvane::api {

namespace {

// The status body's byte ranges of the bootstrap body, in order.
ByteRanges statusRanges(const ByteRanges& leavesOut, std::size_t size) {
    // The gaps between the left-out ranges, which must be ascending and must not overlap. With
    // size 100 and {10,25}, {90,98} left out, the result is {0,10}, {25,90}, {98,100}. Empty gaps
    // are dropped.
    ByteRanges pieces;
    std::size_t at = 0;
    for (const auto& [from, to] : leavesOut) {
        if (from > at) pieces.emplace_back(at, from);
        at = to;
    }
    if (at < size) pieces.emplace_back(at, size);
    return pieces;
}

// Positions in the choices array that compacted() passes to GzipRegions::compress; the two must
// keep the same order.
constexpr std::size_t kBootstrapChoice = 0, kStatusChoice = 1;

}  // namespace

PolledBodies::Pieces PolledBodies::piecesOf(const std::shared_ptr<const PolledBodies>& bodies, Body which) {
    Pieces out;
    if (bodies->gzip) {
        const std::size_t choice = which == Body::Bootstrap ? kBootstrapChoice : kStatusChoice;
        // Points at the inner string but shares ownership of the whole bodies object, so nothing
        // is copied and the buffer lives as long as the reply.
        out.buffer = std::shared_ptr<const std::string>(bodies, &bodies->gzip->buffer());
        out.pieces = bodies->gzip->pieces(choice);
        out.gzip = true;
        out.plainSize = bodies->gzip->plainSize(choice);
        return out;
    }
    out.buffer = std::shared_ptr<const std::string>(bodies, &bodies->bootstrap);
    out.pieces = which == Body::Bootstrap ? ByteRanges{{0, bodies->bootstrap.size()}}
                                          : statusRanges(bodies->statusLeavesOut, bodies->bootstrap.size());
    for (const auto& [from, to] : out.pieces) out.plainSize += to - from;
    return out;
}

std::string PolledBodies::text(Body which) const {
    // An unowned pointer: the copy of *this lives for the whole call.
    const auto self = std::shared_ptr<const PolledBodies>(std::shared_ptr<const PolledBodies>(), this);
    const Pieces p = piecesOf(self, which);
    std::string out;
    if (!p.gzip) {
        for (const auto& [from, to] : p.pieces) out.append(*p.buffer, from, to - from);
        return out;
    }
    GzipReader reader(p.buffer, p.pieces);
    out.resize(p.plainSize);
    std::size_t at = 0;
    while (at < out.size()) {
        const auto n = reader.read(out.data() + at, out.size() - at);
        // A damaged or short stream ends the loop early, and the resize below cuts the text to
        // what was really read.
        if (!n || *n == 0) break;
        at += *n;
    }
    out.resize(at);
    return out;
}

std::optional<PolledBodies> PolledBodies::compacted() const {
    // Once compacted, bootstrap is empty, so there is nothing left to compress.
    if (gzip) return std::nullopt;
    // Regions alternate: kept by both bodies, then left out of the status.
    std::vector<std::size_t> cuts;
    // Bit i keeps region i. Two left-out ranges make four cuts and regions 0 to 4; the loop sets
    // bits 0 and 2, the line after it bit 4, giving binary 10101. Regions 1 and 3 are the ones
    // left out.
    std::uint64_t statusKeeps = 0;
    std::size_t region = 0;
    for (const auto& [from, to] : statusLeavesOut) {
        statusKeeps |= std::uint64_t{1} << region;
        cuts.push_back(from);
        cuts.push_back(to);
        region += 2;
    }
    statusKeeps |= std::uint64_t{1} << region;
    // All ones keeps every region, however many there are. With the limit of 64 regions, at most
    // 31 ranges can be left out, as n ranges make 2n + 1 regions.
    const std::uint64_t choices[] = {~std::uint64_t{0}, statusKeeps};
    auto compressed = GzipRegions::compress(bootstrap, cuts, choices);
    if (!compressed) return std::nullopt;
    PolledBodies out;
    // The text is unchanged, so the revision and tag carry over and a tag the page already holds
    // still matches.
    out.revision = revision;
    out.etag = etag;
    out.made = made;
    out.statusLeavesOut = statusLeavesOut;
    out.gzip = std::move(compressed);
    return out;
}

std::shared_ptr<const PolledBodies> PolledReplyCache::current(std::uint64_t revision,
                                                             const std::function<void(PolledBodies&)>& encode) {
    {
        std::lock_guard lock(lock_);
        if (bodies_ && bodies_->revision == revision) return bodies_;
    }
    // Taken without holding lock_, so callers whose revision is already cached are still answered
    // during a long encoding. Where both locks are held, encodeLock_ comes first.
    std::lock_guard encoding(encodeLock_);
    {
        // Another caller may have encoded this revision while we waited.
        std::lock_guard lock(lock_);
        // Newer bodies will do as well: a caller that asked for 7 and waited while 8 was encoded
        // gets 8, and the cache does not step back.
        if (bodies_ && bodies_->revision >= revision) return bodies_;
    }
    auto fresh = std::make_shared<PolledBodies>();
    encode(*fresh);
    fresh->made = std::chrono::steady_clock::now();
    // Set after encode, so whatever it wrote to these fields is overridden. Revision 42 gets the
    // tag "42", quotes included.
    fresh->revision = revision;
    fresh->etag = "\"" + std::to_string(revision) + "\"";
    std::lock_guard lock(lock_);
    bodies_ = std::move(fresh);
    return bodies_;
}

bool PolledReplyCache::compact(std::chrono::steady_clock::duration minAge) {
    std::shared_ptr<const PolledBodies> now;
    {
        std::lock_guard lock(lock_);
        now = bodies_;
    }
    // Nothing cached, already compressed, or too recent: left alone.
    if (!now || now->gzip || std::chrono::steady_clock::now() - now->made < minAge) return false;
    // Compressed with no lock held: polls go on being answered from now.
    auto small = now->compacted();
    if (!small) return false;
    auto fresh = std::make_shared<const PolledBodies>(std::move(*small));
    std::lock_guard lock(lock_);
    // A newer revision encoded meanwhile stays.
    if (bodies_ != now) return false;
    bodies_ = std::move(fresh);
    return true;
}

bool etagMatches(std::string_view ifNoneMatch, std::string_view etag) {
    for (std::string_view tag : splitList(ifNoneMatch, ',')) {
        // The weak prefix is ignored, so W/"42" matches "42". An empty list item matches nothing,
        // even when etag is empty.
        if (tag.starts_with("W/")) tag.remove_prefix(2);
        if (tag == "*" || (!tag.empty() && tag == etag)) return true;
    }
    return false;
}

}  // namespace corvane::api
