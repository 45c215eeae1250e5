#include "support/record_schema.h"

namespace corvane {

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
    for (char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '<': out += "\\u003c"; break;
            case '>': out += "\\u003e"; break;
            case '&': out += "\\u0026"; break;
            default: out += c;
        }
    }
    out += '"';
}

}  // namespace corvane
