/*
 * Checks three groups of small helpers against fixed values: quoting for Windows command lines,
 * trimming with lower-casing and hex output, and the rule that ends the launcher once heartbeats
 * stop. The tests share no state.
 */
#include <gtest/gtest.h>

#include "host/lifetime.h"
#include "support/text.h"

namespace corvane {
namespace {

TEST(WindowsCommandLine, QuotesByTheRuntimeSplitterRules) {
    struct Case {
        std::string arg;
        std::string quoted;
    };
    // In these cases an argument stays bare unless it is empty or holds a space, tab or quote.
    // Inside quotes, backslashes double only before a quote: the two in a\\"b become four, plus
    // one to escape the quote, while the one after C: stays single.
    const Case cases[] = {
        {"plain", "plain"},
        {"", "\"\""},
        {"with space", "\"with space\""},
        {"C:\\Users\\A B\\", "\"C:\\Users\\A B\\\\\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
        {"no\\trailing\\", "no\\trailing\\"},
        {"https://x.example/?a=1&b=2", "https://x.example/?a=1&b=2"},
        {"tab\there", "\"tab\there\""},
    };
    for (const auto& c : cases) EXPECT_EQ(quoteWindowsArgument(c.arg), c.quoted) << c.arg;
    const std::vector<std::string> args{"C:\\Program Files\\Edge\\msedge.exe", "--app=http://127.0.0.1:1/?token=ab",
                                        "--user-data-dir=C:\\Users\\A B\\BrowserProfile"};
    EXPECT_EQ(windowsCommandLine(args),
              "\"C:\\Program Files\\Edge\\msedge.exe\" --app=http://127.0.0.1:1/?token=ab "
              "\"--user-data-dir=C:\\Users\\A B\\BrowserProfile\"");
}

TEST(Text, TrimLowerHex) {
    EXPECT_EQ(trimSpace("  \t a b \r\n"), "a b");
    EXPECT_EQ(toLowerASCII("AbC-Ä"), "abc-Ä");
    const std::uint8_t bytes[] = {0x00, 0x7f, 0xab, 0xff};
    EXPECT_EQ(hexLower(bytes), "007fabff");
}

TEST(Lifetime, EndsAfterGraceWithoutHeartbeatOrAfterSilence) {
    using namespace std::chrono;
    const std::int64_t now = 1'765'800'000'000'000'000;
    const std::int64_t sec = 1'000'000'000;
    struct Case {
        std::int64_t last;
        nanoseconds sinceStart;
        bool ends;
    };
    // A last heartbeat of 0 means none has arrived, so sinceStart decides, with 45 s allowed.
    // Otherwise the age now - last decides here, and one nanosecond past 15 s ends the launcher.
    const Case cases[] = {
        {0, seconds(44), false},
        {0, seconds(45), false},
        {0, seconds(45) + nanoseconds(1), true},
        {0, seconds(46), true},
        {now - 15 * sec, seconds(100), false},  // exactly 15 s old keeps it alive
        {now - 15 * sec - 1, seconds(100), true},
        {now - 2 * sec, seconds(1000), false},
        {now + 60 * sec, seconds(100), false},  // a clock set back keeps it alive until it catches up
    };
    for (const auto& c : cases)
        EXPECT_EQ(shouldEndLauncher(c.last, now, c.sinceStart), c.ends) << c.last << " " << c.sinceStart.count();
}

}  // namespace
}  // namespace corvane
