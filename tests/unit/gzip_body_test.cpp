/*
 * Checks that response bodies kept as gzip regions inflate back to the exact plain text, that
 * damage is reported, and that the reply cache swaps a plain body for a compact one. The body
 * tests take byte ranges from the compressed buffer and run them through one helper, which drives
 * the reader to its end and compares the text. One buffer serves several bodies, since each body
 * is just a different list of ranges into it. The last tests cover header parsing and the cache's
 * order of calls: encode, compact, then encode again for a new revision.
 */
#include "api/gzip_body.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/polled_replies.h"
#include "host/request_guard.h"

namespace corvane {
namespace {

using api::GzipReader;
using api::GzipRegions;
using api::PolledBodies;

// Reads until the reader gives zero (the end) or no value (damage), and returns whatever was
// inflated up to then. The flag is only ever set to true, so a caller must clear it before each
// call.
std::string inflateAll(const std::string& buffer, const api::ByteRanges& pieces, bool* damaged = nullptr) {
    GzipReader reader(std::make_shared<const std::string>(buffer), pieces);
    std::string out;
    char part[777];  // an odd size, so reads end inside the regions
    while (true) {
        const auto n = reader.read(part, sizeof part);
        if (!n) {
            if (damaged) *damaged = true;
            return out;
        }
        if (*n == 0) return out;
        out.append(part, *n);
    }
}

// A library-like body: long, repetitive, with the ranges a status leaves out.
PolledBodies sampleBodies() {
    PolledBodies b;
    b.revision = 7;
    b.etag = "\"7\"";
    b.bootstrap = R"({"account":{},"consent":true,"games":[)";
    // Both positions are those of the comma before a key, so cutting from one to the other removes
    // one whole member and leaves valid JSON. Here that is 13 to 28, the 15 characters of the
    // consent member.
    const std::size_t consentAt = b.bootstrap.find(",\"consent\"");
    const std::size_t gamesAt = b.bootstrap.find(",\"games\"");
    for (int i = 0; i < 3000; ++i)
        b.bootstrap += (i ? "," : "") + std::string(R"({"id":"steam:)") + std::to_string(100000 + i * 7) +
                       R"(","name":"Game )" + std::to_string(i) + R"(","installed":true})";
    b.bootstrap += R"(],"version":"1.2.3"})";
    const std::size_t versionAt = b.bootstrap.find(",\"version\"");
    b.bootstrap += "\n";
    // After the newline is added, size() - 2 is the index of the closing brace, so the status
    // keeps the brace and the newline.
    b.statusLeavesOut = {{consentAt, gamesAt}, {versionAt, b.bootstrap.size() - 2}};
    return b;
}

TEST(GzipBody, CompactedBodiesInflateToTheSameTextsAndAreMuchSmaller) {
    const PolledBodies plain = sampleBodies();
    const auto small = plain.compacted();
    ASSERT_TRUE(small);
    EXPECT_TRUE(small->bootstrap.empty());
    ASSERT_TRUE(small->gzip);
    EXPECT_LT(small->gzip->buffer().size() * 5, plain.bootstrap.size());
    for (const auto body : {PolledBodies::Body::Bootstrap, PolledBodies::Body::Status}) {
        const std::string expected = plain.text(body);
        EXPECT_EQ(small->text(body), expected);
        const auto shared = std::make_shared<const PolledBodies>(*small);
        const auto pieces = PolledBodies::piecesOf(shared, body);
        ASSERT_TRUE(pieces.gzip);
        EXPECT_EQ(pieces.plainSize, expected.size());
        bool damaged = false;
        EXPECT_EQ(inflateAll(*pieces.buffer, pieces.pieces, &damaged), expected);
        EXPECT_FALSE(damaged);
    }
    EXPECT_EQ(plain.status().find("consent"), std::string::npos);
    EXPECT_EQ(plain.status().find("version"), std::string::npos);
    EXPECT_NE(plain.text(PolledBodies::Body::Bootstrap).find("version"), std::string::npos);
}

TEST(GzipBody, RegionsOfAnyChoiceAndEmptyRegionsMakeValidStreams) {
    const std::string text = "aaaa-bbbb-cccc-dddd";
    const std::size_t cuts[] = {0, 5, 5, 10, 19};  // empty regions at the start, middle and end
    // Bit i picks region i. The five cuts make six regions, with 0, 2 and 5 empty, so 0b000010
    // gives "aaaa-" and 0b101001 gives region 3, "bbbb-", between two empty ones.
    const std::uint64_t choices[] = {~0ull, 0b000010, 0b101001, 0};
    const auto gz = GzipRegions::compress(text, cuts, choices);
    ASSERT_TRUE(gz);
    const std::string expected[] = {text, "aaaa-", "bbbb-", ""};
    for (std::size_t c = 0; c < std::size(choices); ++c) {
        bool damaged = false;
        EXPECT_EQ(inflateAll(gz->buffer(), gz->pieces(c), &damaged), expected[c]) << c;
        EXPECT_FALSE(damaged) << c;
        EXPECT_EQ(gz->plainSize(c), expected[c].size());
    }
}

TEST(GzipBody, ADamagedOrShortStreamIsReportedNotServed) {
    const PolledBodies small = *sampleBodies().compacted();
    const auto pieces = small.gzip->pieces(0);
    bool damaged = false;
    // Cut short: the last piece (the ending) missing.
    inflateAll(small.gzip->buffer(), api::ByteRanges(pieces.begin(), pieces.end() - 1), &damaged);
    EXPECT_TRUE(damaged);
    // A wrong checksum.
    std::string wrong = small.gzip->buffer();
    // A gzip stream ends with a four-byte CRC and then a four-byte length, so the sixth byte from
    // the end lies in the CRC. The inflated text itself stays intact.
    wrong[pieces.back().second - 6] ^= 0x5A;
    damaged = false;
    inflateAll(wrong, pieces, &damaged);
    EXPECT_TRUE(damaged);
    // Ranges outside the buffer.
    damaged = false;
    inflateAll("short", {{0, 100}}, &damaged);
    EXPECT_TRUE(damaged);
}

TEST(GzipBody, AcceptEncodingIsReadAsClientsWriteIt) {
    const std::pair<const char*, bool> cases[] = {
        {"gzip", true},          {"gzip, deflate, br", true}, {"br, GZIP", true},
        {"deflate, gzip;q=0.5", true}, {"*", true},           {"gzip;q=0", false},
        {"gzip; q=0.000", false}, {"br", false},              {"", false},
        {"identity", false},      {"x-gzip", false},          {"*;q=0", false},
    };
    for (const auto& [header, expected] : cases) EXPECT_EQ(acceptsGzip(header), expected) << header;
}

TEST(PolledReplyCache, CompactsOnlyBodiesThatStayedCurrent) {
    api::PolledReplyCache cache;
    const PolledBodies sample = sampleBodies();
    auto encode = [&](PolledBodies& out) {
        out.bootstrap = sample.bootstrap;
        out.statusLeavesOut = sample.statusLeavesOut;
    };
    const auto first = cache.current(1, encode);
    EXPECT_FALSE(cache.compact(std::chrono::hours(1)));
    EXPECT_TRUE(cache.compact(std::chrono::seconds(0)));
    EXPECT_FALSE(cache.compact(std::chrono::seconds(0))) << "already compact";
    const auto compact = cache.current(1, encode);
    // The cache hands out a new object and leaves the one already held usable, as the comparisons
    // with first below need.
    EXPECT_NE(compact, first);
    EXPECT_TRUE(compact->gzip);
    EXPECT_EQ(compact->etag, first->etag);
    EXPECT_EQ(compact->status(), first->status());
    // A new revision is encoded plainly again.
    EXPECT_FALSE(cache.current(2, encode)->gzip);
}

}  // namespace
}  // namespace corvane
