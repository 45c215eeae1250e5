#include "support/json_text.h"

#include <algorithm>
#include <sstream>

namespace corvane {
namespace {

// nlohmann has no HTML-safe mode. The three characters can only occur inside
// strings of a serialised document (never as structure), so replacing them in
// the finished text is exact.
std::string escapeMarkup(std::string text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '<': out += "\\u003c"; break;
            case '>': out += "\\u003e"; break;
            case '&': out += "\\u0026"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace

std::string compactJSON(const Json& value) {
    return escapeMarkup(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::string indentedJSON(const Json& value) {
    return escapeMarkup(value.dump(2, ' ', false, Json::error_handler_t::replace));
}

std::optional<Json> parseJSONDocument(std::string_view text) {
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

std::optional<Json> parseFirstJSONValue(std::string_view text) {
    // The stream form of the parser stops after the first value (non-strict mode);
    // it reports errors only by exception, which must not leave this function.
    std::istringstream in{std::string(text)};
    Json value;
    try {
        in >> value;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
    return value;
}

void appendJSONString(std::string& out, std::string_view text) {
    // Plain printable ASCII, nearly every string of a library, is escaped
    // here; anything else (control characters, other scripts, invalid UTF-8
    // and its replacement) goes through the JSON library's own writer, so that
    // the two can never differ.
    for (unsigned char c : text) {
        if (c < 0x20 || c >= 0x7F) {
            out += compactJSON(Json(std::string(text)));
            return;
        }
    }
    out += '"';
    // The runs between characters that need escaping are copied whole.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t special = std::min(text.find_first_of("\"\\<>&", at), text.size());
        out.append(text, at, special - at);
        if (special == text.size()) break;
        switch (text[special]) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '<': out += "\\u003c"; break;
            case '>': out += "\\u003e"; break;
            default: out += "\\u0026"; break;
        }
        at = special + 1;
    }
    out += '"';
}

}  // namespace corvane
