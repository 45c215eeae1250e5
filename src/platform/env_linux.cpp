/*
 * Reads and changes the process environment through the C library. Names and values are copied
 * into std::string first, since a string_view need not end in the NUL these calls rely on.
 */
#include <cstdlib>
#include <string>

#include "platform/env.h"

namespace corvane::platform {

std::string getEnv(std::string_view name) {
    const char* v = std::getenv(std::string(name).c_str());
    return v ? std::string(v) : std::string();
}

bool hasEnv(std::string_view name) { return std::getenv(std::string(name).c_str()) != nullptr; }

void setEnv(std::string_view name, std::string_view value) {
    ::setenv(std::string(name).c_str(), std::string(value).c_str(), 1);
}

void unsetEnv(std::string_view name) { ::unsetenv(std::string(name).c_str()); }

}  // namespace corvane::platform
