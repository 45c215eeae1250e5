#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "rules/normalize.h"

namespace corvane {
namespace {

TEST(NormalizeName, KeepsOnlyLowerCasedASCIILettersAndDigits) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"STAR WARS Jedi: Fallen Order\xE2\x84\xA2", "starwarsjedifallenorder"},
        {"STAR WARS Jedi - Fallen Order", "starwarsjedifallenorder"},
        {"Half-Life 2", "halflife2"},
        {"\xE2\x84\xAA" "elvin", "kelvin"},             // KELVIN SIGN lower-cases to k
        {"\xC4\xB0stanbul", "istanbul"},                // capital I with dot above
        {"Caf\xC3\xA9 \xC3\x85ngstr\xC3\xB6m", "cafngstrm"},
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", ""},  // no Latin letters at all
        {"!!! --- ...", ""},
        {"bad\xFF\xC3 bytes", "badbytes"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(normalizeName(c.in), c.out) << c.in;
}

// Holds the two special cases above to the Unicode character database: no
// other character's simple lower-case mapping is an ASCII letter or digit.
TEST(NormalizeName, OnlyTwoNonASCIICharactersLowerCaseIntoASCII) {
    std::ifstream db("/usr/share/unicode/UnicodeData.txt");
    if (!db) GTEST_SKIP() << "UnicodeData.txt (package unicode-data) is not installed";
    std::vector<std::string> found;
    std::string line;
    while (std::getline(db, line)) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string field;
        while (std::getline(ss, field, ';')) f.push_back(field);
        if (f.size() < 14 || f[13].empty()) continue;
        const auto cp = std::stoul(f[0], nullptr, 16);
        const auto lower = std::stoul(f[13], nullptr, 16);
        if (cp >= 0x80 && lower < 0x80 && std::isalnum(static_cast<int>(lower))) found.push_back(f[0]);
    }
    EXPECT_EQ(found, (std::vector<std::string>{"0130", "212A"}));
}

}  // namespace
}  // namespace corvane
