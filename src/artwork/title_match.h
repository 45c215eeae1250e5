#pragma once
// Whether a name a web service gives belongs to the library entry. Not
// symmetric: the entry's own title comes first.
#include <string>
#include <string_view>

namespace corvane {

// Lower case, trade marks and edition suffixes removed, then only a-z and 0-9.
std::string normalizeComparableTitle(std::string_view title);

bool titleLikelyMatches(std::string_view local, std::string_view remote);

}  // namespace corvane
