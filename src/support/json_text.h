#pragma once
// JSON text forms shared by the API replies and the program's own files.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

using Json = nlohmann::ordered_json;

// Compact JSON with "<", ">" and "&" written as \u003c, \u003e and \u0026, so that a
// reply can never be read as markup. Invalid UTF-8 is replaced, never thrown.
std::string compactJSON(const Json& value);

// Indented by two spaces, one key per line, no trailing line feed, with the same
// escaping as compactJSON: the layout of config.json and library.json.
std::string indentedJSON(const Json& value);

// One JSON string appended as compactJSON and indentedJSON write it (for a
// lone string the two are the same), without building a document.
void appendJSONString(std::string& out, std::string_view text);

// Parses a whole document; nullopt when it is not exactly one valid JSON value.
std::optional<Json> parseJSONDocument(std::string_view text);

// Parses the first JSON value of the text and ignores whatever follows it;
// nullopt when no complete value stands at the start.
std::optional<Json> parseFirstJSONValue(std::string_view text);

}  // namespace corvane
