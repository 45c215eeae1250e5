#pragma once
// Keyword rules that classify a title by its name, publisher and folder or source.
#include <string>
#include <string_view>

namespace corvane {

// The well-known company behind a title, from its name, publisher and source
// label; the trimmed publisher when no rule fires.
std::string manufacturerFrom(std::string_view name, std::string_view publisher, std::string_view source);

}  // namespace corvane
