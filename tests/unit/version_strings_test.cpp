#include <gtest/gtest.h>

#include "platform/native_path.h"
#include "platform/version_info.h"
#include "support/test_support.h"

namespace corvane {
namespace {

// The same table runs in the Linux build (our PE reader) and in the Windows
// build under Wine (GetFileVersionInfoW), so the two readers must agree.
TEST(VersionStrings, FixtureExecutablesGiveTheirNamesByTheTranslationRule) {
    struct Case {
        const char* file;
        const char* product;
        const char* company;
    };
    const Case cases[] = {
        {"versioned.exe", "Star Voyage", "Corvane Test Works"},     // trimmed
        {"no_translation.exe", "Quiet Harbor", "Harbor Games"},      // 0409 / 04b0 fallback
        {"german.exe", "Sternenreise", "M\xC3\xBCller Spiele GmbH"}, // 0407 / 04e4, not the decoy table
        {"mismatch.exe", "", ""},                                    // the named table is missing
        {"plain.exe", "", ""},                                       // no resources at all
    };
    for (const auto& c : cases) {
        const auto names = platform::versionStrings(test::peFixturePath(c.file));
        EXPECT_EQ(names.ProductName, c.product) << c.file;
        EXPECT_EQ(names.CompanyName, c.company) << c.file;
    }
}

TEST(VersionStrings, PathsThatAreNoExecutableGiveEmptyNames) {
    test::TempDir dir;
    const std::string text = platform::joinNative(dir.path(), "notes.exe");
    test::writeText(text, "MZ but nothing else");
    for (const std::string& path : {std::string(), text, dir.path(), platform::joinNative(dir.path(), "missing.exe")}) {
        const auto names = platform::versionStrings(path);
        EXPECT_EQ(names.ProductName, "") << path;
        EXPECT_EQ(names.CompanyName, "") << path;
    }
}

}  // namespace
}  // namespace corvane
