#pragma once
// Blocks of Steam's nested key-value text ("key" { ... }), found with a brace
// scan that keeps to quotes and escapes, for files read as a whole rather
// than line by line (an account's localconfig.vdf, old library lists).
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

// The text strictly between the braces of the first block named `name` (the
// quoted name in any letter case, white space, "{"); empty when there is no
// such block or its braces do not close. Inside quotes, braces do not count
// and a backslash escapes the next character.
std::string_view steamNamedBlock(std::string_view text, std::string_view name);

// Every block whose key is 1 to 12 decimal digits, nested ones included:
// key -> text between its braces (views into `text`). A later block with the
// same key replaces an earlier one; blocks whose braces do not close are left
// out. Time and memory stay linear in the text however deep blocks nest.
std::map<std::string, std::string_view> steamNumericBlocks(std::string_view text);

// The "key" "value" pairs that stand directly in `block` (not in a nested
// block), in text order, values as written.
std::vector<std::pair<std::string, std::string>> steamDirectPairs(std::string_view block);

}  // namespace corvane
