// Entries' pictures at the width the page draws them, from the real launcher
// over real HTTP.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "host/http_date.h"
#include "integration/launcher_harness.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "support/test_pictures.h"

namespace corvane::test {
namespace {

// Checks /api/asset of a real launcher against picture files generated for the test. SetUp writes
// the pictures, then a library of three entries that name them, and only then starts the launcher.
// An answer served as stored is compared byte for byte with what write() kept in pictures_, while
// a scaled one is decoded and measured. Both kinds must carry the modification time of the
// original on disk, which is how the second test sees that a replaced original is noticed.
class PictureLauncher : public ::testing::Test {
protected:
    void SetUp() override {
        // The sides give round results when scaled: 1920x1080 at width 480 is 480x270, and the
        // 1200x400 logo at width 240 is 240x80.
        write(banner_, makeJpeg(1920, 1080));
        write(logo_, makePng(1200, 400, true));
        // Half the bytes of a good JPEG: the picture breaks off midway, and the launcher is
        // expected to pass it on as stored instead of scaling it.
        const std::string whole = makeJpeg(1920, 1080);
        write(damaged_, whole.substr(0, whole.size() / 2));
        // Narrower than the 480 step, so a scaled copy would have to be enlarged.
        write(narrow_, makeJpeg(300, 170));
        // An empty logo path means the entry has no logo, which the refusals below use to get a
        // 404 for a known id.
        auto entry = [](const std::string& id, const std::string& banner, const std::string& logo) {
            return Json{{"id", id}, {"name", id}, {"kind", "game"}, {"banner_path", banner}, {"logo_path", logo}};
        };
        launcher_.putDataFile("library.json", Json::array({entry("steam:1", banner_, logo_),
                                                           entry("steam:2", damaged_, ""),
                                                           entry("steam:3", narrow_, "")})
                                                  .dump());
        launcher_.start();
        ASSERT_TRUE(launcher_.waitForPage()) << launcher_.stderrText();
    }
    void write(const std::string& path, const std::string& content) {
        writeText(path, content);
        // Keeps the bytes last written to the path, so writing a picture again also replaces what
        // later comparisons expect.
        pictures_[path] = content;
    }
    httplib::Result asset(const std::string& query, const httplib::Headers& headers = {}) {
        auto res = launcher_.client().Get("/api/asset?token=" + launcher_.token + "&" + query, headers);
        // A failed connection is recorded here but does not stop the test, so the result can still
        // be empty when it is returned.
        EXPECT_TRUE(res) << query;
        return res;
    }

    // Stays first: members are initialized in the order of declaration, and the paths below are
    // made from this harness's folder.
    LauncherHarness launcher_;
    std::string banner_ = launcher_.dir().sub("art/banner.jpg");
    std::string logo_ = launcher_.dir().sub("art/logo.png");
    std::string damaged_ = launcher_.dir().sub("art/damaged.jpg");
    std::string narrow_ = launcher_.dir().sub("art/narrow.jpg");
    std::map<std::string, std::string> pictures_;
};

TEST_F(PictureLauncher, AWidthGivesTheNextStepNeverEnlargedAndWithoutOneTheStoredFile) {
    struct Case {
        std::string query;
        std::string stored;  // the original's path when it is served as stored
        int width;           // else the width of the answer
        int height;
        std::string type;
    };
    // Rows with a stored path leave the size at 0, because only their bytes are compared. The rows
    // for steam:2 and steam:3 name no kind and expect the banner.
    const Case cases[] = {
        {"id=steam:1&kind=banner", banner_, 0, 0, "image/jpeg"},
        {"id=steam:1&kind=logo", logo_, 0, 0, "image/png"},
        {"id=steam:1&kind=banner&width=480", "", 480, 270, "image/jpeg"},
        {"id=steam:1&kind=banner&width=400", "", 480, 270, "image/jpeg"},  // the next step up
        {"id=steam:1&kind=logo&width=240", "", 240, 80, "image/png"},
        {"id=steam:1&kind=banner&width=4000", banner_, 0, 0, "image/jpeg"},  // beyond the steps
        {"id=steam:1&kind=banner&width=wide", banner_, 0, 0, "image/jpeg"},
        {"id=steam:2&width=480", damaged_, 0, 0, "image/jpeg"},
        {"id=steam:3&width=480", narrow_, 0, 0, "image/jpeg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        auto res = asset(c.query);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->get_header_value("Content-Type"), c.type);
        // Scaled rows name no stored path, so their original follows from the type: PNG is the
        // logo, JPEG the banner. This holds as long as scaled rows ask for steam:1.
        const std::string original = c.stored.empty() ? (c.type == "image/png" ? logo_ : banner_) : c.stored;
        EXPECT_EQ(parseHTTPDate(res->get_header_value("Last-Modified")), platform::fileModTime(original));
        if (!c.stored.empty()) {
            EXPECT_EQ(res->body, pictures_[c.stored]);
            continue;
        }
        const auto picture = decodePicture(res->body);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->width, c.width);
        EXPECT_EQ(picture->height, c.height);
        if (c.type == "image/png") {
            // In the 240x80 copy these two points lie near the left and right edges at half
            // height. The logo is clear on the left and opaque on the right, so scaling must have
            // kept its transparency.
            EXPECT_EQ(picture->alphaAt(3, 40), 0);
            EXPECT_EQ(picture->alphaAt(236, 40), 255);
        }
    }

    // The cached copy answers conditional requests as the original does.
    auto scaled = asset("id=steam:1&width=480");
    auto same = asset("id=steam:1&width=480", {{"If-Modified-Since", scaled->get_header_value("Last-Modified")}});
    EXPECT_EQ(same->status, 304);
    EXPECT_EQ(asset("id=steam:1&width=480")->body, scaled->body);

    // Errors are those of a request without a width.
    struct Refusal {
        std::string url;
        int status;
        std::string body;
    };
    // In order: no token, an id that is not in the library, and an entry whose logo path is empty.
    const Refusal refusals[] = {
        {"/api/asset?id=steam:1&width=480", 403, "Forbidden\n"},
        {"/api/asset?token=" + launcher_.token + "&id=steam:9&width=480", 404, "404 page not found\n"},
        {"/api/asset?token=" + launcher_.token + "&id=steam:3&kind=logo&width=480", 404, "404 page not found\n"},
    };
    for (const auto& r : refusals) {
        auto res = launcher_.client().Get(r.url);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, r.status) << r.url;
        EXPECT_EQ(res->body, r.body) << r.url;
    }
}

TEST_F(PictureLauncher, ACopyIsMadeAgainWhenItsOriginalChanges) {
    const auto before = decodePicture(asset("id=steam:1&width=480")->body);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->height, 270);

    // The new original is square, so a copy left over from the old one would show itself by its
    // height of 270 instead of 480.
    write(banner_, makeJpeg(1200, 1200));
    auto after = asset("id=steam:1&width=480");
    const auto square = decodePicture(after->body);
    ASSERT_TRUE(square);
    EXPECT_EQ(square->width, 480);
    EXPECT_EQ(square->height, 480);
    EXPECT_EQ(parseHTTPDate(after->get_header_value("Last-Modified")), platform::fileModTime(banner_));

    // A deleted original is a missing picture, scaled or not.
    ASSERT_TRUE(std::filesystem::remove(platform::fsPath(banner_)));
    // A copy at this width was served a moment ago, so the 404 shows that it is not used once its
    // original is gone.
    EXPECT_EQ(asset("id=steam:1&width=480")->status, 404);
    EXPECT_EQ(asset("id=steam:1")->status, 404);
}

}  // namespace
}  // namespace corvane::test
