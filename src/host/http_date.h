#pragma once
// HTTP dates (IMF-fixdate, "Sun, 06 Nov 1994 08:49:37 GMT") for Last-Modified
// and If-Modified-Since.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

std::string formatHTTPDate(std::int64_t unixSeconds);
std::optional<std::int64_t> parseHTTPDate(std::string_view text);

}  // namespace corvane
