#pragma once
// Product and company names from an executable's version resource.
#include <string_view>

#include "support/pe_resources.h"

namespace corvane::platform {

// Both names empty when the path is empty or not a file, when the file has no
// version resource, or when the resource has no such strings in the language
// and code page of its first translation (US English and Unicode when it names
// none). Windows reads the resource with GetFileVersionInfoW; Linux reads the
// PE file itself (support/pe_resources.h) and gives the same answers.
VersionStrings versionStrings(std::string_view path);

}  // namespace corvane::platform
