#pragma once
// Internal to the Windows implementations: UTF-8 inside the program, UTF-16 at
// the Win32 calls.
#include <string>
#include <string_view>

namespace corvane::platform::detail {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The system's own description of an error code, without the closing line
// break; the number itself when the system has none.
std::string systemErrorText(unsigned long code);

}  // namespace corvane::platform::detail
