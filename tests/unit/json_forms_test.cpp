/*
 * Checks the JSON helpers in both directions: values turned into text, text turned into values,
 * and object members copied into plain variables. The field tests parse a text first and pass the
 * result to decodeFields, which writes through the pointers in the field table and returns what it
 * noticed on the way. The variables start with distinct values so that an untouched one can be
 * told from a written one.
 */
#include <gtest/gtest.h>

#include "support/json_fields.h"
#include "support/json_text.h"

namespace corvane {
namespace {

TEST(JsonText, CompactFormEscapesMarkupAndKeepsDeclaredOrder) {
    Json j = Json::object();
    j["zeta"] = "<b>&</b>";
    j["alpha"] = 1;
    EXPECT_EQ(compactJSON(j), R"({"zeta":"\u003cb\u003e\u0026\u003c/b\u003e","alpha":1})");
}

TEST(JsonText, IndentedFormHasTwoSpacesAndNoTrailingLineFeed) {
    Json j = Json::object();
    j["a"] = Json::object();
    j["b"] = Json::array({1});
    EXPECT_EQ(indentedJSON(j), "{\n  \"a\": {},\n  \"b\": [\n    1\n  ]\n}");
}

TEST(JsonText, InvalidUTF8IsReplacedNotThrown) {
    // The byte FF can't occur in UTF-8. It comes out as EF BF BD, the encoding of the replacement
    // character U+FFFD.
    Json j = std::string("bad \xff byte");
    EXPECT_EQ(compactJSON(j), "\"bad \xEF\xBF\xBD byte\"");
}

TEST(JsonText, FirstValueParsingIgnoresWhatFollows) {
    struct Case {
        std::string text;
        bool parses;
    };
    const Case cases[] = {
        {R"({"a":1} trailing garbage)", true},
        {R"({"a":1}{"b":2})", true},
        {R"(  {"a":1})", true},
        {R"({"a":1)", false},
        {"", false},
        {"   ", false},
        {"nonsense", false},
    };
    for (const auto& c : cases) EXPECT_EQ(parseFirstJSONValue(c.text).has_value(), c.parses) << c.text;
    EXPECT_FALSE(parseJSONDocument(R"({"a":1} x)").has_value());
    EXPECT_TRUE(parseJSONDocument(R"( {"a":1} )").has_value());
}

TEST(JsonFields, MatchesKeysWithoutCaseAndSkipsUnknownNullAndWrongTypes) {
    std::string name = "default";
    bool flag = true;
    std::int64_t count = 7;
    std::map<std::string, bool> marks;
    const JsonField fields[] = {{"name", &name}, {"flag", &flag}, {"count", &count}, {"marks", &marks}};

    auto outcome = decodeFields(*parseJSONDocument(R"({"NAME":"x","Flag":null,"count":"9","extra":1,
                                                     "marks":{"b":true,"a":false,"c":3}})"),
                                fields);
    EXPECT_TRUE(outcome.isObject);
    EXPECT_TRUE(outcome.typeMismatch);
    EXPECT_EQ(name, "x");
    EXPECT_TRUE(flag);       // null leaves the field alone
    EXPECT_EQ(count, 7);     // wrong type keeps the value
    EXPECT_EQ(marks, (std::map<std::string, bool>{{"a", false}, {"b", true}}));
}

TEST(JsonFields, LaterMatchingKeyWinsAndIntegersMustFit) {
    std::string id;
    std::int64_t n = 0;
    const JsonField fields[] = {{"id", &id}, {"n", &n}};
    decodeFields(*parseJSONDocument(R"({"id":"first","ID":"second"})"), fields);
    EXPECT_EQ(id, "second");
    // 18446744073709551615 is 2^64 - 1, while a signed 64-bit integer ends at 2^63 - 1.
    EXPECT_TRUE(decodeFields(*parseJSONDocument(R"({"n":18446744073709551615})"), fields).typeMismatch);
    EXPECT_TRUE(decodeFields(*parseJSONDocument(R"({"n":1.5})"), fields).typeMismatch);
    EXPECT_FALSE(decodeFields(*parseJSONDocument(R"({"n":-42})"), fields).typeMismatch);
    EXPECT_EQ(n, -42);
    EXPECT_FALSE(decodeFields(*parseJSONDocument("[1]"), fields).isObject);
}

}  // namespace
}  // namespace corvane
