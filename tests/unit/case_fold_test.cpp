#include <gtest/gtest.h>

#include "rules/identity.h"
#include "platform/native_path.h"
#include "support/case_fold.h"

namespace corvane {
namespace {

TEST(CaseFold, FoldsAsWindowsComparesNames) {
    struct Case {
        std::string text, folded;
    };
    const Case cases[] = {
        {"C:\\GAMES\\Portal", "c:\\games\\portal"},
        {"D:\\Spiele\\\xC3\x84rger", "d:\\spiele\\\xC3\xA4rger"},          // Ä -> ä
        {"\xCE\xA3\xCE\xA4\xCE\x91", "\xCF\x83\xCF\x84\xCE\xB1"},           // ΣΤΑ -> στα
        {"\xD0\x98\xD0\x93\xD0\xA0\xD0\xAB", "\xD0\xB8\xD0\xB3\xD1\x80\xD1\x8B"},  // ИГРЫ -> игры
        {"\xE2\x84\xAA", "k"},                                              // Kelvin sign
        {"\xC3\x9F", "\xC3\x9F"},                                           // ß has no simple folding
        {"\xC4\xB0", "\xC4\xB0"},                                           // İ neither (Turkic rule only)
        {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},                           // DESERET CAPITAL LONG I, four bytes
        {"\xEF\xBC\xA1", "\xEF\xBD\x81"},                                   // FULLWIDTH A
        // Bytes that are not UTF-8 stay as they are.
        {"A\xC3", "a\xC3"},
        {"\xC0\x81Z", "\xC0\x81z"},
        {"\xED\xA0\x80X", "\xED\xA0\x80x"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(foldCase(c.text), c.folded) << c.text;
}

TEST(CaseFold, TwoSpellingsOfOneFolderShareAnIdentityKey) {
    const std::string sep(1, preferredSeparator(platform::kNativePathStyle));
    Game upper{.Name = "Spiel", .InstallLocation = "D:" + sep + "Spiele" + sep + "\xC3\x84RGER" + sep, .Installed = true};
    Game lower{.Name = "Spiel", .InstallLocation = "d:" + sep + "spiele" + sep + "\xC3\xA4rger", .Installed = true};
    EXPECT_EQ(gameIdentityKey(upper), gameIdentityKey(lower));
}

}  // namespace
}  // namespace corvane
