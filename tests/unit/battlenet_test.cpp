// Battle.net's product.db as the agent writes it (protocol buffers), built
// here field by field, read through a small Windows in a temporary folder.
#include <gtest/gtest.h>

#include "discovery/battlenet.h"
#include "support/fake_windows.h"
#include "support/test_support.h"

namespace corvane {
namespace {

// Base-128 with the low seven bits first and the top bit set on every byte but the last: 300
// becomes AC 02. The loop tests at the end so that zero still produces one byte.
std::string varint(std::uint64_t v) {
    std::string out;
    do {
        unsigned char b = v & 0x7F;
        v >>= 7;
        if (v) b |= 0x80;
        out += static_cast<char>(b);
    } while (v);
    return out;
}
// Wire type 2: tag, length, then the bytes. Field 1 gives 1 << 3 | 2 = 0A, the byte that opens
// several of the damaged messages below.
std::string bytesField(int field, std::string_view bytes) {
    return varint(static_cast<std::uint64_t>(field) << 3 | 2) + varint(bytes.size()) + std::string(bytes);
}
std::string numberField(int field, std::uint64_t v) { return varint(static_cast<std::uint64_t>(field) << 3) + varint(v); }

// Nests the messages from the inside out, since each length must be known before its parent is
// written. The flag goes into two fields of the innermost message, which come back as Installed
// and Playable. The closing field has tag 2D = 5 << 3 | 5, so the reader must also step over a
// wire type other than varint and bytes.
std::string install(std::string_view code, std::string_view path, bool installed) {
    const std::string settings = bytesField(1, path) + bytesField(2, "EU") + bytesField(3, "enUS");
    const std::string base = numberField(1, installed) + numberField(2, installed) + bytesField(7, "1.2.3");
    const std::string state = bytesField(1, base) + numberField(9, 5);
    return bytesField(1, bytesField(1, code) + bytesField(2, code) + bytesField(3, settings) + bytesField(4, state) +
                             numberField(6, 1) + std::string("\x2D\x01\x02\x03\x04", 5));  // a fixed32 field
}

std::string productDb() {
    return install("wow", "C:/Program Files (x86)/World of Warcraft", true) +
           install("s2", "C:\\Program Files (x86)\\StarCraft II", false) +
           install("agent", "C:\\ProgramData\\Battle.net\\Agent", true) +
           install("pro", "C:\\Program Files (x86)\\Overwatch", true) +
           install("d3", "C:\\Program Files (x86)\\Diablo III", true) + bytesField(2, bytesField(1, "handshake")) +
           install("d3", "C:\\Program Files (x86)\\Diablo III", true);
}

TEST(BattleNetProductDb, InstallsAndDamagedMessages) {
    const auto installs = readBattleNetProductDb(productDb());
    ASSERT_TRUE(installs.has_value());
    // Both d3 records are counted: the reader does not merge duplicates, and the field 2 message
    // is not an install.
    ASSERT_EQ(installs->size(), 6u);
    EXPECT_EQ((*installs)[0].Uid, "wow");
    EXPECT_EQ((*installs)[0].ProductCode, "wow");
    EXPECT_EQ((*installs)[0].InstallPath, "C:/Program Files (x86)/World of Warcraft");
    EXPECT_TRUE((*installs)[0].Installed);
    EXPECT_TRUE((*installs)[0].Playable);
    EXPECT_FALSE((*installs)[1].Installed);
    EXPECT_TRUE(readBattleNetProductDb("").has_value()) << "an empty database is an empty message";

    // One install of 56 bytes in a single outer field, so any shorter, non-empty prefix ends
    // inside it. The loop below starts at 1 because zero bytes are a valid message.
    const std::string good = install("wow", "C:\\WoW", true);
    struct Case {
        std::string what, bytes;
    };
    // The first row claims 127 bytes where 54 follow. The huge length is 2^63 - 1, which must be
    // compared with the bytes remaining, as adding it to a signed position would overflow. Ten
    // bytes are enough for a 64-bit varint, so eleven are refused.
    const Case bad[] = {
        {"a length past the end", "\x0A\x7F" + good.substr(2)},
        {"a length past the end of an inner message", "\x0A\x05\x0A\x09wow"},
        {"a huge length", "\x0A\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x7F"},
        {"a varint of eleven bytes", "\x08\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x01"},
        {"a varint cut short", "\x08\x80"},
        {"wire type 7", "\x0F\x01"},
        {"a group", "\x0B\x0C"},
        {"field number 0", "\x02\x00"},
        {"a fixed64 cut short", "\x09\x01\x02"},
    };
    for (const auto& c : bad) EXPECT_FALSE(readBattleNetProductDb(c.bytes).has_value()) << c.what;
    // Cut anywhere: never a crash, and a cut inside an install is no message.
    for (std::size_t n = 1; n < good.size(); ++n)
        EXPECT_FALSE(readBattleNetProductDb(good.substr(0, n)).has_value()) << n;
}

TEST(BattleNetProductDb, ProductCodesAreTitledByTheTable) {
    EXPECT_EQ(battleNetTitle("wow"), "World of Warcraft");
    EXPECT_EQ(battleNetTitle(" HS_BETA "), "Hearthstone");
    EXPECT_EQ(battleNetTitle("odin"), "Call of Duty: Modern Warfare");
    EXPECT_EQ(battleNetTitle("agent"), "");
    EXPECT_EQ(battleNetTitle("bna"), "");
    EXPECT_EQ(battleNetLaunchAddress("pro"), "battlenet://pro");
}

TEST(BattleNet, TheAgentsInstalledGames) {
    test::FakeWindows win;
    // StarCraft II and the agent have folders here, so only the installed flag and the missing
    // title can leave them out. Overwatch gets none, which is what drops "pro".
    for (auto folder : {"Program Files (x86)\\World of Warcraft", "Program Files (x86)\\StarCraft II",
                        "Program Files (x86)\\Diablo III", "ProgramData\\Battle.net\\Agent"})
        win.folder(folder);
    win.file("ProgramData\\Battle.net\\Agent\\product.db", productDb());
    std::vector<std::string> messages;
    const auto games = discoverBattleNet(win.system(), [&](const std::string& m) { messages.push_back(m); });
    EXPECT_EQ(messages, std::vector<std::string>{"Reading 6 Battle.net product record(s)"});
    ASSERT_EQ(games.size(), 2u);  // not installed, the agent, a missing folder and a second d3 are left out
    EXPECT_EQ(games[0].ID, "battlenet:wow");
    EXPECT_EQ(games[0].Name, "World of Warcraft");
    EXPECT_EQ(games[0].Source, "Battle.net");
    EXPECT_EQ(games[0].InstallLocation, win.c("Program Files (x86)\\World of Warcraft"));
    EXPECT_EQ(games[0].LaunchTarget, "battlenet://wow");
    EXPECT_EQ(games[1].ID, "battlenet:d3");
    EXPECT_TRUE(discoverBattleNet(win.system(false), {})[0].LaunchTarget.empty()) << "the scan starts the program";

    // A damaged database gives nothing.
    win.file("ProgramData\\Battle.net\\Agent\\product.db", productDb().substr(0, 30));
    // Thirty bytes end inside the first install, so the whole read fails and no partial list is
    // used.
    EXPECT_TRUE(discoverBattleNet(win.system(), {}).empty());
}

}  // namespace
}  // namespace corvane
