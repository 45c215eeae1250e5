/*
 * Pins down how text is taken out of web pages and how two titles are judged to match. The
 * HtmlText tests feed literal markup to the entity decoder, tag stripper, meta lookup and pattern
 * search, and compare what comes back byte for byte. The TitleMatch tests first fix the reduced
 * form of a title, then the verdicts of the match. Each test builds its own input and shares no
 * state, so they can run in any order.
 */
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <chrono>

#include "artwork/html_text.h"
#include "artwork/title_match.h"

namespace corvane {
namespace {

TEST(HtmlText, DecodesEntitiesAsBrowsersDo) {
    struct Case {
        const char* in;
        const char* out;
    };
    // A numeric reference for zero, for a surrogate or for 1114112, one past the highest code
    // point 0x10FFFF, becomes U+FFFD, while 150 is read as a Windows-1252 dash. The "notit;" row
    // shows a known name being taken off the front: "not" is decoded and "it;" stays as text.
    const Case cases[] = {
        {"Tom &amp; Jerry", "Tom & Jerry"},
        {"Assassin&#39;s Creed", "Assassin's Creed"},
        {"Assassin&#x27;s &#X27;", "Assassin's '"},
        {"&lt;b&gt;", "<b>"},
        {"&ampx &amp", "&x &"},  // legacy names stand without ";"
        {"&notin; &notit;", "\xE2\x88\x89 \xC2\xACit;"},
        {"&NotEqualTilde;", "\xE2\x89\x82\xCC\xB8"},
        {"&nosuch; & &# &#x; a&b", "&nosuch; & &# &#x; a&b"},
        {"&#150;&#0;&#xD800;&#1114112;", "\xE2\x80\x93\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"&#65&#66;", "AB"},
        {"&apos;&quot;", "'\""},
    };
    for (const auto& c : cases) EXPECT_EQ(decodeHtmlEntities(c.in), c.out) << c.in;
}

TEST(HtmlText, StripsTagsAndFindsMetaInEitherOrder) {
    EXPECT_EQ(stripTags("  <b>Half</b>-<i class=\"x\">Life</i> 2\n"), "Half-Life 2");
    EXPECT_EQ(stripTags("<br/>"), "");

    const std::string page =
        "<meta property=\"og:image\" content=\"/relative.jpg\">\n"
        "<META content='https://x.test/tw.jpg'\n   name='twitter:image'>\n"
        "<meta name=\"og:title\" content=\"Name\">";
    EXPECT_EQ(metaContent(page, "og:image", true), "/relative.jpg");
    EXPECT_EQ(metaContent(page, "twitter:image", true), "https://x.test/tw.jpg");
    EXPECT_EQ(metaContent(page, "og:title", true), "Name");
    EXPECT_EQ(metaContent(page, "og:title", false), "");  // store meta wants property=
    EXPECT_EQ(metaContent(page, "twitter:image:src", true), "");
    // The name is text, not a pattern.
    EXPECT_EQ(metaContent("<meta property=\"ogximage\" content=\"a\">", "og.image", true), "");
}

TEST(HtmlText, FindAllStopsAtItsLimitWithoutOverlap) {
    const re2::RE2 re("<a[^>]*>(.*?)</a>");
    // The third link fits the pattern too, since [^>]* takes in its attribute, so it is the limit
    // of 2 that keeps "3" out.
    const auto found = findAll(re, "<a>1</a><a>2</a><a x>3</a>", 2);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], "1");
    EXPECT_EQ(found[1], "2");
}

// Pages built to make backtracking engines blow up stay linear.
TEST(HtmlText, HostilePagesStayFast) {
    // No piece contains a closing bracket, so a search from any opened tag can run to the end of
    // the 8 MiB; work restarted per tag would grow with the square of the length.
    std::string nested;
    while (nested.size() < (8u << 20)) nested += "<meta property=\"og:image\" <a <div class=\"";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(metaContent(nested, "og:image", true), "");
    EXPECT_EQ(stripTags(nested.substr(0, 1 << 20)).size() > 0, true);
    const re2::RE2 link("(?is)<a[^>]+>.*?</a>");
    EXPECT_TRUE(findAll(link, nested, 20).empty());
    EXPECT_EQ(decodeHtmlEntities(std::string(1 << 20, '&')).size(), 1u << 20);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

TEST(TitleMatch, ComparableForm) {
    EXPECT_EQ(normalizeComparableTitle("The Witcher 3: Wild Hunt - Game of the Year Edition"), "thewitcher3wildhunt");
    EXPECT_EQ(normalizeComparableTitle("STAR WARS Jedi: Fallen Order\xE2\x84\xA2 Deluxe Edition"), "starwarsjedifallenorder");
    // Removed wherever they stand, but only with their leading blank.
    EXPECT_EQ(normalizeComparableTitle("Remastered Deluxe editionX"), "remasteredx");
}

TEST(TitleMatch, RulesOfTheMatch) {
    struct Case {
        const char* local;
        const char* remote;
        bool match;
    };
    // The rule is one-sided: a local title may go on after the remote one, not the reverse. In the
    // "jedi:" row the colon decides, since with "jedi" counted as equal the shared words would
    // reach at least 0.75.
    const Case cases[] = {
        {"STAR WARS Jedi: Fallen Order\xE2\x84\xA2 Deluxe Edition", "STAR WARS Jedi: Fallen Order", true},
        {"Portal 2", "Portal", true},
        {"Doom", "Doom Eternal", false},
        {"Doom Eternal", "Doom", true},
        {"", "Portal", false},
        {"Portal", "\xE2\x84\xA2", false},
        // 3 of 4 long words (0.75) match; 2 of 3 (0.67) do not.
        {"alpha bravo charlie delta", "alpha bravo charlie echo", true},
        {"alpha bravo charlie", "alpha bravo delta", false},
        // Words keep their punctuation; short words do not count.
        {"jedi: fallen order now", "jedi fallen order then", false},
        {"an of to Big Cat", "Big Cat of an", true},
    };
    for (const auto& c : cases) EXPECT_EQ(titleLikelyMatches(c.local, c.remote), c.match) << c.local << " / " << c.remote;
}

}  // namespace
}  // namespace corvane
