/*
 * Reads and changes the process environment through the wide Windows calls, converting names and
 * values on the way in and results on the way out.
 */
#include <windows.h>

#include "platform/env.h"
#include "platform/win_text.h"

namespace corvane::platform {

using detail::narrow;
using detail::widen;

std::string getEnv(std::string_view name) {
    std::wstring wname = widen(name);
    DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
    if (n == 0) return {};
    // The size query counts the closing NUL, the second call does not: for "abc" n is 4, then 3,
    // and the resize drops the spare character.
    std::wstring value(n, L'\0');
    n = GetEnvironmentVariableW(wname.c_str(), value.data(), n);
    value.resize(n);
    return narrow(value);
}

bool hasEnv(std::string_view name) {
    std::wstring wname = widen(name);
    // Cleared so that a "not found" left by an earlier call is not taken for this one's answer.
    SetLastError(0);
    DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
    return n != 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
}

void setEnv(std::string_view name, std::string_view value) {
    SetEnvironmentVariableW(widen(name).c_str(), widen(value).c_str());
}

void unsetEnv(std::string_view name) { SetEnvironmentVariableW(widen(name).c_str(), nullptr); }

}  // namespace corvane::platform
