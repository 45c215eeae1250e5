/*
 * Answers each registry read with an empty result, whatever the arguments, so callers take their
 * path for a missing key.
 */
#include "platform/registry.h"

namespace corvane::platform {

std::vector<std::string> regSubkeys(RegRoot, std::string_view, RegView) { return {}; }

std::string regString(RegRoot, std::string_view, std::string_view, RegView) { return {}; }

std::optional<std::uint32_t> regDword(RegRoot, std::string_view, std::string_view, RegView) { return std::nullopt; }

}  // namespace corvane::platform
