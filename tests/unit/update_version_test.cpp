/*
 * Checks how version texts are read and compared, and how a manifest becomes an update state
 * relative to the running version.
 */
#include <gtest/gtest.h>

#include "update/updates.h"
#include "update/version.h"

namespace corvane {
namespace {

TEST(UpdateVersion, ReadsLenientlyAndComparesNumerically) {
    struct Case {
        const char* text;
        Version expected;
    };
    // Each part between dots is read alone, without letters at its ends: r1b gives 1 and 2rc gives
    // 2. A part that still is no number, such as x or 2a3, or that is too large counts as 0.
    // Missing parts are 0 and a fourth is ignored.
    const Case cases[] = {
        {"1.6.0", {1, 6, 0}},       {" v1.10.0 ", {1, 10, 0}}, {"1.5.2-beta", {1, 5, 2}},
        {"2.0", {2, 0, 0}},         {"3", {3, 0, 0}},          {"1.2.3.4", {1, 2, 3}},
        {"1.x.3", {1, 0, 3}},       {"v.1.2", {0, 1, 2}},      {"r1b.2rc", {1, 2, 0}},
        {"1.2a3.4", {1, 0, 4}},     {"", {0, 0, 0}},           {"vv1", {1, 0, 0}},
        {"99999999999999999999999.1", {0, 1, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(parseVersion(c.text), c.expected) << c.text;

    EXPECT_TRUE(versionGreater("v1.10.0", "1.9.9"));
    EXPECT_TRUE(versionGreater("1.6.0", "1.5.2"));
    EXPECT_TRUE(versionGreater("2.0", "1.99.99"));
    EXPECT_FALSE(versionGreater("1.5.2", "1.5.2"));
    // The suffix is dropped in reading, so this is a tie and not an upgrade.
    EXPECT_FALSE(versionGreater("1.5.2-beta", "1.5.2"));
    EXPECT_FALSE(versionGreater("1.5.1", "1.5.2"));
}

TEST(UpdateManifest, DecidesAvailabilityAndNormalisesTheDigest) {
    auto newer = decodeManifest(R"({"Version":"v1.6.0","url":"https://x/p.zip","sha256":"  ABCDEF  ","notes":"n"})",
                                "1.5.2");
    ASSERT_TRUE(newer);
    EXPECT_TRUE(newer->Available);
    EXPECT_EQ(newer->Version, "v1.6.0");
    EXPECT_EQ(newer->URL, "https://x/p.zip");
    EXPECT_EQ(newer->SHA256, "abcdef");
    EXPECT_EQ(newer->Notes, "n");
    EXPECT_FALSE(newer->Installing);

    auto same = decodeManifest(R"({"version":"1.5.2","url":"https://x/p.zip"})", "1.5.2");
    ASSERT_TRUE(same);
    EXPECT_FALSE(same->Available);
    EXPECT_EQ(same->Version, "1.5.2");  // shown even when not higher

    auto noURL = decodeManifest(R"({"version":"9.0.0"})", "1.5.2");
    ASSERT_TRUE(noURL);
    EXPECT_FALSE(noURL->Available);

    // These give no value at all, unlike a readable manifest with nothing to install, which gives
    // a state with Available false. A version written as a JSON number is refused too.
    for (const char* unusable : {"", "not json", "[1]", R"({"version":""})", R"({"url":"https://x"})",
                                 R"({"version":5,"url":"https://x"})"})
        EXPECT_FALSE(decodeManifest(unusable, "1.5.2")) << unusable;
}

}  // namespace
}  // namespace corvane
