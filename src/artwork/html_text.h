#pragma once
// Reading web pages as text: entity decoding, tag stripping and the few
// patterns that pull values out of markup. Linear-time expressions (RE2) over
// the text; no document tree is ever built.
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace corvane {

// HTML5 named character references (with and, for the legacy names, without
// ";") and decimal and hexadecimal numeric references become their characters;
// any other "&" stays as it is.
std::string decodeHtmlEntities(std::string_view text);

// Every "<...>" removed, then surrounding white space.
std::string stripTags(std::string_view fragment);

// Non-overlapping matches left to right, at most `limit`: group 1 of each
// when the pattern has a group, else the whole match.
std::vector<std::string_view> findAll(const re2::RE2& pattern, std::string_view text, std::size_t limit);

// Group 1 of the leftmost match, or nothing.
bool firstCapture(const re2::RE2& pattern, std::string_view text, std::string* out);

// A meta tag's content by name, in either attribute order. With `anyNameAttribute`
// the name may be given as property= or name= (page meta), else only property=
// (store meta). Empty when there is none.
std::string metaContent(std::string_view page, std::string_view name, bool anyNameAttribute);

}  // namespace corvane
