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

// The full path of a program of Windows itself, in the system folder
// (System32) or the Windows folder. The bare name would be looked up in the
// working folder first, where anything could sit under that name.
std::string systemProgram(std::string_view file);
std::string windowsProgram(std::string_view file);

}  // namespace corvane::platform::detail
