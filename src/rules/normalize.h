#pragma once
// The normalised name that every title comparison uses: the text lower-cased
// (full Unicode simple lower-casing), then only ASCII letters a-z and digits kept.
#include <string>
#include <string_view>

namespace corvane {

std::string normalizeName(std::string_view text);

}  // namespace corvane
