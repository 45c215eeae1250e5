/*
 * Compresses a text once into separately usable regions, so that several gzip replies, each a
 * choice of regions, can be cut from one buffer. The buffer holds a shared header, the regions in
 * order, and one ending per choice with its final block, checksum and length. GzipRegions::pieces
 * names the byte ranges that form a valid stream for a choice, and GzipReader inflates such ranges
 * step by step for clients that do not take gzip.
 */
#include "api/gzip_body.h"

#include <zlib.h>

namespace corvane::api {
namespace {

// Fast to make: a body is compressed once per revision of what it shows, and
// the first level already gives most of the gain on JSON.
constexpr int kLevel = 1;

// ID1 ID2, deflate, no flags, no time, no extra flags, unknown system.
constexpr char kHeader[] = {'\x1f', '\x8b', '\x08', '\x00', '\x00', '\x00', '\x00', '\x00', '\x00', '\xff'};
// An empty final block with fixed codes: the stream's last block.
constexpr char kFinalBlock[] = {'\x03', '\x00'};

// Lowest byte first, as the gzip trailer wants it: 0x01020304 is written as 04 03 02 01.
void appendLE32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

std::optional<GzipRegions> GzipRegions::compress(std::string_view text, std::span<const std::size_t> cuts,
                                                 std::span<const std::uint64_t> choices) {
    // One cut more makes one region more, and each region needs its own bit in a 64-bit choice.
    if (cuts.size() + 1 > 64) return std::nullopt;
    z_stream z{};
    // Negative window bits give raw deflate without a wrapper, since the header and the trailers
    // are written by hand.
    if (deflateInit2(&z, kLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
    struct End {
        z_stream& z;
        ~End() { deflateEnd(&z); }
    } end{z};

    GzipRegions out;
    out.buffer_.reserve(text.size() / 8 + 4096);
    out.buffer_.append(kHeader, sizeof kHeader);
    std::vector<std::uint32_t> crcs;
    std::vector<std::size_t> sizes;
    std::size_t from = 0;
    for (std::size_t i = 0; i <= cuts.size(); ++i) {
        const std::size_t to = i < cuts.size() ? std::min(cuts[i], text.size()) : text.size();
        // Cuts must not descend, but may repeat or pass the end. For 100 bytes, cuts 30 and 200
        // give [0, 30), [30, 100) and an empty region.
        if (to < from) return std::nullopt;
        const std::string_view part = text.substr(from, to - from);
        const std::size_t at = out.buffer_.size();
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(part.data()));
        z.avail_in = static_cast<uInt>(part.size());
        // A full flush always writes its empty stored block, so every region,
        // an empty one too, ends on a byte with nothing pending.
        do {
            const std::size_t room = deflateBound(&z, z.avail_in) + 16;
            const std::size_t was = out.buffer_.size();
            out.buffer_.resize(was + room);
            z.next_out = reinterpret_cast<Bytef*>(out.buffer_.data() + was);
            z.avail_out = static_cast<uInt>(room);
            // A full flush also resets the compressor's history, so no region refers back to an
            // earlier one. Without that, leaving a region out would break those after it.
            // Z_BUF_ERROR only means there was nothing more to do.
            const int rc = deflate(&z, Z_FULL_FLUSH);
            if (rc != Z_OK && rc != Z_BUF_ERROR) return std::nullopt;
            out.buffer_.resize(was + room - z.avail_out);
        } while (z.avail_in > 0 || z.avail_out == 0);
        out.regions_.push_back({at, out.buffer_.size()});
        crcs.push_back(static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(part.data()), static_cast<uInt>(part.size()))));
        sizes.push_back(part.size());
        from = to;
    }
    for (const std::uint64_t choice : choices) {
        uLong crc = crc32(0, nullptr, 0);
        std::size_t size = 0;
        for (std::size_t i = 0; i < out.regions_.size(); ++i) {
            if (!(choice >> i & 1)) continue;
            // Joins the checksums of the parts without reading their text again. Choice 5, binary
            // 101, takes regions 0 and 2.
            crc = crc32_combine(crc, crcs[i], static_cast<z_off_t>(sizes[i]));
            size += sizes[i];
        }
        const std::size_t at = out.buffer_.size();
        out.buffer_.append(kFinalBlock, sizeof kFinalBlock);
        appendLE32(out.buffer_, static_cast<std::uint32_t>(crc));
        appendLE32(out.buffer_, static_cast<std::uint32_t>(size));
        out.endings_.emplace_back(at, out.buffer_.size());
        out.plainSizes_.push_back(size);
        out.choices_.push_back(choice);
    }
    out.buffer_.shrink_to_fit();
    return out;
}

// Here choice is an index into the choices given to compress, not the bit mask itself. With
// regions [10, 50), [50, 90), [90, 130) and mask 5, the result is [0, 50), [90, 130) and the
// ending.
ByteRanges GzipRegions::pieces(std::size_t choice) const {
    ByteRanges out{{0, sizeof kHeader}};
    for (std::size_t i = 0; i < regions_.size(); ++i) {
        if (!(choices_[choice] >> i & 1)) continue;
        // Neighbouring regions go out as one piece.
        if (out.back().second == regions_[i].from)
            out.back().second = regions_[i].to;
        else
            out.emplace_back(regions_[i].from, regions_[i].to);
    }
    out.push_back(endings_[choice]);
    return out;
}

struct GzipReader::Stream {
    z_stream z{};
    bool ready = false;
};

GzipReader::GzipReader(std::shared_ptr<const std::string> buffer, ByteRanges pieces)
    : buffer_(std::move(buffer)), pieces_(std::move(pieces)), stream_(std::make_unique<Stream>()) {
    // Adding 16 makes zlib expect a gzip wrapper and check its checksum and length at the end.
    stream_->ready = inflateInit2(&stream_->z, 16 + 15) == Z_OK;
}

GzipReader::~GzipReader() {
    if (stream_->ready) inflateEnd(&stream_->z);
}

// Zero means the stream is finished, or max was 0; nullopt means it is damaged, cut short or could
// not be set up.
std::optional<std::size_t> GzipReader::read(char* out, std::size_t max) {
    if (!stream_->ready) return std::nullopt;
    if (done_ || max == 0) return 0;
    z_stream& z = stream_->z;
    z.next_out = reinterpret_cast<Bytef*>(out);
    z.avail_out = static_cast<uInt>(std::min<std::size_t>(max, 1u << 30));
    const uInt room = z.avail_out;
    // Goes on until at least one byte comes out. The header alone inflates to nothing, and
    // returning 0 for it would look like the end.
    while (z.avail_out == room) {
        if (z.avail_in == 0) {
            if (next_ >= pieces_.size()) return std::nullopt;  // cut short
            const auto [from, to] = pieces_[next_++];
            if (from > to || to > buffer_->size()) return std::nullopt;
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(buffer_->data() + from));
            z.avail_in = static_cast<uInt>(to - from);
        }
        const int rc = inflate(&z, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            done_ = true;
            break;
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR) return std::nullopt;
        // No progress with input left and room to write means the stream cannot go on; with the
        // input used up, the loop fetches the next piece.
        if (rc == Z_BUF_ERROR && z.avail_in > 0) return std::nullopt;
    }
    return room - z.avail_out;
}

}  // namespace corvane::api
