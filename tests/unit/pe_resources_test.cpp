/*
 * Builds small executable images in memory, damages them one field at a time, and checks which
 * product and company names are read back. The builders nest: versionInfo assembles a version
 * block from node calls, and peImage wraps one block per language in a resource tree with the
 * headers that lead to it, returning the offsets that the damages need. The read helper then takes
 * an image through versionBlock and versionStringsFromBlock, so a mistake in either step shows up
 * as a wrong name. The last test uses a fixture file instead, cut off at every possible length.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/fs.h"
#include "support/pe_resources.h"
#include "support/test_support.h"

namespace corvane {
namespace {

// --- a minimal PE32+ image with a version resource, built byte by byte, so
// that each damage below hits exactly one field ---

void put16(std::string& s, std::size_t at, std::uint32_t v) {
    // The low byte goes first, so 0x20B is stored as 0B 02. Both bytes must already exist, because
    // indexing a string does not lengthen it.
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8 & 0xFF);
}
void put32(std::string& s, std::size_t at, std::uint32_t v) {
    put16(s, at, v & 0xFFFF);
    put16(s, at + 2, v >> 16);
}
// Adding 3 and clearing the two low bits rounds up to a multiple of 4: 38 becomes 40, and 40 stays
// 40.
void pad4(std::string& s) { s.resize((s.size() + 3) & ~std::size_t{3}, '\0'); }

std::string utf16(std::string_view ascii) {
    std::string out;
    // A zero high byte after each character gives correct UTF-16 for ASCII input only.
    for (char c : ascii) out += {c, '\0'};
    // The terminator is part of the result, so the 11 characters of "Star Voyage" take 24 bytes
    // and an empty string takes 2.
    return out + std::string(2, '\0');
}

// wLength, wValueLength, wType, key, value and children as resource compilers lay them out.
std::string node(std::string_view key, const std::string& value, bool text, const std::vector<std::string>& children) {
    // Holds the place of the three 16-bit fields, which are filled in last because the length is
    // known only once the children are in.
    std::string n(6, '\0');
    n += utf16(key);
    pad4(n);
    n += value;
    for (const auto& child : children) {
        // Padding is added before a child, so it counts towards this node's length but not towards
        // the length of the sibling before it. Alignment is relative to this node and survives
        // nesting, because each parent starts its children on a multiple of 4 too.
        pad4(n);
        n += child;
    }
    put16(n, 0, static_cast<std::uint32_t>(n.size()));
    // Text is counted in 16-bit units and binary data in bytes: "Star Voyage" with its terminator
    // gives 12, a translation of 4 bytes gives 4.
    put16(n, 2, static_cast<std::uint32_t>(text ? value.size() / 2 : value.size()));
    put16(n, 4, text ? 1 : 0);
    return n;
}

// The table name is a language and a code page in hexadecimal: 040904b0 is 0x0409 and 1200.
// Nothing here ties it to the translation argument, so a test can make the two disagree.
std::string versionInfo(std::string_view table, std::string_view product, std::string_view company,
                        std::string translation) {
    std::string fixed(52, '\0');
    put32(fixed, 0, 0xFEEF04BD);
    std::vector<std::string> root{node("StringFileInfo", "", true,
                                       {node(table, "", true,
                                             {node("ProductName", utf16(product), true, {}),
                                              node("CompanyName", utf16(company), true, {})})})};
    // An empty translation leaves out the whole VarFileInfo branch instead of storing an empty
    // value.
    if (!translation.empty()) root.push_back(node("VarFileInfo", "", true, {node("Translation", translation, false, {})}));
    return node("VS_VERSION_INFO", fixed, false, root);
}

constexpr std::size_t kRsrcFileOffset = 0x200;
// Data entries hold addresses counted from here, while the damages use file offsets counted from
// 0x200, so the same byte of the section has two positions.
constexpr std::uint32_t kRsrcRVA = 0x1000;
// Where the fields that the damages below change lie in the file.
constexpr std::size_t kRootIDCount = kRsrcFileOffset + 14;
// A directory is a 16-byte header followed by 8-byte entries, and the second half of an entry is
// its target, hence 16 + 4 = 20.
constexpr std::size_t kRootTarget = kRsrcFileOffset + 20;
constexpr std::size_t kNameTarget = kRsrcFileOffset + 0x18 + 20;
constexpr std::size_t kLangDir = kRsrcFileOffset + 0x30;

// Both offsets count from the start of Bytes, not from the start of the resource section.
struct Built {
    std::string Bytes;
    std::size_t DataEntry = 0;  // of the first language
    std::size_t Block = 0;      // the first language's version block
};

// Type 16 > name 1 > one language per block > data.
Built peImage(const std::vector<std::pair<std::uint16_t, std::string>>& languages) {
    // Room for the three directories: the root at 0, the name level at 0x18 and the language level
    // at 0x30, the last with 8 bytes per language. One language gives 0x48 bytes.
    std::string rsrc(0x30 + 16 + 8 * languages.size(), '\0');
    put16(rsrc, 14, 1);
    put32(rsrc, 16, 16);
    // The high bit marks the target as another directory; the remaining bits are its offset within
    // the section.
    put32(rsrc, 20, 0x80000000u | 0x18);
    put16(rsrc, 0x18 + 14, 1);
    put32(rsrc, 0x18 + 16, 1);
    put32(rsrc, 0x18 + 20, 0x80000000u | 0x30);
    put16(rsrc, 0x30 + 14, static_cast<std::uint32_t>(languages.size()));
    const std::size_t entries = rsrc.size();
    rsrc.resize(entries + 16 * languages.size());
    std::vector<std::size_t> blocks;
    for (std::size_t i = 0; i < languages.size(); ++i) {
        put32(rsrc, 0x30 + 16 + 8 * i, languages[i].first);
        // Without the high bit the target is a data entry, which ends the descent.
        put32(rsrc, 0x30 + 20 + 8 * i, static_cast<std::uint32_t>(entries + 16 * i));
        pad4(rsrc);
        blocks.push_back(rsrc.size());
        // Unlike the directory targets, this is an image address. With one language the block
        // starts at 0x58 in the section, so 0x1058 is stored.
        put32(rsrc, entries + 16 * i, static_cast<std::uint32_t>(kRsrcRVA + rsrc.size()));
        put32(rsrc, entries + 16 * i + 4, static_cast<std::uint32_t>(languages[i].second.size()));
        rsrc += languages[i].second;
    }
    pad4(rsrc);

    std::string image(kRsrcFileOffset, '\0');
    image[0] = 'M', image[1] = 'Z';
    put32(image, 0x3C, 0x40);
    // The explicit count keeps the two NUL bytes, which would otherwise end the literal after
    // "PE".
    image.replace(0x40, 4, std::string("PE\0\0", 4));
    put16(image, 0x44, 0x8664);
    put16(image, 0x46, 1);     // sections
    // The fixed fields take 112 bytes and the 16 data directories 8 bytes each: 112 + 128 = 240.
    // The section table starts right after them.
    put16(image, 0x54, 240);   // optional header size
    put16(image, 0x58, 0x20B); // PE32+
    put32(image, 0x58 + 108, 16);
    // The resource directory is the third of the data directories, so it lies 2 * 8 = 16 bytes
    // into them.
    put32(image, 0x58 + 112 + 16, kRsrcRVA);
    put32(image, 0x58 + 112 + 20, static_cast<std::uint32_t>(rsrc.size()));
    const std::size_t section = 0x58 + 240;
    image.replace(section, 5, ".rsrc");
    put32(image, section + 8, static_cast<std::uint32_t>(rsrc.size()));
    put32(image, section + 12, kRsrcRVA);
    put32(image, section + 16, static_cast<std::uint32_t>(rsrc.size()));
    put32(image, section + 20, kRsrcFileOffset);
    // Taking the first block requires at least one language in the list.
    return {image + rsrc, kRsrcFileOffset + entries, kRsrcFileOffset + blocks.front()};
}

std::string translation(std::uint16_t language, std::uint16_t codePage) {
    std::string t(4, '\0');
    put16(t, 0, language);
    put16(t, 2, codePage);
    return t;
}

VersionStrings read(const std::string& image) { return versionStringsFromBlock(versionBlock(memorySource(image))); }

TEST(PeResources, SyntheticImageGivesItsNamesInTheLanguageChosenAsWindowsDoes) {
    const auto english = versionInfo("040904b0", "Star Voyage", "Corvane", translation(0x409, 1200));
    const auto german = versionInfo("040704e4", "Sternenreise", "Corvane DE", translation(0x407, 1252));
    auto names = read(peImage({{0x409, english}}).Bytes);
    EXPECT_EQ(names.ProductName, "Star Voyage");
    EXPECT_EQ(names.CompanyName, "Corvane");
    // Of several languages, US English is taken before the first listed.
    names = read(peImage({{0x407, german}, {0x409, english}}).Bytes);
    EXPECT_EQ(names.ProductName, "Star Voyage");
    // With no 0x409 entry the first one listed wins. The language ID in the resource tree decides,
    // since the block filed under 0x40C still names 0409 inside.
    names = read(peImage({{0x407, german}, {0x40C, english}}).Bytes);
    EXPECT_EQ(names.ProductName, "Sternenreise");
}

// Every damage leaves the reader with empty names, quickly and without
// reading outside the bytes it was given (the asan preset checks that).
TEST(PeResources, DamagedImagesGiveEmptyNames) {
    const auto block = versionInfo("040904b0", "Star Voyage", "Corvane", translation(0x409, 1200));
    struct Case {
        const char* name;
        std::function<void(std::string&, const Built&)> damage;
    };
    // The offset 92 is where the first child starts: 6 bytes of fields, 32 of key, 2 of padding
    // and the 52-byte fixed part. A block length of 20 leaves room for only 7 characters of the
    // key.
    const Case cases[] = {
        {"no MZ signature", [](std::string& s, const Built&) { s[0] = 'X'; }},
        {"PE header offset past the end", [](std::string& s, const Built&) { put32(s, 0x3C, 0xFFFFFFF0u); }},
        {"unknown optional header", [](std::string& s, const Built&) { put16(s, 0x58, 0x1234); }},
        {"optional header too short for the resource entry", [](std::string& s, const Built&) { put16(s, 0x54, 100); }},
        {"65535 sections", [](std::string& s, const Built&) { put16(s, 0x46, 0xFFFF); }},
        {"root directory points at itself", [](std::string& s, const Built&) { put32(s, kRootTarget, 0x80000000u); }},
        {"name level points back at the root", [](std::string& s, const Built&) { put32(s, kNameTarget, 0x80000000u); }},
        {"language level is a directory again",
         [](std::string& s, const Built&) { put32(s, kLangDir + 20, 0x80000000u | 0x30); }},
        {"root claims 65535 entries", [](std::string& s, const Built&) { put16(s, kRootIDCount, 0xFFFF); }},
        {"directory offset far outside the section",
         [](std::string& s, const Built&) { put32(s, kRootTarget, 0xFFFFFFFFu); }},
        {"data size of 4 GiB", [](std::string& s, const Built& b) { put32(s, b.DataEntry + 4, 0xFFFFFFFFu); }},
        {"data outside every section", [](std::string& s, const Built& b) { put32(s, b.DataEntry, 0x7FFFFFF0u); }},
        {"version block of length 0", [](std::string& s, const Built& b) { put16(s, b.Block, 0); }},
        {"first child of length 0", [](std::string& s, const Built& b) { put16(s, b.Block + 92, 0); }},
        {"key without its NUL", [](std::string& s, const Built& b) { put16(s, b.Block, 20); }},
        {"cut inside the version block", [](std::string& s, const Built& b) { s.resize(b.Block + 100); }},
    };
    const Built good = peImage({{0x409, block}});
    // Shows that the undamaged image is readable; without this, a broken builder would make every
    // case below pass.
    ASSERT_EQ(read(good.Bytes).ProductName, "Star Voyage");
    for (const auto& c : cases) {
        std::string bytes = good.Bytes;
        c.damage(bytes, good);
        const auto names = read(bytes);
        EXPECT_EQ(names.ProductName, "") << c.name;
        EXPECT_EQ(names.CompanyName, "") << c.name;
    }
}

TEST(PeResources, VersionValuesFollowTheWindowsLookupRules) {
    // The translation names language 0x0407 and code page 1252, a table that this block does not
    // have.
    const auto block = versionInfo("040904B0", "Star Voyage", "Corvane", translation(0x407, 1252));
    EXPECT_EQ(versionValue(block, "\\VarFileInfo\\Translation"), translation(0x407, 1252));
    // Keys match without regard to case; a stored upper-case table is found by
    // the lower-case name that the readers build.
    EXPECT_EQ(versionValue(block, "\\stringfileinfo\\040904b0\\PRODUCTNAME"), utf16("Star Voyage"));
    // The start of a key is not a match, and a string value has nothing below it.
    EXPECT_FALSE(versionValue(block, "\\StringFileInfo\\040904b0\\Product"));
    EXPECT_FALSE(versionValue(block, "\\StringFileInfo\\040904b0\\ProductName\\Deeper"));
    // The translation is followed even when it names no table: no fallback.
    EXPECT_EQ(versionStringsFromBlock(block).ProductName, "");
    EXPECT_EQ(versionStringsFromBlock(versionInfo("040904b0", " \tTrimmed\r\n", "", "")).ProductName, "Trimmed");
    EXPECT_EQ(versionStringsFromBlock(versionInfo("040904b0", "No table", "", "\x09\x04")).ProductName, "No table")
        << "a translation of under 4 bytes counts as none";
}

// Every prefix of a real executable: names only once the version data is
// whole, never a partial or garbled name, never a read past the end.
TEST(PeResources, TruncatedFixtureGivesEmptyNamesUntilTheVersionDataIsWhole) {
    const std::string full = platform::readFile(test::peFixturePath("versioned.exe")).value_or("");
    ASSERT_FALSE(full.empty());
    const auto resources = peResources(memorySource(full), kResourceTypeVersion);
    ASSERT_EQ(resources.size(), 1u);
    // The first length at which the whole version block is present; the names are expected from
    // here on, even if later parts of the file are still cut off.
    const std::size_t versionEnd = resources[0].Offset + resources[0].Size;
    // The upper bound is inclusive so that the complete file is tried as well.
    for (std::size_t n = 0; n <= full.size(); ++n) {
        const std::string prefix = full.substr(0, n);
        for (const auto& r : peResources(memorySource(prefix), kResourceTypeVersion))
            ASSERT_LE(r.Offset + r.Size, n) << "a listed resource lies past the end of the file";
        const auto names = read(prefix);
        if (n < versionEnd) {
            ASSERT_EQ(names.ProductName, "") << n;
            ASSERT_EQ(names.CompanyName, "") << n;
        } else {
            ASSERT_EQ(names.ProductName, "Star Voyage") << n;
        }
    }
}

}  // namespace
}  // namespace corvane
