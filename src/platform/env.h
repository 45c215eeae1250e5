#pragma once
// Environment variables, as UTF-8.
#include <string>
#include <string_view>

namespace corvane::platform {

// The variable's value; empty when it is not set.
std::string getEnv(std::string_view name);
bool hasEnv(std::string_view name);
void setEnv(std::string_view name, std::string_view value);
void unsetEnv(std::string_view name);

}  // namespace corvane::platform
