/*
 * Checks parseWineRegistry and the lookups on the registry it returns, mostly with small texts
 * built in memory. registryWith wraps value lines in a header and one [Key] section, parsed turns
 * a text into a registry, and the tests then ask for values by key path and name. Two tests run
 * the same lookups on whole registry files. The rules held throughout are that names compare
 * without case, that damage drops the value or section it hits and reading goes on after it, and
 * that a wrong signature or an oversized text gives no registry at all.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"
#include "support/wine_registry.h"

namespace corvane {
namespace {

constexpr std::string_view kHead = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n\n";

// A registry text of one section [Key] holding the lines.
std::string registryWith(std::string_view lines) {
    // The closing newline also follows lines that end in a backslash, so the damage cases below
    // end in a backslash and a line end, not in a bare backslash.
    return std::string(kHead) + "[Key] 1477412318\n#time=1d22edb718069bc\n" + std::string(lines) + "\n";
}

// Uses EXPECT because a gtest ASSERT needs a function returning void. After a failed parse the
// caller gets an empty registry, so its own checks still run and fail on their own terms.
WineRegistry parsed(std::string_view text) {
    auto registry = parseWineRegistry(text);
    EXPECT_TRUE(registry.has_value());
    return registry ? std::move(*registry) : WineRegistry();
}

TEST(WineRegistry, ValueFormsAndEscapes) {
    struct Case {
        std::string what, line;
        std::uint32_t type;
        std::string text;  // the text of REG_SZ / REG_EXPAND_SZ, else the bytes
    };
    // Some expected strings are split in two because a C++ hex escape takes every hex digit that
    // follows: "\xAFc" would be one escape, not a byte and a c. Wine's own escape stops at four
    // digits, so \x00efc is U+00EF and then c. The pair d83d, de00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = U+1F600. Strings with NUL bytes pass their length, since a plain literal would end
    // at the first NUL.
    const Case cases[] = {
        {"a plain text", R"("V"="Space Game")", kRegSz, "Space Game"},
        {"the escapes of texts", R"("V"="a\\b\"c\nd\re\tf")", kRegSz, "a\\b\"c\nd\re\tf"},
        {"a named escape Wine knows", R"("V"="\e\a")", kRegSz, "\x1B\x07"},
        {"short hex escapes end at a non-digit", R"("V"="\xdcn")", kRegSz, "\xC3\x9Cn"},
        {"hex escapes take four digits at most", R"("V"="\x00efc\x65e5\x672c")", kRegSz,
         "\xC3\xAF" "c\xE6\x97\xA5\xE6\x9C\xAC"},
        {"a surrogate pair is one character", R"("V"="\xd83d\xde00x")", kRegSz, "\xF0\x9F\x98\x80x"},
        {"an unpaired surrogate", R"("V"="\xd83dx")", kRegSz, "\xEF\xBF\xBDx"},
        {"\\x without a digit is an x", R"("V"="\xg")", kRegSz, "xg"},
        {"octal escapes", R"("V"="\101\1012")", kRegSz, "AA2"},
        {"other escaped characters stand for themselves", R"("V"="\u0041\q\]")", kRegSz, "u0041q]"},
        {"UTF-8 as written", "\"V\"=\"\xC3\x9C" "ber\"", kRegSz, "\xC3\x9C" "ber"},
        {"a byte of no UTF-8 sequence", "\"V\"=\"a\xFF" "b\"", kRegSz, "a\xEF\xBF\xBD" "b"},
        {"the text ends at its first NUL", R"("V"="ab\0cd")", kRegSz, "ab"},
        {"an expandable text", R"("V"=str(2):"%ProgramFiles%\\Game")", kRegExpandSz, "%ProgramFiles%\\Game"},
        {"an expandable text in bytes", R"("V"=hex(2):41,00,42,00,00,00)", kRegExpandSz, "AB"},
        {"bytes over several lines", "\"V\"=hex(2):43,00,3a,00,5c,00,\\\n  47,00,00,00", kRegExpandSz, "C:\\G"},
        {"a number", R"("V"=dword:0000001f)", kRegDword, std::string("\x1F\0\0\0", 4)},
        {"a short number", R"("V"=dword:1f)", kRegDword, std::string("\x1F\0\0\0", 4)},
        {"binary bytes", R"("V"=hex:30,00,00,80)", kRegBinary, std::string("\x30\0\0\x80", 4)},
        {"no bytes", R"("V"=hex:)", kRegBinary, ""},
        {"a 64-bit number", R"("V"=hex(b):55,44,33,22,11,00,00,00)", kRegQword,
         std::string("\x55\x44\x33\x22\x11\0\0\0", 8)},
        {"blanks around the equals sign", "\"V\" = \"x\"", kRegSz, "x"},
    };
    for (const auto& c : cases) {
        const auto registry = parsed(registryWith(c.line));
        const WineRegistryValue* v = registry.value("Key", "V");
        ASSERT_NE(v, nullptr) << c.what;
        EXPECT_EQ(v->Type, c.type) << c.what;
        if (c.type == kRegSz || c.type == kRegExpandSz) {
            EXPECT_EQ(wineValueText(*v), c.text) << c.what;
            // The lower-case key and name must find the same value as "Key" and "V" above.
            EXPECT_EQ(registry.text("key", "v"), c.text) << c.what;
        } else {
            EXPECT_EQ(v->Data, c.text) << c.what;
            EXPECT_FALSE(wineValueText(*v).has_value()) << c.what;
        }
    }
}

TEST(WineRegistry, NumbersAndListsReadOnlyFromTheirOwnTypes) {
    // D5 carries the DWORD type with five bytes, so a reader that looked at the type alone would
    // take it. S holds digits as text, which must not be turned into a number.
    const auto registry = parsed(registryWith(R"("D"=dword:0001e240
"Q"=hex(b):55,44,33,22,11,00,00,00
"M"=str(7):"a\0b\0"
"MH"=hex(7):61,00,00,00,62,00,00,00,00,00
"S"="123456"
"D5"=hex(4):01,02,03,04,05
@="default")"));
    EXPECT_EQ(registry.dword("Key", "D"), 123456u);
    EXPECT_EQ(registry.dword("Key", "S"), std::nullopt);
    EXPECT_EQ(registry.dword("Key", "D5"), std::nullopt);
    EXPECT_EQ(registry.dword("Key", "Missing"), std::nullopt);
    // The bytes are stored lowest first: 55,44,33,22,11 reads as 0x1122334455.
    EXPECT_EQ(wineValueQword(*registry.value("Key", "Q")), 0x1122334455u);
    EXPECT_EQ(wineValueTexts(*registry.value("Key", "M")), (std::vector<std::string>{"a", "b"}));
    // Each entry ends in a NUL and the list in one more. M leaves that last NUL out and MH has it;
    // both must give two entries, with no empty third one.
    EXPECT_EQ(wineValueTexts(*registry.value("Key", "MH")), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(wineValueTexts(*registry.value("Key", "S")).empty());
    // The value written as @ is the key's default value, looked up by the empty name.
    EXPECT_EQ(registry.text("Key", ""), "default");
    EXPECT_EQ(registry.text("Key", "D"), "");
}

TEST(WineRegistry, KeysAreATreeComparedWithoutCase) {
    const auto registry = parsed(std::string(kHead) + R"([Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\B Game] 1
"DisplayName"="B"

[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\A Game] 1
"DisplayName"="A"
"DisplayName"="A again"

[SOFTWARE\\MICROSOFT\\windows\\currentversion\\uninstall\\b game] 2
"Publisher"="P"

[Software\\T\xebst\]Key\[x\\Sub \x65e5] 1797430311
"Na\"me"="v"

[Software\\\\Doubled\\] 1
"Ö"="umlaut"
)");
    const std::string uninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
    // Subkeys come in the order they first appear, not sorted, so B stands before A. The later
    // upper-case section adds to the existing key, which keeps its first spelling and is not
    // listed twice.
    EXPECT_EQ(registry.subkeys(uninstall), (std::vector<std::string>{"B Game", "A Game"}));
    // CurrentVersion has no section line of its own here; it exists because deeper paths pass
    // through it.
    EXPECT_EQ(registry.subkeys("software\\microsoft\\WINDOWS"), (std::vector<std::string>{"CurrentVersion"}));
    EXPECT_EQ(registry.subkeys("Software"), (std::vector<std::string>{"Microsoft", "T\xC3\xABst]Key[x", "Doubled"}));
    EXPECT_TRUE(registry.subkeys("Software\\Missing").empty());
    EXPECT_EQ(registry.text(uninstall + "\\b GAME", "displayname"), "B");
    EXPECT_EQ(registry.text(uninstall + "\\B Game", "Publisher"), "P");
    // A value name given twice in a section keeps the later data.
    EXPECT_EQ(registry.text(uninstall + "\\A Game", "DisplayName"), "A again");
    // Letters beyond ASCII compare without case too: the file's \xeb is a small ë, and the lookup
    // asks with the capital one.
    EXPECT_EQ(registry.text("Software\\T\xC3\x8BST]key[X\\sub \xE6\x97\xA5", "NA\"ME"), "v");
    // Empty path parts are dropped on both sides: the file doubles its backslashes, and the lookup
    // starts and ends with one.
    EXPECT_EQ(registry.text("\\Software\\Doubled\\", "\xC3\xB6"), "umlaut");
    EXPECT_TRUE(registry.hasKey("Software\\Microsoft"));
    EXPECT_FALSE(registry.hasKey("Software\\Microsoft\\Gone"));
}

TEST(WineRegistry, RealSystemFile) {
    CORVANE_REAL_WORLD(path, "wine_registry/system.reg");
    const auto registry = parsed(test::readText(path));
    EXPECT_EQ(registry.keyCount(), 26u);
    EXPECT_EQ(registry.subkeys("Software\\Microsoft\\Windows\\CurrentVersion"),
              (std::vector<std::string>{"Explorer", "Run", "RunOnce", "RunServices", "RunServicesOnce"}));
    // A prefix with nothing installed: no Uninstall key in either view.
    EXPECT_FALSE(registry.hasKey("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"));
    EXPECT_FALSE(registry.hasKey("Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall"));
    // A Wow6432Node key does exist in this file, below Classes, and must not be taken for the one
    // asked for above.
    EXPECT_TRUE(registry.hasKey("Software\\Classes\\Wow6432Node"));
    const auto* profiles = registry.value("Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList", "ProfilesDirectory");
    ASSERT_NE(profiles, nullptr);
    EXPECT_EQ(profiles->Type, kRegExpandSz);
    EXPECT_EQ(wineValueText(*profiles), "C:\\users");
    EXPECT_EQ(registry.text("System\\CurrentControlSet\\Control\\ComputerName\\ComputerName", "ComputerName"), "monica");
    EXPECT_EQ(registry.text("System\\CurrentControlSet\\Control\\Session Manager\\Environment", "PROCESSOR_IDENTIFIER"),
              "AMD64 Family 6 Model 60 Stepping 3, GenuineIntel");
}

TEST(WineRegistry, RealUserFile) {
    CORVANE_REAL_WORLD(path, "wine_registry/user.reg");
    const auto registry = parsed(test::readText(path));
    EXPECT_FALSE(registry.hasKey("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"));
    EXPECT_EQ(registry.dword("Control Panel\\Desktop", "ClickLockTime"), 0x4B0u);
    EXPECT_EQ(registry.value("Control Panel\\Desktop", "UserPreferencesMask")->Data,
              std::string("\x30\0\0\x80\x10\0\0\0", 8));
    EXPECT_EQ(registry.text("Control Panel\\Desktop", "Wallpaper"), "");
    // A section line with two stamps.
    EXPECT_EQ(registry.text("Control Panel\\Sound", "Beep"), "Yes");
    EXPECT_EQ(registry.text("Control Panel\\International", "sCurrency"), "$");
    // A stored zero is told apart from a missing value: an empty optional would not equal 0u.
    EXPECT_EQ(registry.dword("Software\\Wine\\Fonts", "LogPixels"), 0u);
    EXPECT_EQ(registry.subkeys("Control Panel\\Accessibility"),
              (std::vector<std::string>{"Blind Access", "Keyboard Preference", "ShowSounds"}));
}

TEST(WineRegistry, DamageCostsOnlyWhatItTouches) {
    struct Case {
        std::string what, lines;
        std::vector<std::string> values;  // the names read in [Key], in order, each holding "ok"
    };
    // The quotes and the name push the line nine characters past the limit.
    const std::string longLine = "\"Long\"=\"" + std::string(kMaxWineRegistryLine, 'x') + "\"";
    // Most cases put a good B after the damage to show that reading picks up on the next line. C
    // follows a section line and must never land in [Key], even where that section line is itself
    // broken, or a value would be filed under the wrong key. In the last case 6f,6b spells "ok"
    // across a continued line with CRLF ends.
    const Case cases[] = {
        {"an unclosed text", "\"A\"=\"ok\n\"B\"=\"ok\"", {"B"}},
        {"an unclosed name", "\"A=\"ok\"\n\"B\"=\"ok\"", {"B"}},
        {"an unknown form", "\"A\"=qword:1\n\"B\"=\"ok\"", {"B"}},
        {"no equals sign", "\"A\" \"ok\"\n\"B\"=\"ok\"", {"B"}},
        {"a broken byte", "\"A\"=hex:zz,01\n\"B\"=\"ok\"", {"B"}},
        {"a broken type", "\"A\"=hex(zz):01\n\"A2\"=str(2\"ok\"\n\"B\"=\"ok\"", {"B"}},
        {"a number too long", "\"A\"=dword:123456789\n\"B\"=\"ok\"", {"B"}},
        {"a number with more after it", "\"A\"=dword:12 x\n\"B\"=\"ok\"", {"B"}},
        {"a backslash that ends the text", "\"A\"=\"ok\\", {}},
        {"a byte list going on past the end", "\"B\"=\"ok\"\n\"A\"=hex:01,\\", {"B"}},
        {"a byte list going on into a section line", "\"A\"=hex:01,\\\n[Key\\\\Other] 1\n\"C\"=\"ok\"", {}},
        {"a line too long", longLine + "\n\"B\"=\"ok\"", {"B"}},
        {"the lines of a value passed over", "\"A\"=hex:zz,\\\n  41,00\n\"B\"=\"ok\"", {"B"}},
        {"a broken section drops its values", "\"B\"=\"ok\"\n[Other\n\"C\"=\"ok\"", {"B"}},
        {"a section too long drops its values",
         "\"B\"=\"ok\"\n[" + std::string(kMaxWineRegistryLine, 'k') + "]\n\"C\"=\"ok\"", {"B"}},
        {"a section too deep drops its values", "[" + [] {
             std::string deep;
             // The <= makes one part more than the depth limit allows. Each part is a k and an
             // escaped backslash.
             for (std::size_t i = 0; i <= kMaxWineRegistryDepth; ++i) deep += "k\\\\";
             return deep;
         }() + "] 1\n\"C\"=\"ok\"\n[Key]\n\"B\"=\"ok\"", {"B"}},
        {"Windows line ends", "\"A\"=\"ok\"\r\n\"B\"=hex:6f,\\\r\n  6b\r\n", {"A", "B"}},
    };
    for (const auto& c : cases) {
        const auto registry = parsed(registryWith(c.lines));
        std::vector<std::string> read;
        // Names are collected in this fixed order, not in file order, so a case must list its
        // values the same way. A case using a new name has to add it here, or the check will not
        // see it.
        for (const auto* name : {"A", "A2", "B", "C", "Long"}) {
            const auto* v = registry.value("Key", name);
            if (!v) continue;
            read.push_back(name);
            EXPECT_TRUE(v->Data == "ok" || wineValueText(*v) == "ok") << c.what << ": " << name;
        }
        EXPECT_EQ(read, c.values) << c.what;
        EXPECT_FALSE(registry.hasKey("Other")) << c.what;
    }
}

TEST(WineRegistry, RefusesWhatIsNotAWineRegistry) {
    for (const std::string& text :
         {std::string(), std::string("REGEDIT4\n[HKEY_CURRENT_USER\\Software]\n"),
          std::string("WINE REGISTRY Version 1\n[Key]\n"), std::string("\n") + std::string(kHead)})
        EXPECT_FALSE(parseWineRegistry(text).has_value()) << text;
    // The header is valid and the rest is blank lines, one byte over the limit, so size is the
    // only reason to refuse it.
    std::string huge(kHead);
    huge.resize(kMaxWineRegistryBytes + 1, '\n');
    EXPECT_FALSE(parseWineRegistry(huge).has_value());
}

TEST(WineRegistry, ATextCutAnywhereReadsTheValuesBeforeTheCut) {
    const std::string full = registryWith(R"("Name"="Space \"Game\" \x65e5"
"Icon"=str(2):"%ProgramFiles%\\Game\\game.exe,0"
"Size"=dword:0001e240
"Path"=hex(2):43,00,3a,00,5c,00,\
  47,00,00,00
[Key\\Sub] 2
"Last"="x")");
    const auto whole = parsed(full);
    // Starts after the header, because a cut inside the signature may rightly be refused. From
    // there on each cut must still parse, even one in the middle of an escape, a section line or a
    // continued byte list.
    for (std::size_t cut = kHead.size(); cut < full.size(); ++cut) {
        const auto part = parseWineRegistry(std::string_view(full).substr(0, cut));
        ASSERT_TRUE(part.has_value()) << cut;
        // Texts are whole or missing; the byte and number forms may read a
        // shorter list as written so far.
        for (const auto* name : {"Name", "Icon"}) {
            if (const auto* v = part->value("Key", name)) {
                EXPECT_EQ(v->Data, whole.value("Key", name)->Data) << cut;
            }
        }
    }
}

}  // namespace
}  // namespace corvane
