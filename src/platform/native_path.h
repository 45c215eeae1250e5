#pragma once
// The path style of the running system, for the lexical path functions.
#include <string>
#include <string_view>

#include "support/path_text.h"

namespace corvane::platform {

extern const PathStyle kNativePathStyle;

inline std::string joinNative(std::string_view a, std::string_view b) { return joinPath(a, b, kNativePathStyle); }

template <class... More>
std::string joinNative(std::string_view a, std::string_view b, std::string_view c, More... more) {
    return joinNative(joinNative(a, b), c, more...);
}

}  // namespace corvane::platform
