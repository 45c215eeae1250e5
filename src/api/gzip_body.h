#pragma once
// Reply bodies kept gzip-compressed. A large library's bodies are megabytes
// of JSON that a page fetches rarely (its polls mostly answer 304) and that
// compress about fifteen times; kept as gzip they cost a fraction of the
// memory, a page that takes gzip (every browser) is sent them as they are,
// and any other client gets the text back through a streaming inflate.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::api {

using ByteRanges = std::vector<std::pair<std::size_t, std::size_t>>;

// A text cut into regions, each compressed on its own: a full flush between
// regions ends every block on a byte and lets no region refer back into
// another. A reply of any choice of regions is then a gzip stream made of
// byte ranges of one buffer, compressed once: only the ending (the final
// block, the checksum and the length) differs per choice, and the endings of
// the choices asked for up front are kept in the buffer as well.
class GzipRegions {
public:
    // text cut at cuts (ascending offsets within it: region i is
    // [cut i-1, cut i)); choices are masks of the regions each reply keeps
    // (bit i: region i; at most 64 regions). Nullopt if zlib fails.
    static std::optional<GzipRegions> compress(std::string_view text, std::span<const std::size_t> cuts,
                                               std::span<const std::uint64_t> choices);

    // The gzip stream of choice c, as byte ranges of buffer(), in order.
    ByteRanges pieces(std::size_t choice) const;
    // The size of choice c's text once inflated.
    std::size_t plainSize(std::size_t choice) const { return plainSizes_[choice]; }
    const std::string& buffer() const { return buffer_; }

private:
    struct Region {
        std::size_t from, to;  // its deflate blocks in buffer_
    };
    std::string buffer_;  // header, regions, then one ending per choice
    std::vector<Region> regions_;
    std::vector<std::uint64_t> choices_;
    std::vector<std::pair<std::size_t, std::size_t>> endings_;
    std::vector<std::size_t> plainSizes_;
};

// Inflates a gzip stream given as byte ranges of a buffer, a part at a time.
class GzipReader {
public:
    GzipReader(std::shared_ptr<const std::string> buffer, ByteRanges pieces);
    ~GzipReader();
    GzipReader(const GzipReader&) = delete;
    GzipReader& operator=(const GzipReader&) = delete;

    // Up to max bytes of text into out: the count, 0 at the end, nullopt when
    // the stream is damaged.
    std::optional<std::size_t> read(char* out, std::size_t max);

private:
    struct Stream;
    std::shared_ptr<const std::string> buffer_;
    ByteRanges pieces_;
    std::size_t next_ = 0;  // the next piece to feed
    std::unique_ptr<Stream> stream_;
    bool done_ = false;
};

}  // namespace corvane::api
