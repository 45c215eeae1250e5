/*
 * Covers static file serving from the bottom up: the mapping of a request path to a relative one,
 * the content type, the HTTP date text, and then serveStatic, which answers from a folder on disk.
 * The serving tests call serveStatic directly with a hand-built request, so no server or socket
 * takes part.
 */
#include <gtest/gtest.h>

#include <httplib.h>

#include "host/http_date.h"
#include "host/static_files.h"
#include "platform/native_path.h"
#include "support/test_support.h"

namespace corvane {
namespace {

TEST(StaticFiles, RequestPathsNeverLeaveTheRoot) {
    struct Case {
        std::string url;
        std::optional<std::string> rel;
    };
    // Empty and "." segments are dropped, but a ".." is refused outright rather than resolved:
    // "/js/.." would only lead back to the root and still gives nothing. Backslashes and colons
    // are refused because Windows reads them as separators, drive letters or stream names. The
    // path with a NUL passes its length, since the literal would otherwise end at "/a".
    const Case cases[] = {
        {"/", "index.html"},
        {"/index.html", "index.html"},
        {"/js/app.js", "js/app.js"},
        {"//css///launcher.css", "css/launcher.css"},
        {"/./js/./app.js", "js/app.js"},
        {"/../etc/passwd", std::nullopt},
        {"/js/../../secret.txt", std::nullopt},
        {"/js/..", std::nullopt},
        {"/..\\secret.txt", std::nullopt},
        {"/C:/Windows/win.ini", std::nullopt},
        {"/index.html::$DATA", std::nullopt},
        {std::string("/a\0b", 4), std::nullopt},
        {"relative", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(staticRelativePath(c.url), c.rel) << c.url;
}

TEST(StaticFiles, ContentTypeFollowsTheExtension) {
    EXPECT_EQ(contentTypeFor("index.html"), "text/html; charset=utf-8");
    EXPECT_EQ(contentTypeFor("js/app.js"), "text/javascript; charset=utf-8");
    EXPECT_EQ(contentTypeFor("css/global.CSS"), "text/css; charset=utf-8");
    EXPECT_EQ(contentTypeFor("assets/logo.png"), "image/png");
    EXPECT_EQ(contentTypeFor("fonts/inter.woff2"), "font/woff2");
    EXPECT_EQ(contentTypeFor("config/app.json"), "application/json");
    // The dot in "dir.d" belongs to a folder, so the file counts as having no extension.
    EXPECT_EQ(contentTypeFor("dir.d/noext"), "application/octet-stream");
}

TEST(HttpDate, FormatsAndParsesIMFFixdate) {
    EXPECT_EQ(formatHTTPDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(parseHTTPDate("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
    EXPECT_EQ(parseHTTPDate(formatHTTPDate(1765800000)), 1765800000);
    // 31 February must fail instead of rolling over into March. The last entry is a real but
    // obsolete HTTP date form, which is not accepted either.
    for (const char* bad : {"", "yesterday", "Sun, 31 Feb 1994 08:49:37 GMT", "Sun, 06 Nov 1994 25:49:37 GMT",
                            "Sunday, 06-Nov-94 08:49:37 GMT"})
        EXPECT_FALSE(parseHTTPDate(bad).has_value()) << bad;
}

class StaticServing : public ::testing::Test {
protected:
    void SetUp() override {
        test::writeText(dir_.sub("root/index.html"), "<p>hello</p>");
        // Lies beside the root, so a request that climbed out would find a real file and not a 404
        // by chance.
        test::writeText(dir_.sub("secret.txt"), "secret");
        root_.diskFolder = platform::joinNative(dir_.path(), "root");
    }
    httplib::Response get(const std::string& path, httplib::Headers headers = {},
                          httplib::Ranges ranges = {}) {
        httplib::Request req;
        req.method = "GET";
        req.path = path;
        req.headers = std::move(headers);
        req.ranges = std::move(ranges);
        httplib::Response res;
        serveStatic(root_, req, res);
        return res;
    }
    test::TempDir dir_;
    StaticRoot root_;
};

TEST_F(StaticServing, ServesFilesWithConditionalAndRangeAnswers) {
    auto res = get("/");
    EXPECT_EQ(res.body, "<p>hello</p>");
    EXPECT_EQ(res.get_header_value("Content-Type"), "text/html; charset=utf-8");
    const std::string modified = res.get_header_value("Last-Modified");
    // Stops here when the header is missing, because its parsed value is dereferenced below.
    ASSERT_FALSE(modified.empty());
    EXPECT_EQ(res.get_header_value("Accept-Ranges"), "bytes");

    EXPECT_EQ(get("/", {{"If-Modified-Since", modified}}).status, 304);
    // One second before the file's own time means it has changed since, so it is sent again. A
    // date that can't be parsed is ignored and does not fail the request.
    EXPECT_NE(get("/", {{"If-Modified-Since", formatHTTPDate(*parseHTTPDate(modified) - 1)}}).status, 304);
    EXPECT_NE(get("/", {{"If-Modified-Since", "not a date"}}).status, 304);

    auto unsatisfiable = get("/", {}, {{100, 200}});
    EXPECT_EQ(unsatisfiable.status, 416);
    // The body is 12 bytes long, so a range starting at 100 lies wholly past its end.
    EXPECT_EQ(unsatisfiable.get_header_value("Content-Range"), "bytes */12");
    EXPECT_EQ(get("/", {}, {{0, 3}}).body, "<p>hello</p>");  // httplib cuts it when writing
}

TEST_F(StaticServing, MissingAndOutsideFilesGetThePlainNotFound) {
    // The "%2f" reaches serveStatic undecoded here, as no server has parsed the request. A path
    // outside the root gets the same answer as a missing file, so the reply does not tell them
    // apart.
    for (const char* path : {"/missing.js", "/../secret.txt", "/js/../../secret.txt", "/..%2fsecret.txt"}) {
        auto res = get(path);
        EXPECT_EQ(res.status, 404) << path;
        EXPECT_EQ(res.body, "404 page not found") << path;
        EXPECT_EQ(res.get_header_value("Content-Type"), "text/plain; charset=utf-8");
    }
}

}  // namespace
}  // namespace corvane
