#pragma once
// Content sniffing by the WHATWG MIME Sniffing Standard, "rules for
// identifying an unknown MIME type" (no supplied type, not allowed to sniff
// scriptable types away): what a body is by its first bytes alone.
#include <string>
#include <string_view>

namespace corvane {

// Looks at the first 512 bytes at most. Gives the essence of the type, such
// as "image/png", "text/html; charset=utf-8" for markup, "text/plain; charset=utf-8"
// for text without binary bytes and "application/octet-stream" otherwise.
std::string sniffContentType(std::string_view body);

}  // namespace corvane
